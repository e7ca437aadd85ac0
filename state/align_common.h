// The alignment: entry headers, the alignment matrices and the per-entry arrays.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include <array>

#include "sizing/resizable.h"

struct align_common {
  static constexpr int MCOMMENT = 50;  // comment lines kept from a file

  int naln = 0;  // alignment positions
  int noaln = 1;  // 1 while no alignment has been stored
  Chars<80> alncodes{"@"};  // entry-type filter of the PIR reader ("@" takes every entry)
  int ncomment = 0;  // comment lines stored
  std::array<Chars<80>, MCOMMENT> comment{};  // "C;" and "R;" lines of the file

  RealArray<1> alnacc;  // (MAXRES)
  CharArray<2> alnchn;  // (2,MAXSEQ)
  TextArray<256, 1> atmfull;  // (MAXSEQ)
  CharArray<2> caln;  // (MAXRES,MAXSEQ)
  CharArray<2> ccaln;  // (MAXRES,MAXSEQ)
  LogArray<1> codein;  // (MAXSEQ)
  RealArray<2> gapdst;  // (0:2,0:2), unused
  IntArray<2> ialn;  // (MAXRES,MAXSEQ)
  IntArray<2> invaln;  // (MAXRES,MAXSEQ)
  IntArray<2> iress1n;  // (30,MAXSEQ)
  IntArray<2> iress2n;  // (30,MAXSEQ)
  IntArray<2> irestypn;  // (MAXRES,MAXSEQ)
  TextArray<80, 1> name;  // (MAXSEQ)
  IntArray<1> nresn;  // (MAXSEQ)
  IntArray<1> nsegmn;  // (MAXSEQ)
  RealArray<2> prof;  // (MAXRES,4)
  TextArray<80, 1> prottyp;  // (MAXSEQ)
  TextArray<5, 2> range;  // (2,MAXSEQ)
  RealArray<1> resol;  // (MAXSEQ)
  RealArray<1> rfactr;  // (MAXSEQ)
  TextArray<20, 2> segidn;  // (30,MAXSEQ)
  TextArray<80, 1> source;  // (MAXSEQ)
};
