// The sequence database in memory.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct seqsearch_common {
  int nchn = 0;  // chains listed

  TextArray<20, 1> codep;  // (MAXCHN)
  IntArray<1> iseqdb;  // (MAXCHN)
  IntArray<1> nseqdb;  // (MAXCHN)
  CharArray<2> seqdb;  // (MRESDB,1): one-letter code of each residue
};
