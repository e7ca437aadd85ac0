// The second model, used by superposition and re-indexing.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "sizing/resizable.h"

struct model2_common {
  static constexpr int MAXSEG = 30;

  int natm2 = 0;  // atoms of the second model
  int nres2 = 0;  // residues of the second model
  int nsegm2 = 0;  // segments
  std::array<int, MAXSEG> kress1{}, kress2{}, katms2{};  // as iress1, iress2, iatms2
  std::string header2 = std::string(80, ' ');
  std::vector<Chars<3>> hetnam2;  // as model_common.hetnam
  std::array<std::string, 2> resrng2{"@", "X"};
  std::array<char, 2> chnrng2{'@', '@'};

  TextArray<4, 1> atm2nam;  // (MAXATM)
  RealArray<1> biso2;  // (MAXATM)
  CharArray<1> chain2;  // (MAXRES)
  RealArray<1> charg2;  // (MAXATM)
  IntArray<1> katmr1;  // (MAXRES)
  IntArray<1> kresatm;  // (MAXATM)
  IntArray<1> krestyp;  // (MAXRES)
  RealArray<1> radii2;  // (MAXATM)
  TextArray<4, 1> res2nam;  // (MAXRES)
  TextArray<5, 1> res2num;  // (MAXRES)
  RealArray<1> x2;  // (MAXATM)
  RealArray<1> y2;  // (MAXATM)
  RealArray<1> z2;  // (MAXATM)
};
