// Keys of the derived-data cache of the alignment entries.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct mem_common {
  CharArray<3> memalnchn;  // (2,6,MAXSEQ) first and last chain of the range
  TextArray<256, 2> mematmfull;  // (6,MAXSEQ) resolved atom file
  TextArray<5, 3> memrange;  // (2,6,MAXSEQ) first and last residue of the range
  // (6,MAXSEQ) the reading switches and the settings the data were made with
  TextArray<40, 2> memopt;
};
