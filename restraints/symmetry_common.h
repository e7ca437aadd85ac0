// The symmetry pairs.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct symmetry_common {
  IntArray<1> iatsym1;  // (MAXATM)
  IntArray<1> iatsym2;  // (MAXATM)
  RealArray<1> wghsym;  // (MAXATM)
};
