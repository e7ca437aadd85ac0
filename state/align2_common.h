// The second alignment.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include <array>

#include "sizing/resizable.h"

struct align2_common {
  static constexpr int MCOMMENT = 50;

  int naln2 = 0;  // positions of the second alignment
  int ncomment2 = 0;
  std::array<Chars<80>, MCOMMENT> comment2{};

  CharArray<2> alnchn2;  // (2,MAXSEQ)
  CharArray<2> caln2;  // (MAXRES,MAXSEQ)
  CharArray<2> ccaln2;  // (MAXRES,MAXSEQ)
  LogArray<1> codein2;  // (MAXSEQ)
  IntArray<2> ialn2;  // (MAXRES,MAXSEQ)
  IntArray<2> invaln2;  // (MAXRES,MAXSEQ)
  IntArray<2> iress1n2;  // (30,MAXSEQ)
  IntArray<2> iress2n2;  // (30,MAXSEQ)
  IntArray<2> irestypn2;  // (MAXRES,MAXSEQ)
  TextArray<80, 1> name2;  // (MAXSEQ)
  IntArray<1> nresn2;  // (MAXSEQ)
  IntArray<1> nsegmn2;  // (MAXSEQ)
  TextArray<80, 1> prottyp2;  // (MAXSEQ)
  TextArray<5, 2> range2;  // (2,MAXSEQ)
  RealArray<1> resol2;  // (MAXSEQ)
  RealArray<1> rfactr2;  // (MAXSEQ)
  TextArray<20, 2> segidn2;  // (30,MAXSEQ)
  TextArray<80, 1> source2;  // (MAXSEQ)
};
