// Whether the target is aligned to its templates again before modelling,
// and what a realignment may change: the identities that decide it, the
// templates it aligns to, the combination of its two alignments, the target
// residues whose template partner it moved, and the cysteines it must leave
// where the given alignment put them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modelling/model_alignment.h"

namespace modelling {

// The target's identity in % with template entry `e`: identical residues
// over the positions where either has one (letters compared in capitals;
// past the end of the shorter row its positions are gaps). 0 when neither
// has a residue.
double template_identity(const ModelAlignment& a, std::size_t e);
// The share in % of the target's residues that face a residue of template
// entry `e`. 0 for a target without residues.
double template_coverage(const ModelAlignment& a, std::size_t e);
// The target's identity with its closest template, in whole % (rounded
// down); 0 without templates.
int closest_identity(const ModelAlignment& a);

// The codes of the first two templates (in file order) that share fewer
// than 3 positions where both have a residue: templates of different parts
// of the target, which cannot be superposed on each other.
std::optional<std::pair<std::string, std::string>> disjoint_templates(const ModelAlignment& a);

// Whether a sequence row of the alignment places block residues ('.') or
// waters ('w'): the template files are then read with them.
struct HeteroUse {
  bool blocks = false;
  bool waters = false;
};
HeteroUse hetero_use(const ModelAlignment& a);

// The first residue of the target that is not one of the twenty amino
// acids (X, B, Z, ...): its letter and its number counted from 1 over all
// chains. Chain breaks and gaps are skipped.
struct OtherResidue {
  char letter = 0;
  int number = 0;
};
std::optional<OtherResidue> first_non_amino_acid(std::string_view target_row);

// The structure an entry's header names: its atom file and residue range
// (fields 2 to 6), blanks left out, joined by ':' after a leading ':'.
std::string structure_key(const PirHeader& h);
// The template entries (indices into `entries`, in file order) that name
// a structure no earlier template entry names: the ones a realignment
// aligns the target to.
std::vector<std::size_t> distinct_structure_templates(const ModelAlignment& a);

// What the user asked for.
enum class RealignRequest { automatic, realign, keep };

// Why the alignment is or is not realigned.
enum class RealignReason {
  asked,              // --realign (or --sequence): realigned
  asked_keep,         // --no-realign: kept
  identity_low,       // default, closest identity below 40 %: realigned
  identity_high,      // default, closest identity 40 % or more: kept
  blocks_or_waters,   // the alignment places block residues or waters: kept
  disjoint,           // two templates share fewer than 3 positions: kept
};

struct RealignDecision {
  bool realign = false;
  RealignReason reason = RealignReason::asked_keep;
  int identity = 0;  // closest_identity, where the default looked at it
  std::pair<std::string, std::string> disjoint;  // the two templates, reason disjoint
  // Set where the request was realign but the alignment places block
  // residues or waters (the user is told it is used as it is).
  bool realign_refused = false;
};

// Below this identity with every template the default realigns.
inline constexpr int kRealignBelowIdentity = 40;

// The decision for an alignment given by the user: --realign realigns
// unless the alignment places block residues or waters or has disjoint
// templates; the default realigns below 40 % identity with the closest
// template under the same two conditions; --no-realign keeps it.
RealignDecision decide_realignment(const ModelAlignment& a, RealignRequest request);

// Two alignments of the same target to the same templates made one: the
// template entries of `first`, those of `second` again under codes of their
// own (CODE_2, cut to keep within 32 characters, or _3, ... where taken),
// and the target (with `first`'s header), last. Every template keeps its
// residues where its alignment put them: the target's residues and chain
// breaks stand in one column each, facing each entry's residue of its own
// alignment; template residues facing a gap of the target lie between the
// same two target residues as before, those of `first` first. Nothing when
// the two cannot be combined (no target in one, different target residues,
// different numbers of templates).
std::optional<ModelAlignment> combine_alignments(const ModelAlignment& first,
                                                 const ModelAlignment& second);

// A target residue whose template partner a realignment changed.
struct MovedResidue {
  int residue = 0;  // the target residue, counted from 1 over all chains
  char letter = 0;  // its one-letter code
  std::string code;  // the template
  int given = 0;     // the template residue it faced in the given alignment (counted from 1; 0: a gap)
  int realigned = 0;  // the one it faces after the realignment (0: a gap)
};

// The target residues whose partner in a template (matched by code; those
// in one alignment only are skipped) differs between the given and the
// realigned alignment, by target residue then template order of
// `realigned`.
std::vector<MovedResidue> moved_residues(const ModelAlignment& given,
                                         const ModelAlignment& realigned);
// The number of distinct target residues in a list of moved residues.
int moved_residue_count(const std::vector<MovedResidue>& moved);
// The target residues of the list as ranges: "5-7, 12, 40-41".
std::string residue_ranges(const std::vector<MovedResidue>& moved);

// The disulfides of a template: pairs of its residue indices (0-based, the
// row's residue characters counted in order), the smaller first.
struct TemplateDisulfides {
  std::string code;
  std::vector<std::pair<int, int>> bonds;
};

// The cysteine pairs of a structure whose SG atoms lie closer than 2.5 A,
// as residue index pairs (0-based, smaller first, sorted).
std::vector<std::pair<int, int>> structure_disulfides(const Structure& s, double cutoff = 2.5);

// The realigned alignment with every target cysteine pair that the given
// alignment set on both cysteines of a template disulfide (a disulfide the
// model is to form) set back on them where the realignment moved either
// off its partner and set no other target cysteine pair on that disulfide.
// The change is the least there is: the templates keep the columns the
// realignment gave them, each cysteine kept takes the column of its
// partner, and every other target residue keeps its realigned column where
// the order of the target allows, else takes the column of its partner in
// the given alignment, else a column of its own (facing no template
// residue). With several templates, the pairs of the first template that
// needs it are kept. Returns the realigned alignment unchanged where
// nothing is to be kept, or where the two alignments do not hold the same
// target and template residues.
struct CysteineGuard {
  ModelAlignment alignment;            // the safe alignment
  std::vector<MovedResidue> restored;  // the cysteines put back on their partner
};
CysteineGuard keep_cysteine_pairs(const ModelAlignment& given, const ModelAlignment& realigned,
                                  const std::vector<TemplateDisulfides>& disulfides);

}  // namespace modelling
