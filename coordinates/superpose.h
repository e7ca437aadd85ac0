// SUPERPOSE (35): the second model moved onto the model by a least-squares
// fit of their equivalent atoms, paired through the first two entries of the
// alignment (or residue by residue without one), with optional exchanges of
// symmetric side-chain atoms before the fit and refinement of the
// equivalences after it; the quality of the fit goes to the log.
#pragma once

#include <span>
#include <string>

#include "alignment/least_squares.h"

struct model_common;
struct model2_common;
struct residues_common;

struct SuperposeOptions {
  bool fit = true;                  // FIT
  bool refine = false;              // REFINE_EQUIVALENCES
  float cutoff = 3.5f;              // RMS_CUTOFFS(1)
  std::string reference_atom;       // REFERENCE_ATOM
  float reference_distance = 0.0f;  // REFERENCE_DISTANCE
  std::string match_option;         // MATCH_OPTION: one-letter codes of residue types
};

// Exchanges the symmetric side-chain atoms of the residues of MODEL2 whose
// types the option names, where that brings them no farther from MODEL.
void match(const model_common& m, model2_common& m2, const residues_common& res,
           std::string_view option);

// The fit of MODEL2 onto MODEL through the residue pairs (ires1(k),
// ires2(k)), refined when asked, with the report in the log; MODEL2 moves.
FitStats superpose(const SuperposeOptions& opt, const model_common& m, model2_common& m2,
                   std::span<const int> ires1, std::span<const int> ires2, int npairs);
