// The optimiser state.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct opt_common {
  float rngstat = 0.0f;  // range of the dynamic statistical pair term

  RealArray<1> dvx;  // (MAXATM)
  RealArray<1> dvy;  // (MAXATM)
  RealArray<1> dvz;  // (MAXATM)
};
