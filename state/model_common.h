// The current model: atoms and residues.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "sizing/resizable.h"

struct model_common {
  static constexpr int MAXSEG = 30;  // segments of a model
  static constexpr int MAXSS = 50;   // disulfide bridges the list has room for at start

  int natm = 0;  // atoms of the model
  int nres = 0;  // residues of the model
  int natmps = 0;  // natm plus the pseudo atoms, which follow the real atoms
  int nsegm = 0;   // segments, 0 to MAXSEG
  int nss = 0;     // disulfide bridges: the first nss pairs of issres
  std::array<int, 3> natsel{};  // atoms of selection sets 1-3 (set 1: real atoms only)
  int natselp = 0;  // atoms of selection set 1 with its pseudo atoms
  int nresg = 0;    // work counter of the topology generator

  // Per segment (1-based through the index minus 1): first and last residue,
  // last atom, and the identifier given by RENAME_SEGMENTS.
  std::array<int, MAXSEG> iress1{}, iress2{}, iatms2{};
  std::array<Chars<20>, MAXSEG> segid{};
  // Residue indices of the two cysteines of each disulfide bridge, the
  // smaller first; room for MAXSS bridges at start, grown by the bridges the
  // model gets beyond them.
  std::vector<std::array<int, 2>> issres = std::vector<std::array<int, 2>>(MAXSS);

  std::string header = std::string(80, ' ');  // HEADER record of the last PDB file read
  // PDB name of each residue whose own name does not give it (0-based by
  // residue, blank for the others, possibly shorter than nres): a block
  // residue takes the name of the template residue it copies, a residue of
  // a type the residue library does not know keeps the name it was read with.
  std::vector<Chars<3>> hetnam;
  std::string remark = std::string(80, ' ');  // remark line of written PDB files
  // Residue range of the last read: first and last residue number ("@" any,
  // "X" no end) and chain ("@" any).
  std::array<std::string, 2> resrng{"@", "X"};
  std::array<char, 2> chnrng{'@', '@'};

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
