// The excluded-pair hash table.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct hash_common {
  int maxent = 0;  // hash entries: 4 x NBUCKETS

  IntArray<1> ientry;  // (4*NBUCKETS)
  IntArray<1> jentry;  // (4*NBUCKETS)
  IntArray<1> nentries;  // (NBUCKETS)
};
