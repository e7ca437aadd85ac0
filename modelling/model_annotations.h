// The records that say where a model came from, added to its PDB file:
// the templates with their identity and coverage, the alignment used and
// whether it was realigned, the disulfides the model forms, and a unit
// cell that says the file has none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modelling/error_estimate.h"
#include "modelling/model_alignment.h"

namespace modelling {

// A template of the model.
struct TemplateNote {
  std::string code;
  double identity = 0;  // % (template_identity)
  double coverage = 0;  // % of the target's residues it covers (template_coverage)
};

// A disulfide the model forms: its two cysteines' residues (indices into
// the structure's residues, smaller first) and the SG-SG distance.
struct ModelDisulfide {
  int first = 0;
  int second = 0;
  double distance = 0;
};

// The cysteine pairs of a model whose SG atoms are within bonding distance
// (1.8 to 2.5 A), each cysteine in one pair at most (the closest).
std::vector<ModelDisulfide> model_disulfides(const Structure& model);

struct ModelFacts {
  std::vector<TemplateNote> templates;
  std::string alignment_file;  // the alignment written beside the model (its name)
  bool realigned = false;
  std::optional<ErrorEstimate> errors;  // the B column; none keeps it
};

// The model's PDB text with the records added: REMARK 6 lines naming the
// templates, the alignment and the realignment, and the error estimate's
// lines (its values in the B column), after the file's own remarks; an
// SSBOND record for each disulfide the model forms and the CRYST1 record of
// a model (a unit cube, P 1) before the first coordinate record. SSBOND and
// CRYST1 records the file had are replaced, an earlier estimate's remarks
// too where there is a new one; the template remarks are added once, to
// the file as the program wrote it.
std::string annotate_model(std::string_view pdb_text, const ModelFacts& facts);

}  // namespace modelling
