// The current model: atoms and residues.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct model_common {
  int natm = 0;  // atoms of the model
  int nres = 0;  // residues of the model

  RealArray<1> atmacc;  // (MAXATM)
  TextArray<4, 1> atmnam;  // (MAXATM)
  RealArray<1> biso;  // (MAXATM)
  CharArray<1> chain;  // (MAXRES)
  RealArray<1> charge;  // (MAXATM)
  IntArray<1> iatmr1;  // (MAXRES)
  IntArray<1> iatta;  // (MAXATM)
  IntArray<1> iattyp;  // (MAXATM)
  IntArray<3> idihres;  // (4,9,MAXRES)
  IntArray<2> indats;  // (MAXATM,3)
  IntArray<1> iresatm;  // (MAXATM)
  IntArray<1> irestyp;  // (MAXRES)
  IntArray<1> natngh;  // (MAXATM)
  LogArray<2> picatm;  // (MAXATM,3)
  LogArray<2> picres;  // (MAXRES,3)
  RealArray<1> radii;  // (MAXATM)
  TextArray<4, 1> resnam;  // (MAXRES)
  TextArray<5, 1> resnum;  // (MAXRES)
  TextArray<4, 1> resseg;  // (MAXRES)
  RealArray<1> vx;  // (MAXATM)
  RealArray<1> vy;  // (MAXATM)
  RealArray<1> vz;  // (MAXATM)
  RealArray<1> x;  // (MAXATM)
  RealArray<1> y;  // (MAXATM)
  RealArray<1> z;  // (MAXATM)
};
