// The excluded-pair hash table.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include <array>
#include <vector>

#include "sizing/resizable.h"

struct hash_common {
  int maxent = 0;  // hash entries: 4 x NBUCKETS
  int maxatm = 0;  // MAXATM of the bucket function when the table was built

  IntArray<1> ientry;  // (4*NBUCKETS)
  IntArray<1> jentry;  // (4*NBUCKETS)
  IntArray<1> nentries;  // (NBUCKETS) pairs in each bucket; above 4 the rest overflow

  // Pairs beyond the four slots of their bucket: bucket, first and second atom.
  std::vector<std::array<int, 3>> overflow;
};
