// Residue-residue matrix files: a similarity or a distance for every pair of
// residue types.
#pragma once

#include <string_view>
#include <vector>

#include "state/residue_matrix.h"

struct residues_common;

// Reads a matrix file. `sense` becomes -1.0 for "#SIMILARITY" and +1.0 for
// "#DISTANCE" and is left as the caller had it for any other header (message
// 267). Codes that are no residue type give message 269 and their rows and
// columns are read but not stored. Without the gap code in the code row, the
// gap type's row and column get the worst value read and (gap, gap) the best.
void rdrrwght(const residues_common& res, int unit, std::string_view path, ResidueMatrix& matrix,
              float& sense);

// A matrix file as rdrrwght reads it, with the same messages: the residue
// type of each code, the rows read (a short file stops them), and the gap
// type whose row and column get the worst value read and the best on the
// diagonal (0: none).
struct RrMatrixText {
  std::vector<int> types;
  std::vector<float> rows;  // types.size() values a row
  int gap = 0;
  float worst = 0.0f, best = 0.0f;
};
RrMatrixText read_rr_matrix(const residues_common& res, int unit, std::string_view path,
                            float& sense);
// Writes the values of a file read into a matrix of zeros, as rdrrwght does.
void fill_rr_matrix(const RrMatrixText& text, ResidueMatrix& matrix);
