// Pseudo atoms: points computed from real atoms of the model that restraints
// may name like atoms. Pseudo atom k is model atom natm + k.
#pragma once

#include <array>

#include "sizing/on_demand.h"

struct pseudo_common {
  static constexpr int MAXPSD = 200;     // pseudo atoms
  static constexpr int MAXPSDATM = 600;  // defining-atom slots
  // Work-area words: room for the largest entry (8 words) of every pseudo
  // atom, with the margin of 20 words that the position pass asks for.
  static constexpr int MPSDSV = 8 * MAXPSD + 20;

  // Per pseudo atom k (element k - 1): the atom index under which it is
  // written in a restraint file, the start of its defining atoms in indpsd
  // (1-based), the start of its work entry, its type (1-7) and the number of
  // its defining atoms.
  std::array<int, MAXPSD> iapsd{}, ipsd{}, ipsdsav{}, itpsd{}, nindpsd{};
  Zeroed<std::array<int, MAXPSDATM>> indpsd;  // defining atoms (model atom indices)
  int natpsd = 0;                       // slots of indpsd in use
  int npsav = 0;                        // words of psdsav in use
  int npsd = 0;                         // pseudo atoms
  // Direction vectors kept for the derivatives; memory only once written.
  Zeroed<std::array<float, MPSDSV>> psdsav;
};
