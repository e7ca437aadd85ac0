// Residue classes and weights.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct cmpcsr_common {
  RealArray<2> pdf;  // (MAXSEQ,50)
  RealArray<2> var;  // (MAXSEQ,16)
};
