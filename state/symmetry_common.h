// The symmetry pairs.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include <array>

#include "sizing/resizable.h"

struct symmetry_common {
  static constexpr int MSEGSYM = 100;  // symmetry groups

  int nsymseg = 0;  // symmetry groups
  std::array<int, MSEGSYM + 1> isymseg{};  // [1..100] first pair of each group
  int nsymat = 0;   // pairs stored
  float symterm = 0.0f;  // the symmetry term of the last evaluation

  IntArray<1> iatsym1;  // (MAXATM) atom of each pair in the first segment
  IntArray<1> iatsym2;  // (MAXATM) its equivalent atom in the second segment
  RealArray<1> wghsym;  // (MAXATM) weight of each pair
};
