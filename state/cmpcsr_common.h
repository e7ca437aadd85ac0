// Residue classes and weights: the main-chain conformation classes by residue
// type and their prior weights, read at start-up.
// The arrays pdf and var are sized by the dimensions of the run (bounds in the
// comments) and allocated and resized only by the sizing subsystem.
#pragma once

#include <string>

#include "sizing/fixed_table.h"
#include "state/deferred.h"
#include "sizing/resizable.h"

struct cmpcsr_common {
  static constexpr int MAXMNCH = 6;

  std::string mnch_lib, mnch1_lib, mnch2_lib, mnch3_lib, mnch4_lib;  // MNCH_LIB .. MNCH4_LIB
  int ncls = 0;  // classes, as the last file read declared them

  FixedTable<float, MAXMNCH, 2, 150> mnchtab1;  // mean phi (k,1,t) and psi (k,2,t), radians
  FixedTable<float, MAXMNCH, 2, 150> mnchtab3;  // their spreads, radians
  FixedTable<float, MAXMNCH, 150> mnchtab2;     // phi-psi correlation
  FixedTable<float, MAXMNCH, 150> wght1;        // weight by residue type
  FixedTable<float, MAXMNCH, 21, 21> wght2;     // by type and preceding type
  FixedTable<float, MAXMNCH, 21, 21> wght3;     // by type and following type
  FixedTable<float, MAXMNCH, 21, 21, 21> wght4;  // by type and both neighbours (never read)
  DeferredTables weights;  // fills wght1 to wght3: weights.ready() before reading them

  RealArray<2> pdf;  // (MAXSEQ,50)
  RealArray<2> var;  // (MAXSEQ,16)
};
