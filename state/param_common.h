// The parameter library (READ_PARAMETERS): bond, angle, dihedral and
// improper rows by force-field atom-type words, the non-bonded well depth and
// radius of every atom type, and the rows of the MRFP section.
//
// Row r of a kind is element r - 1 of its arrays, word w of the row element
// [r - 1][w - 1]; rows are kept in file order, nothing is merged. The counts
// never pass the capacities. Users (the stereochemical restraints) may append
// rows within the capacities.
#pragma once

#include <array>

#include "sizing/on_demand.h"
#include "sizing/resizable.h"

struct param_common {
  static constexpr int MBNDPF = 250;     // bond rows
  static constexpr int MANGPF = 600;     // angle rows
  static constexpr int MDIHPF = 700;     // dihedral rows
  static constexpr int MIMPPF = 200;     // improper rows
  static constexpr int MMODPF = 300;     // MRFP rows
  static constexpr int MATMMPF = 900;    // type words of all MRFP rows
  static constexpr int MPRMMPF = 24000;  // parameters of all MRFP rows
  static constexpr int MATTYP = 170;     // atom types
  static constexpr int NHEADER = 7;      // words of a restraint header

  using TypeWord = Chars<4>;
  // The row tables take memory once a library is read: a run that reads none
  // neither builds nor blanks them.
  template <class T, int N>
  using Words = OnDemand<std::array<T, N>>;
  template <class T, int N>
  using Numbers = Zeroed<std::array<T, N>>;

  // Bonds: two type words, force constant kb, equilibrium length b0 (A).
  int nbndpf = 0;
  Words<std::array<TypeWord, 2>, MBNDPF> bndtyp;
  Numbers<float, MBNDPF> bndkb, bndb0;
  // Angles: three type words (the central one second), force constant,
  // equilibrium angle (degrees).
  int nangpf = 0;
  Words<std::array<TypeWord, 3>, MANGPF> angtyp;
  Numbers<float, MANGPF> angkt, angt0;
  // Dihedrals: four type words, force constant, multiplicity, phase (degrees).
  int ndihpf = 0;
  Words<std::array<TypeWord, 4>, MDIHPF> dihtyp;
  Numbers<float, MDIHPF> dihkc, dihdel;
  Numbers<int, MDIHPF> dihmul;
  // Impropers: four type words, force constant, the integer column (0 for a
  // harmonic improper), equilibrium value (degrees).
  int nimppf = 0;
  Words<std::array<TypeWord, 4>, MIMPPF> imptyp;
  Numbers<float, MIMPPF> impkp, impp0;
  Numbers<int, MIMPPF> impmul;

  // Non-bonded values of atom type t at [t - 1]: well depth (a negative
  // number) and Rmin/2, and the same for atom pairs in a 1-4 relation.
  std::array<float, MATTYP> nbeps{}, nbrmin{}, nbeps14{}, nbrmin14{};

  // MRFP rows: the restraint header of each row, the position of its first
  // type word in mrfpat and of its first parameter in mrfpprm (1-based).
  int nmrfp = 0;
  Numbers<std::array<int, NHEADER>, MMODPF> mrfphd;
  Numbers<int, MMODPF> mrfpa, mrfpb;
  int nmrfpat = 0;
  Words<TypeWord, MATMMPF> mrfpat;
  int nmrfppr = 0;
  Zeroed<std::array<float, MPRMMPF>> mrfpprm;  // memory only once read
};
