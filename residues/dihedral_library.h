// The residue dihedral-angle library: for every residue type the dihedral
// angles it has (four atom names each) and up to three classes per dihedral
// (range, mean, spread, weight).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "sizing/on_demand.h"

struct residues_common;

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
  std::array<std::array<StringRow<5>, MDIHTYP + 1>, MRESTYP + 1> dihatm{};  // the four atom names
  std::array<std::array<int, MDIHTYP + 1>, MRESTYP + 1> ndcls{};  // classes per dihedral
  Zeroed<PerDihedral<std::array<float, 2>, MDIHOPT>> dclrng;  // lower and upper limit, radians
  Zeroed<PerDihedral<float, MDIHOPT>> dclv1;                  // mean, radians (-999 unused)
  Zeroed<PerDihedral<float, MDIHOPT>> dclv2;                  // spread, radians (-999 unused)
  Zeroed<PerDihedral<float, MDIHOPT>> dclv3;                  // weight (0 unused)
};

// Reads the library; angles are stored in radians unless keep_degrees is 1.
// Residue names are force-field names of the residue-type library.
void rdrdih(dihlib_common& lib, const residues_common& res, int unit, std::string_view path,
            int keep_degrees = 0);

// Normalises the weights to sum 1; messages 264 (sum below 0.01) and 265
// (sum differs from 1 by more than 0.01) carry the two identifiers.
void wghnorm(std::span<float> weights, int id1, int id2);
