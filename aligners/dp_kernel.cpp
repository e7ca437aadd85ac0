#include "aligners/dp_kernel.h"

#include <algorithm>
#include <cmath>

#include "aligners/dp_shared.h"
#include "foundation/messages.h"

namespace {

// Position scores S(i, j) read along row i of a column-major matrix.
struct MatrixScores {
  ScoreView s;
  struct Row {
    const float* p;
    size_t stride;
    float operator[](int j) const { return p[size_t(j - 1) * stride]; }
  };
  Row row(int i) const { return {s.data + (i - 1), size_t(s.ld)}; }
};

// Substitution scores through a profile: one row of nb scores per residue
// type of A, built once per call.
struct ProfileScores {
  const float* profile;
  const int* slot;  // profile row of each type; index 0 the zero row
  const int* typea;
  int ntypes;
  int nb;
  struct Row {
    const float* p;
    float operator[](int j) const { return p[j - 1]; }
  };
  Row row(int i) const {
    const int t = typea[i - 1];
    const int k = (t >= 1 && t <= ntypes) ? slot[t] : 0;
    return {profile + size_t(k) * size_t(nb)};
  }
};

// The value and cell of the chosen end.
struct End {
  float score = 0.0f;
  int ie = 0;
  int je = 0;
};

template <bool kMax, class T>
inline bool better(T x, T y) {
  return kMax ? x > y : x < y;
}
template <bool kMax, class T>
inline bool as_good(T x, T y) {
  return kMax ? x >= y : x <= y;
}

// Fills the path matrix (the whole of it with the directions when kTrace,
// else two rows) and chooses the end cell. opt.overhang is already >= 0.
template <bool kMax, bool kTrace, bool kLocal, class Scores>
End fill(const Scores& sc, int na, int nb, const DpOptions& opt, DpWork& w) {
  const double sentinel = kMax ? -kDpSentinel : kDpSentinel;
  const float e = static_cast<float>(sentinel);
  const float up = static_cast<float>(double(opt.u) + double(opt.v));  // a gap of length 1
  const float v = opt.v;
  const double dup = up, dv = opt.v, du = opt.u;
  const int oh = opt.overhang;
  constexpr bool local = kLocal;
  const float cutoff = opt.cutoff;
  auto border = [&](int k) { return k <= oh ? 0.0f : static_cast<float>(du + dv * double(k - oh)); };

  const size_t width = size_t(nb) + 1;
  w.d.resize(kTrace ? (size_t(na) + 1) * width : 2 * width);
  if (kTrace) w.t.resize(size_t(na) * size_t(nb));
  if (!kTrace) w.lastcol.resize(size_t(na) + 1);
  w.p.assign(width, e);
  w.pstart.assign(width, 0);
  float* const d = w.d.data();
  float* const p = w.p.data();
  int* const pstart = w.pstart.data();

  d[0] = 0.0f;
  for (int j = 1; j <= nb; ++j) d[j] = local ? 0.0f : border(j);
  if (!kTrace) w.lastcol[0] = d[nb];

  const Band band = make_band(na, nb, opt.diagonal);
  End end;
  bool found = false;  // local mode: a candidate end cell has been seen

  for (int i = 1; i <= na; ++i) {
    const float* dp = kTrace ? d + size_t(i - 1) * width : d + size_t((i - 1) & 1) * width;
    float* dc = kTrace ? d + size_t(i) * width : d + size_t(i & 1) * width;
    const int lo = band.lo(i), hi = band.hi(i);
    const int jlo = std::max(1, lo), jhi = std::min(nb, hi);

    // Cells outside the band hold the sentinel (0 in local mode); a row whose
    // band ends at column 0 loses its border value too.
    const float outside = local ? 0.0f : e;
    dc[0] = local ? 0.0f : (hi <= 0 ? e : border(i));
    for (int j = 1; j < std::min(jlo, nb + 1); ++j) dc[j] = outside;
    for (int j = std::max(jhi + 1, 1); j <= nb; ++j) dc[j] = outside;
    int* tr = nullptr;
    if constexpr (kTrace) {
      tr = w.t.data() + size_t(i - 1) * size_t(nb);  // tr[j - 1], j = 1..nb
      for (int j = 1; j < std::min(jlo, nb + 1); ++j) tr[j - 1] = kResetDirection;
      for (int j = std::max(jhi + 1, 1); j <= nb; ++j) tr[j - 1] = kResetDirection;
    }

    const auto srow = sc.row(i);
    float* __restrict pr = p;
    int* __restrict ps = pstart;
    float q = e;  // horizontal run value of this row
    int qstart = 0;
    // The values of the row being filled and of the row above stay in
    // registers from one column to the next.
    float left = jlo <= nb ? dc[jlo - 1] : 0.0f;
    float upleft = jlo <= nb ? dp[jlo - 1] : 0.0f;
    for (int j = jlo; j <= jhi; ++j) {
      const float upv = dp[j];
      const float sij = srow[j];
      // The values, in single precision: a sum of two floats rounded once is
      // the double-precision sum stored in single precision, and where the
      // double comparison and the single one differ the two candidates round
      // to the same value, so no value depends on which one is taken.
      const float pold = pr[j];
      const float fa1 = up + upv, fb1 = v + pold;  // open or extend the run down column j
      const float pj = better<kMax>(fa1, fb1) ? fa1 : fb1;
      const float fa2 = up + left, fb2 = v + q;  // open or extend the run along row i
      const float qj = better<kMax>(fa2, fb2) ? fa2 : fb2;
      const float fc = upleft + sij;  // the pair
      // The diagonal first, then the run of B positions opposite gaps; a tie
      // is between equal values, so the value is the better of the three.
      const float gap = better<kMax>(pj, qj) ? pj : qj;
      float dij = better<kMax>(gap, fc) ? gap : fc;
      int t = 0;
      if constexpr (kTrace) {
        const bool horizontal = as_good<kMax>(qj, pj);
        // The directions follow the comparisons in double precision. They
        // are selects rather than branches, as they follow the data.
        const bool open1 = better<kMax>(dup + double(upv), dv + double(pold));
        const int pst = open1 ? i - 1 : ps[j];
        ps[j] = pst;
        const bool open2 = better<kMax>(dup + double(left), dv + double(q));
        qstart = open2 ? j - 1 : qstart;
        const bool diagonal = as_good<kMax>(double(upleft) + double(sij), double(gap));
        const int run = horizontal ? qstart - j : i - pst;
        t = diagonal ? 0 : run;
      }
      pr[j] = pj;
      q = qj;
      if constexpr (kLocal) {
        if (better<kMax>(cutoff, dij)) {
          dij = 0.0f;
          t = kResetDirection;
        } else if (!found || as_good<kMax>(dij, end.score)) {
          // The last such cell in this order is the first of the search from
          // the far corner that keeps a cell only when strictly better.
          end = {dij, i, j};
          found = true;
        }
      }
      dc[j] = dij;
      if constexpr (kTrace) tr[j - 1] = t;
      left = dij;
      upleft = upv;
    }
    if constexpr (!kTrace) w.lastcol[i] = dc[nb];
  }

  if (local) {
    if (!found || better<kMax>(cutoff, end.score)) {
      wrtmsg(251, "distdp3", {.R = {opt.cutoff}});
      if (!found) end = {0.0f, 0, 0};  // every position then stands opposite gaps
    }
    return end;
  }
  // Global: the corner, or a free trailing gap of at most overhang positions.
  auto at = [&](int i, int j) {
    if constexpr (kTrace) return d[size_t(i) * width + size_t(j)];
    return j == nb ? w.lastcol[i] : d[size_t(na & 1) * width + size_t(j)];
  };
  end = {at(na, nb), na, nb};
  for (int i = na - 1; i >= std::max(na - oh, 1); --i)
    if (better<kMax>(at(i, nb), end.score)) end = {at(i, nb), i, nb};
  for (int j = nb - 1; j >= std::max(nb - oh, 1); --j)
    if (better<kMax>(at(na, j), end.score)) end = {at(na, j), na, j};
  return end;
}

// Step 1 of every kernel: the overhang is never negative, and it means
// nothing to a local alignment.
void check_overhang(DpOptions& opt, const char* routine) {
  opt.overhang = std::max(opt.overhang, 0);
  if (opt.local && opt.overhang > 0) wrtmsg(249, routine);
}

template <bool kTrace, class Scores>
End run_fill(const Scores& sc, int na, int nb, const DpOptions& opt, DpWork& w) {
  if (opt.sign > 0.0f) {
    if (opt.local) return fill<false, kTrace, true>(sc, na, nb, opt, w);
    return fill<false, kTrace, false>(sc, na, nb, opt, w);
  }
  if (opt.local) return fill<true, kTrace, true>(sc, na, nb, opt, w);
  return fill<true, kTrace, false>(sc, na, nb, opt, w);
}

// Builds the substitution profile of A against B in the work storage.
ProfileScores make_profile(std::span<const int> typea, std::span<const int> typeb, const float* m,
                           int ldm, int na, int nb, DpWork& w) {
  w.slot.assign(size_t(std::max(ldm, 0)) + 1, -1);
  w.slot[0] = 0;  // types outside the matrix share the zero row
  int rows = 1;
  for (int i = 0; i < na; ++i) {
    const int t = typea[i];
    if (t >= 1 && t <= ldm && w.slot[t] < 0) w.slot[t] = rows++;
  }
  w.profile.assign(size_t(rows) * size_t(nb), 0.0f);
  for (int t = 1; t <= ldm; ++t) {
    if (w.slot[t] <= 0) continue;
    float* row = w.profile.data() + size_t(w.slot[t]) * size_t(nb);
    for (int j = 0; j < nb; ++j) {
      const int b = typeb[j];
      row[j] = (b >= 1 && b <= ldm) ? m[size_t(t - 1) + size_t(b - 1) * size_t(ldm)] : 0.0f;
    }
  }
  return {w.profile.data(), w.slot.data(), typea.data(), ldm, nb};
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

bool pntdp(int na, int nb, DpPath& path, const int* t, int ie, int je) {
  PathBuilder out(path, "pntdp");
  for (int i = na; i > ie && out.ok(); --i) out.append(i, 0);
  for (int j = nb; j > je && out.ok(); --j) out.append(0, j);
  int i = ie, j = je;
  while (out.ok() && i != 0 && j != 0) {
    const int k = t[size_t(i - 1) * size_t(nb) + size_t(j - 1)];
    if (k == kResetDirection) break;
    if (k == 0) {
      out.append(i--, j--);
    } else if (k > 0) {
      for (int m = 0; m < k && i > 0; ++m) out.append(i--, 0);
    } else {
      for (int m = 0; m < -k && j > 0; ++m) out.append(0, j--);
    }
  }
  for (; i >= 1 && out.ok(); --i) out.append(i, 0);
  for (; j >= 1 && out.ok(); --j) out.append(0, j);
  return out.finish();
}

float align9(ScoreView s, int na, int nb, DpOptions& opt, DpPath& path, DpWork& work) {
  check_overhang(opt, "distdp1-a");
  na = std::max(na, 0);
  nb = std::max(nb, 0);
  const End end = run_fill<true>(MatrixScores{s}, na, nb, opt, work);
  pntdp(na, nb, path, work.t.data(), end.ie, end.je);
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
  const ProfileScores sc = make_profile(typea, typeb, m, ldm, na, nb, work);
  const End end = run_fill<true>(sc, na, nb, opt, work);
  pntdp(na, nb, path, work.t.data(), end.ie, end.je);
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
  const ProfileScores sc = make_profile(typea, typeb, m, ldm, na, nb, work);
  return run_fill<false>(sc, na, nb, opt, work).score;
}

float align7(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
             int na, int nb, DpOptions& opt) {
  DpWork work;
  return align7(typea, typeb, m, ldm, na, nb, opt, work);
}
