// Scores of the residue pairs of two superposed structures, one column (one
// residue of structure 2) at a time, for the structure aligners' dynamic
// programming.
#pragma once

// col[i] for the n points (x1, y1, z1)[i] of structure 1 against the point
// (x, y, z) of structure 2: the distance d, or with `similarity`
// 20 - 20 / (5 d^2 + 1); 0 where has1[i] is 0 (no representative atom).
void distance_score_column(const float* x1, const float* y1, const float* z1,
                           const unsigned char* has1, int n, float x, float y, float z,
                           bool similarity, float* col);
