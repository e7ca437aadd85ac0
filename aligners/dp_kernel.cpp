#include "aligners/dp_kernel.h"

#include <algorithm>

#include "aligners/dp_fill.h"
#include "aligners/dp_shared.h"
#include "foundation/messages.h"

namespace {

// Step 1 of every kernel: the overhang is never negative, and it means
// nothing to a local alignment.
void check_overhang(DpOptions& opt, const char* routine) {
  opt.overhang = std::max(opt.overhang, 0);
  if (opt.local && opt.overhang > 0) wrtmsg(249, routine);
}

// The columns of a column-major score matrix.
DpColumns matrix_columns(ScoreView s, int nb, DpWork& w) {
  w.col.resize(size_t(nb));
  for (int j = 0; j < nb; ++j) w.col[size_t(j)] = std::int64_t(j) * std::int64_t(s.ld);
  return {s.data, w.col.data()};
}

// Substitution scores through a profile: one column of na scores of A per
// residue type of B, built once per call; types outside the matrix share a
// column of zeros.
DpColumns profile_columns(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
                          int na, int nb, DpWork& w) {
  w.slot.assign(size_t(std::max(ldm, 0)) + 1, -1);
  int columns = 1;
  for (int j = 0; j < nb; ++j) {
    const int t = typeb[size_t(j)];
    if (t >= 1 && t <= ldm && w.slot[size_t(t)] < 0) w.slot[size_t(t)] = columns++;
  }
  w.profile.assign(size_t(columns) * size_t(na), 0.0f);
  for (int t = 1; t <= ldm; ++t) {
    if (w.slot[size_t(t)] <= 0) continue;
    float* col = w.profile.data() + size_t(w.slot[size_t(t)]) * size_t(na);
    const float* mcol = m + size_t(t - 1) * size_t(ldm);
    for (int i = 0; i < na; ++i) {
      const int a = typea[size_t(i)];
      col[i] = (a >= 1 && a <= ldm) ? mcol[a - 1] : 0.0f;
    }
  }
  w.col.resize(size_t(nb));
  for (int j = 0; j < nb; ++j) {
    const int t = typeb[size_t(j)];
    const int k = (t >= 1 && t <= ldm) ? w.slot[size_t(t)] : 0;
    w.col[size_t(j)] = std::int64_t(k) * std::int64_t(na);
  }
  return {w.profile.data(), w.col.data()};
}

}  // namespace

void PathBuilder::append(int a, int b) {
  if (!ok_) return;
  if (n_ + 1 >= cap_) {
    wrtmsg(252, routine_);
    recover(1);
    ok_ = false;
    return;
  }
  path_.la[size_t(n_)] = a;
  path_.lb[size_t(n_)] = b;
  ++n_;
}

bool PathBuilder::finish() {
  path_.count = n_;
  path_.complete = ok_;
  if (!ok_) return false;
  std::reverse(path_.la.begin(), path_.la.begin() + n_);
  std::reverse(path_.lb.begin(), path_.lb.begin() + n_);
  return true;
}

bool pntdp(int na, int nb, DpPath& path, const DpTrace& t, int ie, int je) {
  PathBuilder out(path, "pntdp");
  for (int i = na; i > ie && out.ok(); --i) out.append(i, 0);
  for (int j = nb; j > je && out.ok(); --j) out.append(0, j);
  // The path through the cells, in the state it is in: at a cell (its
  // choice), or in a vertical or a horizontal run of gaps, which goes on
  // until the cell where the run opened.
  enum { kCell, kVertical, kHorizontal } state = kCell;
  int i = ie, j = je;
  while (out.ok() && i != 0 && j != 0) {
    const unsigned c = t.code(i, j);
    if (state == kCell) {
      const unsigned choice = c & 3u;
      if (choice == 3u) break;  // the start of a local alignment
      if (choice == 0u) out.append(i--, j--);
      else state = choice == 1u ? kVertical : kHorizontal;
    } else if (state == kVertical) {
      out.append(i--, 0);
      if (c & 4u) state = kCell;
    } else {
      out.append(0, j--);
      if (c & 8u) state = kCell;
    }
  }
  for (; i >= 1 && out.ok(); --i) out.append(i, 0);
  for (; j >= 1 && out.ok(); --j) out.append(0, j);
  return out.finish();
}

bool path_on_band_edge(const DpPath& path, int na, int nb, int diagonal) {
  const Band band = make_band(na, nb, diagonal);
  int first = path.count, last = -1;
  for (int k = 0; k < path.count; ++k)
    if (path.la[size_t(k)] > 0 && path.lb[size_t(k)] > 0) {
      first = std::min(first, k);
      last = k;
    }
  // The cell after each step: a gap of one sequence keeps the other's position.
  int i = 0, j = 0;
  for (int k = 0; k <= last; ++k) {
    if (path.la[size_t(k)] > 0) i = path.la[size_t(k)];
    if (path.lb[size_t(k)] > 0) j = path.lb[size_t(k)];
    if (k < first) continue;
    const int lo = band.lo(i), hi = band.hi(i);
    if ((lo > 1 && j <= lo) || (hi < nb && j >= hi)) return true;
  }
  return false;
}

float align9(ScoreView s, int na, int nb, DpOptions& opt, DpPath& path, DpWork& work) {
  check_overhang(opt, "distdp1-a");
  na = std::max(na, 0);
  nb = std::max(nb, 0);
  const DpEnd end = dp_fill(matrix_columns(s, nb, work), na, nb, opt, true, work);
  pntdp(na, nb, path, work.trace, end.ie, end.je);
  return end.score;
}

float align9(ScoreView s, int na, int nb, DpOptions& opt, DpPath& path) {
  DpWork work;
  return align9(s, na, nb, opt, path, work);
}

float align8(ScoreView s, int na, int nb, DpOptions& opt, DpPath& path) {
  return align9(s, na, nb, opt, path);
}

float align5(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
             int na, int nb, DpOptions& opt, DpPath& path, DpWork& work) {
  check_overhang(opt, "distdp1-a");
  na = std::clamp(na, 0, static_cast<int>(typea.size()));
  nb = std::clamp(nb, 0, static_cast<int>(typeb.size()));
  const DpEnd end = dp_fill(profile_columns(typea, typeb, m, ldm, na, nb, work), na, nb, opt, true, work);
  pntdp(na, nb, path, work.trace, end.ie, end.je);
  return end.score;
}

float align5(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
             int na, int nb, DpOptions& opt, DpPath& path) {
  DpWork work;
  return align5(typea, typeb, m, ldm, na, nb, opt, path, work);
}

float align7(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
             int na, int nb, DpOptions& opt, DpWork& work) {
  check_overhang(opt, "distdp1-a");
  na = std::clamp(na, 0, static_cast<int>(typea.size()));
  nb = std::clamp(nb, 0, static_cast<int>(typeb.size()));
  return dp_fill(profile_columns(typea, typeb, m, ldm, na, nb, work), na, nb, opt, false, work).score;
}

float align7(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
             int na, int nb, DpOptions& opt) {
  DpWork work;
  return align7(typea, typeb, m, ldm, na, nb, opt, work);
}
