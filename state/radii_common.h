// The atomic radii records: radii per force-field atom type, and the
// undefined-atom flag.
#pragma once

#include <array>
#include <string>

struct radii_common {
  static constexpr int MATTYP = 170;  // atom types
  static constexpr int MAXMOD = 11;   // radius columns

  std::string radfil;    // RADII_LIB
  std::string rad14fil;  // RADII14_LIB
  int nmod = 0, nmod14 = 0;
  int ntyp = 0, ntyp14 = 0;
  std::array<std::string, MATTYP + 1> typnam{};  // 1-based, 4 characters
  std::array<std::string, MATTYP + 1> typn14{};
  // radtyp[type][column], 1-based, angstrom.
  std::array<std::array<float, MAXMOD + 1>, MATTYP + 1> radtyp{};
  std::array<std::array<float, MAXMOD + 1>, MATTYP + 1> rad14{};
};

// The position of the atom type "UNDF" in the radius tables.
struct special_common {
  int iundf = 0;
};
