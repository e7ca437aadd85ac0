/*
 * A defined contact shell is returned as it stands, whatever its sign; otherwise the widest range
 * among the switched-on terms decides.
 */
#include "sizing/shell.h"

#include <algorithm>

#include "foundation/undefined.h"

float shell(float contact_shell, float soft_sphere_range, float lennard_jones_upper,
            float coulomb_upper, float statistical_range, bool soft_sphere_on,
            bool lennard_jones_on, bool coulomb_on, bool statistical_on) {
  if (defined_r(contact_shell)) return contact_shell;
  // With every switch off, or only negative ranges, the result stays 0.
  float r = 0.0f;
  if (soft_sphere_on) r = std::max(r, soft_sphere_range);
  if (lennard_jones_on) r = std::max(r, lennard_jones_upper);
  if (coulomb_on) r = std::max(r, coulomb_upper);
  if (statistical_on) r = std::max(r, statistical_range);
  return r;
}
