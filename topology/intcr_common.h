// The internal-coordinate entries.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct intcr_common {
  RealArray<1> b1ic;  // (MAXLIC)
  RealArray<1> b2ic;  // (MAXLIC)
  IntArray<1> iar;  // (MAXLIC)
  IntArray<1> jar;  // (MAXLIC)
  IntArray<1> kar;  // (MAXLIC)
  IntArray<1> lar;  // (MAXLIC)
  RealArray<1> pic;  // (MAXLIC)
  RealArray<1> t1ic;  // (MAXLIC)
  RealArray<1> t2ic;  // (MAXLIC)
  LogArray<1> tar;  // (MAXLIC)
};
