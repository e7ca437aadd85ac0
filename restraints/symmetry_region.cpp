/*
 * Pairs the atoms of selections 2 and 3 by position and appends the weighted pairs to the symmetry
 * arrays, which segments divide by start index. Separately, grows a cluster of atoms around a
 * randomly drawn one and marks it in the model's biso values. The two routines do not call each
 * other and have only the model in common.
 */
#include "restraints/symmetry_region.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/messages.h"
#include "foundation/random.h"
#include "state/model_common.h"
#include "state/symmetry_common.h"

void define_symmetry(symmetry_common& s, const model_common& m, bool keep, bool same_group,
                     float weight) {
  const int n2 = m.natsel[1], n3 = m.natsel[2];
  if (n2 != n3) wrtmsg(595, "define_symmetry", {.I = {n2, n3}});
  const int n = std::max(0, std::min({n2, n3, m.indats.extent(1)}));
  if (!keep) s.nsymseg = s.nsymat = 0;
  const int room = s.iatsym1.extent(1);
  // Counts all n pairs before any is left out below, so a call is refused whole: with room 100 and
  // 95 stored, n = 6 adds nothing.
  if (s.nsymat + n > room) {
    wrtmsg(223, "define_symmetry", {.I = {s.nsymat + n, room}, .S = {"MAXATM"}});
  } else if (!same_group && s.nsymseg >= symmetry_common::MSEGSYM) {
    wrtmsg(223, "define_symmetry",
           {.I = {s.nsymseg + 1, symmetry_common::MSEGSYM}, .S = {"MSEGSYM"}});
  } else {
    // A segment is stored as the index of its first pair: after 5 pairs the next one starts at 6.
    // With same_group the pairs extend the last segment, unless there is none yet.
    if (!same_group || s.nsymseg <= 0) s.isymseg[++s.nsymseg] = s.nsymat + 1;
    int outside = 0;
    for (int k = 1; k <= n; ++k) {
      // A pair with an atom the model does not have is left out; the first
      // such index is reported.
      const int a = m.indats(k, 2), b = m.indats(k, 3);
      if (a < 1 || a > m.natm || b < 1 || b > m.natm) {
        if (outside++ == 0) wrtmsg(596, "define_symmetry", {.I = {a < 1 || a > m.natm ? a : b, m.natm}});
        continue;
      }
      ++s.nsymat;
      s.iatsym1(s.nsymat) = m.indats(k, 2);
      s.iatsym2(s.nsymat) = m.indats(k, 3);
      s.wghsym(s.nsymat) = weight;
    }
  }
  wrtmsg(645, "define_symmetry", {.I = {s.nsymseg, s.nsymat}});
}

int make_region(model_common& m, ranlib_common& rl, int& seed, float threshold, int size) {
  const int natm = std::max(0, m.natm);
  std::vector<int> cand;
  for (int a = 1; a <= natm; ++a)
    if (m.atmacc(a) > threshold) cand.push_back(a);
  const int ncand = static_cast<int>(cand.size());
  if (ncand < size) wrtmsg(647, "make_region", {.I = {size, ncand}});
  const int take = std::min(size, ncand);
  std::vector<int> region;
  int first = 0;
  if (take >= 1) {
    std::vector<char> taken(cand.size(), 0);
    first = iran1(rl, seed, 1, ncand);
    taken[first - 1] = 1;
    region.push_back(cand[first - 1]);
    double sx = m.x(region[0]), sy = m.y(region[0]), sz = m.z(region[0]);
    // Greedy growth: the free candidate nearest the running centroid joins, then the centroid
    // moves. With atoms at x = 0 and 2 the centre is 1, so -1 wins over 3.5; on a tie the earlier
    // candidate stays.
    while (static_cast<int>(region.size()) < take) {
      const double nr = static_cast<double>(region.size());
      const float cx = static_cast<float>(sx / nr), cy = static_cast<float>(sy / nr),
                  cz = static_cast<float>(sz / nr);
      float best = 9.9e30f;
      int pick = -1;
      for (int c = 0; c < ncand; ++c) {
        if (taken[c]) continue;
        const int a = cand[c];
        const float dx = m.x(a) - cx, dy = m.y(a) - cy, dz = m.z(a) - cz;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < best) best = d, pick = c;
      }
      if (pick < 0) break;  // only candidates at no finite distance are left
      taken[pick] = 1;
      const int a = cand[pick];
      region.push_back(a);
      sx += m.x(a), sy += m.y(a), sz += m.z(a);
    }
  }
  double sum = 0.0;
  // Earlier biso values are lost for every atom, even when the region is empty.
  for (int a = 1; a <= natm; ++a) m.biso(a) = 0.0f;
  for (int a : region) {
    m.biso(a) = 1.0f;
    sum += m.atmacc(a);
  }
  wrtmsg(930, "make_region", {.I = {size, first}, .R = {static_cast<float>(sum)}});
  // A 1-based position among the candidates, not an atom index: for candidates 4, 9, 12 a 2 means
  // atom 9. It is 0 when nothing was drawn.
  return first;
}
