// The model topology lists: bonds, angles, dihedrals, impropers as tuples of
// model atom indices (1-based), and the bonded neighbours of every atom,
// rebuilt from the bonds after every change of the bond list.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct mkilst_common {
  int nbnd = 0, nang = 0, ndih = 0;  // bonds, angles and dihedrals in the lists
  int nimp = 0;                      // impropers in the list

  IntArray<2> iata;  // (3,MAXANG) angles, the middle atom second
  IntArray<2> iatb;  // (2,MAXBND) bonds
  IntArray<2> iatc;  // (5,MAXATM) bonded neighbours of each atom, in bond order
  IntArray<2> iatd;  // (4,MAXDIH) dihedrals, the central bond second and third
  IntArray<2> iati;  // (4,MAXIMP) impropers, in library order
  IntArray<1> natc;  // (MAXATM) number of bonded neighbours, at most 5
};
