// The model topology lists: bonds, angles, dihedrals, impropers.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct mkilst_common {
  int nbnd = 0, nang = 0, ndih = 0;  // bonds, angles and dihedrals in the lists

  IntArray<2> iata;  // (3,MAXANG)
  IntArray<2> iatb;  // (2,MAXBND)
  IntArray<2> iatc;  // (5,MAXATM)
  IntArray<2> iatd;  // (4,MAXDIH)
  IntArray<2> iati;  // (4,MAXIMP)
  IntArray<1> natc;  // (MAXATM)
};
