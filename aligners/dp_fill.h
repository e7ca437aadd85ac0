// The fill of the affine kernel (aligners/dp_kernel.h): the values of every
// cell of the band, the directions of the traceback and the end cell. The
// columns are filled in strips of as many lanes as the processor's vectors
// hold, the instruction set chosen at run time; every instruction set gives
// the same values, directions and end.
#pragma once

#include <cstdint>

#include "aligners/dp_kernel.h"
#include "aligners/search_kernel.h"

// Position scores as columns: S(i, j) = base[col[j - 1] + (i - 1)].
struct DpColumns {
  const float* base = nullptr;
  const std::int64_t* col = nullptr;
};

// The chosen end cell and its value; found is false in local mode when no
// cell is a candidate.
struct DpEnd {
  float score = 0.0f;
  int ie = 0;
  int je = 0;
};

// Fills the band (opt.overhang already >= 0), the directions into w.trace
// when trace is set, and chooses the end cell (message 251 in local mode
// when no end reaches the cutoff). `lanes` names the instruction set as for
// the search kernel: the best the processor has, or one named (a set it does
// not have falls back to the next one down).
DpEnd dp_fill(const DpColumns& s, int na, int nb, const DpOptions& opt, bool trace, DpWork& w,
              LaneSet lanes = LaneSet::best);
