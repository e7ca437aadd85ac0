// Sequence comparison: every pair of sequences of the current alignment
// scored in their present alignment by the mean residue-residue metric over
// the columns where they have few enough gaps, with the variability of each
// alignment position.
#pragma once

#include <string>

#include "aligners/block_align.h"
#include "alignment/aln_view.h"
#include "residues/rr_matrix.h"

struct residues_common;
struct Units;

// Of two residue types, how many are the gap type (0, 1 or 2).
inline int ngap(int ta, int tb, int gap) { return int(ta == gap) + int(tb == gap); }

// The mean metric value over the n positions where at most g of the two
// sequences hold a gap (the count is taken as 1 when no position counts).
float pair_score(const AlnView& a, const MetricTypes& mt, int sa, int sb, int n, const ResidueMatrix& m, int g);

struct SeqCompOptions {
  std::string metric_file;
  std::string matrix_file;       // comparison matrix (written)
  std::string variability_file;  // variability per position (written)
  int allowed_gaps = 0;
};

// The model's atoms that receive the variability of the positions of the
// first sequence as their B values.
struct ModelBValues {
  float* biso = nullptr;
  const int* iatmr1 = nullptr;  // first atom of each residue (1-based values)
  int nres = 0;
  int natm = 0;
};

void sequence_comparison(Units& units, int input_unit, int output_unit, const residues_common& res,
                         const AlnView& a, int n, ModelBValues model, const SeqCompOptions& opt);
