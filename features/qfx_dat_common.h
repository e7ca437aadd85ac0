// Per-structure feature data of the alignment entries.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include <string>

#include "residues/rr_matrix.h"
#include "sizing/resizable.h"

struct qfx_dat_common {
  std::string rr_mat;    // RR_MAT: the residue-residue distance matrix
  ResidueMatrix rrwght;  // that matrix, by residue type
  float distngh = 0.0f;  // neighbour distance cutoff
  int sdchngh = 0;       // neighbours from side-chain atoms only (1) or all atoms (0)
  int qfxmode = 0;       // feature-table derivation mode

  RealArray<2> acc;  // (MAXRES,MAXSEQ)
  LogArray<1> accepts;  // (MAXSEQ)
  TextArray<4, 2> atmnamn;  // (MAXATM,MAXSEQ)
  RealArray<2> bison;  // (MAXATM,MAXSEQ)
  CharArray<2> chainn;  // (MAXRES,MAXSEQ)
  RealArray<2> curvn;  // (MAXRES,MAXSEQ)
  RealArray<3> dih;  // (MAXRES,9,MAXSEQ)
  RealArray<2> fractglsim;  // (MAXSEQ,MAXSEQ)
  IntArray<1> iacont;  // (MAXSEQ)
  IntArray<2> iatmr1n;  // (MAXRES,MAXSEQ)
  IntArray<3> idih;  // (MAXRES,9,MAXSEQ)
  IntArray<3> idihc;  // (MAXRES,9,MAXSEQ)
  IntArray<2> idsta1;  // (MAXRES,MAXSEQ)
  IntArray<2> idsta2;  // (MAXRES,MAXSEQ)
  IntArray<2> iglbsim;  // (MAXSEQ,MAXSEQ)
  IntArray<2> imnchw;  // (MAXRES,MAXSEQ)
  IntArray<3> indats2n;  // (2,MAXATM,MAXSEQ)
  IntArray<3> ineigh;  // (50,MAXRES,MAXSEQ)
  IntArray<2> iresatmn;  // (MAXATM,MAXSEQ)
  IntArray<1> iresol;  // (MAXSEQ)
  IntArray<2> isstruc;  // (MAXRES,MAXSEQ)
  IntArray<1> natmn;  // (MAXSEQ)
  IntArray<2> neigh;  // (MAXRES,MAXSEQ)
  TextArray<4, 2> resnamn;  // (MAXRES,MAXSEQ)
  TextArray<5, 2> resnumn;  // (MAXRES,MAXSEQ)
  RealArray<2> xn;  // (MAXATM,MAXSEQ)
  RealArray<2> yn;  // (MAXATM,MAXSEQ)
  RealArray<2> zn;  // (MAXATM,MAXSEQ)
};
