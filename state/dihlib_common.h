// The residue dihedral-angle library record: per residue type its dihedral
// angles and their classes.
#pragma once

#include <array>
#include <string>

#include "sizing/on_demand.h"

struct dihlib_common {
  static constexpr int MRESTYP = 150;  // residue types
  static constexpr int MDIHTYP = 9;    // dihedral types per residue type
  static constexpr int MDIHOPT = 4;    // class slots per dihedral (3 usable)

  std::string dihfil;                                  // RESDIH_LIB
  std::array<std::string, MDIHTYP + 1> dihnam{};       // type names, 1-based
  int ndihtyp = 0;                                      // largest dihedral count of a residue type
  int ndihcl = 0;                                       // largest class count of a dihedral
  std::array<int, MRESTYP + 1> ndihres{};               // dihedrals per residue type

  // Indexed [residue type][dihedral type][slot], all 1-based.
  template <class T, int N>
  using PerDihedral = std::array<std::array<std::array<T, N + 1>, MDIHTYP + 1>, MRESTYP + 1>;
  // Only the residue types of the library take memory.
  // The four atom names of each dihedral, by residue type; only the residue
  // types up to the last one read take memory.
  GrowingRow<std::array<StringRow<5>, MDIHTYP + 1>, MRESTYP + 1> dihatm;
  std::array<std::array<int, MDIHTYP + 1>, MRESTYP + 1> ndcls{};  // classes per dihedral
  Zeroed<PerDihedral<std::array<float, 2>, MDIHOPT>> dclrng;  // lower and upper limit, radians
  Zeroed<PerDihedral<float, MDIHOPT>> dclv1;                  // mean, radians (-999 unused)
  Zeroed<PerDihedral<float, MDIHOPT>> dclv2;                  // spread, radians (-999 unused)
  Zeroed<PerDihedral<float, MDIHOPT>> dclv3;                  // weight (0 unused)

  bool operator==(const dihlib_common&) const = default;
};
