// The internal-coordinate entries of the model: the IC lines of the residue
// topology library resolved to model atoms I, J, K, L (0 where a reference
// did not resolve) with their five values in the library's units (angstrom,
// degrees).  A proper entry gives the bond I-J, the angle I-J-K, the dihedral
// I-J-K-L, the angle J-K-L and the bond K-L; an improper-type entry (tar)
// gives the bond I-K and the angle I-K-J in place of the first two.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct intcr_common {
  int nic = 0;  // entries in use

  RealArray<1> b1ic;  // (MAXLIC)
  RealArray<1> b2ic;  // (MAXLIC)
  IntArray<1> iar;  // (MAXLIC)
  IntArray<1> jar;  // (MAXLIC)
  IntArray<1> kar;  // (MAXLIC)
  IntArray<1> lar;  // (MAXLIC)
  RealArray<1> pic;  // (MAXLIC)
  RealArray<1> t1ic;  // (MAXLIC)
  RealArray<1> t2ic;  // (MAXLIC)
  LogArray<1> tar;  // (MAXLIC)
};
