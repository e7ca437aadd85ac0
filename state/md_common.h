// The molecular-dynamics state: statistics of the objective value over the
// last run and the coordinates of its lowest value.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct md_common {
  float eave = 0.0f;   // mean objective value over the starting state and the steps
  float emax = 0.0f;   // largest objective value
  float emin = 0.0f;   // smallest objective value
  float esd = 0.0f;    // standard deviation of the objective value
  int istmax = 0;      // step of the largest value (0: the starting state)
  int istmin = 0;      // step of the smallest value
  float shfave = 0.0f; // mean over the steps of the mean atomic shift of a step

  RealArray<1> xmin;  // (MAXATM) coordinates of selection set 1 at the smallest value
  RealArray<1> ymin;  // (MAXATM)
  RealArray<1> zmin;  // (MAXATM)
};
