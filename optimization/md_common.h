// The molecular-dynamics state.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct md_common {
  RealArray<1> xmin;  // (MAXATM)
  RealArray<1> ymin;  // (MAXATM)
  RealArray<1> zmin;  // (MAXATM)
};
