// What a target modelled from several template structures needs beyond one
// template: the residues that lose their template distances for standing
// beside deletions, the templates in order of identity, and the alignment
// in which a template far less identical than the closest one only extends
// the chain beyond the closer ones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modelling/model_alignment.h"

namespace modelling {

// The number of template structures of an alignment (atom file and residue
// range: the two entries of one template in a combined alignment count once).
int structure_count(const ModelAlignment& a);

// A run of residues of the target, numbered from 1 over all its residues
// and chains (block residues and waters too, as the model numbers them).
struct ResidueRun {
  int first = 0;
  int last = 0;
  bool operator==(const ResidueRun&) const = default;
};

// The residues that lose their template distances for standing beside a
// deletion (a template residue between them and the residue before or
// after them in the target): those that every template aligned to them
// places so. A residue that one template aligns without a deletion beside
// it keeps the distances of every template: where a distant template has
// an insertion, the close one still says where the residues around it lie.
// As with one template (the LOOPS segment), a deletion counts for the
// residues on both sides of it from the one after the second residue of
// the target on; one after the first residue, or past either end, does not.
std::vector<ResidueRun> deletion_neighbours(const ModelAlignment& a);

// ALIGN_CODES (the templates, then the target) with the templates of the
// closest structures to the target first: by the identity of each
// structure's closest entry; the entries of one structure, and structures
// of equal identity, keep their order, and the target stays last. Where
// the templates disagree at a residue, TRANSFER_XYZ takes its starting
// coordinates from the first template aligned to it, so that the model
// starts from the closest template, whatever order the alignment gives.
std::vector<std::string> closest_first(const ModelAlignment& a, std::vector<std::string> codes);

// Below this share of the closest template's weight a template only fills.
inline constexpr double kFillCut = 0.5;

// The weight that the restraints give a template of identity s (a fraction).
inline double identity_weight(double s) { return s + 3.264654 * s * s; }

// The alignment in which each template whose identity weight (of its
// structure's closest entry, template_identity) is below `cut` of the
// closest template's faces only the target residues of each chain before
// the first and after the last residue that a closer template faces: each
// of its other residues is moved to a column of its own right after its
// place (facing a target gap), so that it gives that residue neither
// coordinates nor restraints, and the closer templates' gaps between are
// built as loops. Nothing when no template is that far.
struct FilledAlignment {
  ModelAlignment alignment;
  std::vector<std::string> fill_only;  // the codes of the templates that only fill
};
std::optional<FilledAlignment> fill_only(const ModelAlignment& a, double cut = kFillCut);

}  // namespace modelling
