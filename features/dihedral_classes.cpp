/*
 * Turns angles into small class numbers by three routes: the angle ranges of the dihedral library,
 * a 36 x 36 PHI/PSI grid, and fixed rules on PHI and a secondary-structure letter. The first two
 * answer with one number past their class count when no class applies. The array forms call the
 * scalar ones element by element and take their length from the first span, so the other spans
 * must be at least as long.
 */
#include "features/dihedral_classes.h"

#include <algorithm>

#include "foundation/angles.h"
#include "foundation/undefined.h"
#include "residues/dihedral_library.h"

int idihcls(float angle, int restyp, int k, ClassUnits units, const dihlib_common& lib) {
  const int none = lib.ndihcl + 1;
  float g;
  float turn;
  if (units.ranges_in_degrees) {
    // Only the angle is converted, not the library's ranges, so the turn must be in the unit of
    // the ranges.
    turn = TURN_DEGREES;
    g = units.angles_in_degrees ? angdeg(angle) : degrees(angle);
  } else {
    turn = TURN_RADIANS;
    g = units.angles_in_degrees ? radians(angle) : angrad(angle);
  }
  if (restyp < 1 || restyp > dihlib_common::MRESTYP || k < 1 || k > dihlib_common::MDIHTYP)
    return none;
  const int m = std::min(lib.ndcls[restyp][k], dihlib_common::MDIHOPT);
  if (m < 1 || undefined_r(g)) return none;
  for (int c = 1; c <= m; ++c) {
    const float lo = lib.dclrng[restyp][k][c][0], hi = lib.dclrng[restyp][k][c][1];
    // A range may run past the half turn: 170 to 190 degrees holds -175, because -175 + 360 = 185.
    for (float v : {g, g + turn, g - turn})
      if (lo <= v && v <= hi) return c;
  }
  return none;
}

void dihclsn(std::span<const float> angles, std::span<const int> restyp, int k,
             std::span<int> classes, ClassUnits units, const dihlib_common& lib) {
  for (std::size_t i = 0; i < angles.size(); ++i)
    classes[i] = idihcls(angles[i], restyp[i], k, units, lib);
}

namespace {

// Cell of an angle: the quotient by 10 truncated toward zero, so that cell 19
// holds (-10, 10); the end value of the axis falls into the last cell.
int cell(int base, int sign, float angle) {
  // PHI 125 gives 19 + 12 = 31 and PHI -125 gives 19 - 12 = 7. PSI comes with sign -1, so its
  // cells run the other way.
  const int c = base + sign * static_cast<int>(angle / 10.0f);
  return c == 37 ? 36 : c;
}

}  // namespace

int iwclsmcbin(float phi, float psi, int restyp, const qfx_qfx_common& q) {
  q.regions.ready();
  const int none = q.nmnchcls + 1;
  const float f = angdeg(phi), s = angdeg(psi);
  if (undefined_r(f) || undefined_r(s)) return none;
  // A type outside 1 to 20 borrows the nearest plane, so type 23 reads plane 20.
  const int plane = std::clamp(restyp, 1, 20);
  const int i = cell(19, 1, f), j = cell(19, -1, s);
  if (i < 1 || i > 36 || j < 1 || j > 36) return none;
  return q.mnchreg(i, j, plane);
}

void mccnfwbin(std::span<const float> phi, std::span<const float> psi,
               std::span<const int> restyp, std::span<int> classes, const qfx_qfx_common& q) {
  for (std::size_t i = 0; i < phi.size(); ++i) classes[i] = iwclsmcbin(phi[i], psi[i], restyp[i], q);
}

void sc12dihbin(std::span<const float> chi1, std::span<const float> chi2,
                std::span<const int> restyp, std::span<int> bins, ClassUnits units,
                const dihlib_common& lib, int type1, int type2) {
  for (std::size_t i = 0; i < chi1.size(); ++i) {
    // An angle without a class passes through the same cap. Classes 2 and 3 give bin (2 - 1) * 4 +
    // 3 = 7.
    const int c1 = std::min(idihcls(chi1[i], restyp[i], type1, units, lib), 4);
    const int c2 = std::min(idihcls(chi2[i], restyp[i], type2, units, lib), 4);
    bins[i] = (c1 - 1) * 4 + c2;
  }
}

int iclsmcbin(float phi, char ss) {
  // A positive PHI outranks the letter: 60 with 'E' gives 4, not 2. An undefined PHI leaves the
  // choice to the letter.
  if (defined_r(phi) && phi > 0.0f) return 4;
  if (ss == 'E' || ss == 'B' || ss == ' ') return 2;
  if (ss == 'T' || ss == 'S') return 3;
  return 1;
}

void mccnfbin(std::span<const float> phi, std::span<const char> ss, std::span<int> classes) {
  for (std::size_t i = 0; i < phi.size(); ++i) classes[i] = iclsmcbin(phi[i], ss[i]);
}
