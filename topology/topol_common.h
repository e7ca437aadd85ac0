// The residue topology library (READ_TOPOLOGY): residue and patch entries
// with their atoms, force-field atom types and charges.
#pragma once

#include <array>

#include "sizing/resizable.h"

struct topol_common {
  static constexpr int MAXTRES = 150;  // entries
  static constexpr int MAXTATM = 100;  // atoms per entry

  int ntopf = 0;  // topology files read; 0 = no library loaded
  int ntres = 0;  // entries (residues and patches)
  // Per entry (element i - 1): 1 for a patch, 0 for a residue; its name and
  // its number of atoms.
  std::array<int, MAXTRES> tpatch{};
  std::array<Chars<4>, MAXTRES> tresnam{};
  std::array<int, MAXTRES> ntatm{};
  // Per atom j of entry i (element [i - 1][j - 1]): name, atom type, charge.
  std::array<std::array<Chars<4>, MAXTATM>, MAXTRES> tatnam{}, ttyp{};
  std::array<std::array<float, MAXTATM>, MAXTRES> tchg{};
};
