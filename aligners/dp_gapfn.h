// Dynamic programming with position-dependent gap penalties: every cell pairs
// a position of A with a position of B, and each step from one pairing to the
// next costs a gap function of the positions skipped between them, weighted
// by a gap-penalty matrix that varies along A. Row nA + 1 and column nB + 1
// are a virtual end, after which the rest of both sequences is skipped. The
// band, the sign, the local reset and the order of the result lists are
// those of the affine kernel (aligners/dp_kernel.h).
#pragma once

#include "aligners/dp_kernel.h"

// The gap-penalty matrix Gp(k, i), 0 <= k < i <= nA + 1: the weight of a gap
// between positions k and i of A, stored column by column from index 0.
struct GapView {
  const float* data = nullptr;
  int ld = 0;  // leading dimension (the caller's MAXRES + 2)
  float operator()(int k, int i) const { return data[size_t(k) + size_t(i) * size_t(ld)]; }
};

// The cost of the step from the pairing (k, h) to the pairing (i, j): a gap
// opening weighted by Gp(k, i), b per skipped position and c less for each
// position skipped in both sequences at once. Positions skipped before the
// first or after the last position of the other sequence are free up to the
// overhang.
float gappen(int i, int j, int k, int h, int na, int nb, int overhang, float a, float b, float c,
             GapView gp);

// The kernel: opt.u is the gap opening weight a, opt.v the extension b;
// c the reduction for positions skipped in both; a step back spans at most
// maxgap positions of each sequence. ld is the caller's MAXRES (the leading
// dimension of s, of gp less 2, and the capacity of the lists): with
// ld < max(nA, nB) + 1 the alignment is not made (message 223, count 0).
// The caller's score matrix is only read. Returns the score.
float align10(ScoreView s, int na, int nb, DpOptions& opt, float c, GapView gp, int maxgap, int ld,
              DpPath& path);

// Traceback over the step matrices ti, tj ((nA + 1) x (nB + 1), row i at
// (i - 1) * (nB + 1)) from the end cell (ie, je). Between two pairs the
// skipped positions of B come first, then those of A, as at both ends.
// Returns false (message 252) when the alignment reaches the list capacity.
bool pntdp2(int na, int nb, const int* ti, const int* tj, int ie, int je, DpPath& path, bool local);
