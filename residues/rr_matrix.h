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
