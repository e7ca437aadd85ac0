// The records of the restraint-width models and of the equivalent atom pairs
// between residue types.
#pragma once

#include <array>
#include <string>

#include "sizing/on_demand.h"
#include "sizing/resizable.h"
#include "state/deferred.h"

struct sigma_common {
  static constexpr int MAXAMOD = 8;  // models
  static constexpr int MAXNX = 10;   // predictor variables
  static constexpr int MAXNA = 50;   // coefficients

  std::string amod_lib;  // MODPRM_LIB
  int nsgmod = 0;
  std::array<int, MAXAMOD + 1> nxmod{};
  std::array<int, MAXAMOD + 1> namod{};
  std::array<std::array<float, MAXNA + 1>, MAXAMOD + 1> amod{};  // [model][coefficient]
  std::array<float, MAXNX + 1> xmod{};  // predictor values, filled by the restraint generator
};

struct equiv_common {
  static constexpr int NTYPES = 20;   // standard residue types
  static constexpr int MAXPAIRS = 30;  // atom pairs per residue-type pair

  std::string atmeqv_lib;  // ATMEQV_LIB
  // neqvatm[i][j], symmetric; eqvatm[i][j][k]: atom k of type i paired with
  // eqvatm[j][i][k] of type j. All 1-based.
  std::array<std::array<int, NTYPES + 1>, NTYPES + 1> neqvatm{};
  // The atom names, four characters each; memory only once a library is read,
  // and then only for the atoms each pair of types has.
  OnDemand<std::array<std::array<GrowingRow<Chars<4>, MAXPAIRS + 1>, NTYPES + 1>, NTYPES + 1>> eqvatm;
  DeferredTables pairs;  // fills neqvatm and eqvatm: pairs.ready() before reading them
};
