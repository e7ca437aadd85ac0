/*
 * Walks two parallel atom lists group by group, comparing each distance within the first list with
 * its counterpart in the second, and adds energy and gradient in one pass.
 */
#include "objective/symmetry.h"

#include <algorithm>

#include "foundation/undefined.h"
#include "restraints/kernels.h"
#include "state/symmetry_common.h"

float e_symmetry(bool deriv, const symmetry_common& sym, const Coords& c, Grad& g) {
  float e = 0.0f;
  const int ngroups = std::min(sym.nsymseg, symmetry_common::MSEGSYM);
  const int npairs = std::min(sym.nsymat, sym.iatsym1.extent(1));
  if (ngroups <= 0 || npairs <= 0) return e;
  const int* a1 = sym.iatsym1.data();
  const int* a2 = sym.iatsym2.data();
  const float* w = sym.wghsym.data();
  auto valid = [&](int k) {
    return a1[k] >= 1 && a1[k] <= c.natmps && a2[k] >= 1 && a2[k] <= c.natmps;
  };
  for (int grp = 1; grp <= ngroups; ++grp) {
    // Pairs s..t of the group (0-based), up to the next group's first pair.
    const int s = std::max(sym.isymseg[grp], 1) - 1;
    // t is inclusive: with groups starting at pairs 1 and 4 and five pairs in total, s..t is 0..2,
    // then 3..4. A group of one pair adds nothing.
    const int t = std::min(grp < ngroups ? sym.isymseg[grp + 1] - 1 : npairs, npairs) - 1;
    for (int j = s; j < t; ++j) {
      if (!valid(j)) continue;
      const kern::V3<float> p1 = kern::at(c, a1[j]), p2 = kern::at(c, a2[j]);
      for (int i = j + 1; i <= t; ++i) {
        if (!valid(i)) continue;
        const kern::V3<float> u = p1 - kern::at(c, a1[i]);
        const kern::V3<float> v = p2 - kern::at(c, a2[i]);
        const float d1 = kern::norm(u), d2 = kern::norm(v);
        // Holds one factor of the difference, so 2 cw is the derivative by d1 and -2 cw that by
        // d2, hence the opposite signs below.
        const float cw = (d1 - d2) * w[j] * w[i];
        e += (d1 - d2) * cw;
        if (!deriv) continue;
        // Dividing by the distance here makes k1 * u the slope times a unit vector.
        const float k1 = divide2(2.0f * cw, d1), k2 = divide2(2.0f * cw, d2);
        kern::add(g, a1[j], k1 * u);
        kern::add(g, a1[i], -k1 * u);
        kern::add(g, a2[j], -k2 * v);
        kern::add(g, a2[i], k2 * v);
      }
    }
  }
  return e;
}
