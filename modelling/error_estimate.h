// The estimated CA error of each residue of a model, from the alignment that
// built it and the model's own packing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "modelling/model_alignment.h"

namespace modelling {

// The terms of the estimate for one residue of the model.
struct ResidueErrorTerms {
  bool unaligned = false;  // I: no template residue faces it
  int indel_distance = 0;  // D: residues to the nearest inserted residue or residue beside a deletion
  double identical_share = 0;  // S: share of identical residues within 7 residues (itself included)
  int ca_neighbours = 0;   // N: CA atoms within 10 A of its CA (itself included)
  bool displaced = false;  // T: two entries of one template structure place it apart
  // E: for a residue of a chain end that no template covers, the number of
  // residues to the first (or last) residue of its chain that a template
  // covers (from the chain's start where none does); 0 elsewhere.
  int uncovered_end = 0;
};

// The estimate of every standard residue (ATOM records) of a model, in
// model order, or the reason there is none.
struct ErrorEstimate {
  std::vector<double> errors;          // estimated CA error in A
  std::vector<ResidueErrorTerms> terms;  // what each was computed from
  double mean = 0;
  std::string failure;  // why there is no estimate (then `errors` is empty)
  bool ok() const { return failure.empty(); }
};

// The error of a residue from its terms:
//   exp(-0.560 + 0.624 I + 0.508 exp(-D / 2) + 2.362 (1 - S) - 1.332 N / 30 + 1.218 T
//       [- 0.369 + 0.477 log(1 + E)])
// the bracketed term for the residues of uncovered chain ends only (E > 0).
// It was fitted on those residues alone (1,878 of them in 38 models of 10
// families of the benchmark, from the alignment as given and realigned,
// three seeds each; the error not capped, each model weighing alike), the
// other terms kept: fitted without a family, it puts the mean estimate of
// that family's uncovered ends at 31.9 A against a true 29.8 A (10.6 A
// without it).
double residue_error(const ResidueErrorTerms& t);

// The estimate for the model built from alignment `a` (the model's standard
// residues must be the target's residue letters of the alignment, in order).
// Fails where a template's row is empty (its sequence given as "*") or the
// counts differ.
ErrorEstimate estimate_errors(const ModelAlignment& a, const Structure& model);

// The two REMARK 6 records of an estimate (80 columns each, with their line
// ends): what the B column holds, and the mean.
std::string error_remarks(const ErrorEstimate& e);
// The model's PDB text with the estimate in the B column (columns 61-66) of
// its ATOM records, one value per residue in order; nothing else changed.
std::string with_error_values(std::string_view pdb_text, const ErrorEstimate& e);

// The model's PDB text without the residues at the ends of its chains that
// no template covers (the ATOM records of the standard residues whose
// `uncovered_end` is above 0, in a chain with a covered residue: a chain
// that no template covers is kept whole), and the estimate of the residues
// kept (`kept`: their errors and terms in order, their mean). A TER record
// that named a residue left out names the chain's last residue kept.
// Everything else (HETATM records, remarks) is kept as it is.
std::string without_uncovered_ends(std::string_view pdb_text, const ErrorEstimate& e, ErrorEstimate& kept);

// The model's PDB text with the estimate in the B column of its ATOM records
// (HETATM records keep theirs) and two REMARK 6 lines before its first atom
// record: "B COLUMN OF STANDARD RESIDUES: ESTIMATED CA ERROR (A)" and the
// mean.
std::string with_error_column(std::string_view pdb_text, const ErrorEstimate& e);

}  // namespace modelling
