// The affine kernel as it was first written, cell by cell, row after row,
// with a whole integer matrix of directions: the reference the strip fill
// must match in every score, tie and traceback.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "aligners/dp_kernel.h"
#include "aligners/dp_shared.h"
#include "foundation/messages.h"

namespace reference {

// The working storage of the reference fill.
struct Work {
  std::vector<float> d;        // path values: three rows of nb + 1
  std::vector<int> t;          // directions, one row of nb per row 1..na
  std::vector<float> p;        // vertical run values per column
  std::vector<int> pstart;     // row after which each vertical run began
  std::vector<float> lastcol;  // D(i, nb) of every row
};

// Position scores S(i, j) read along row i of a column-major matrix.
struct MatrixScores {
  ScoreView s;
  struct Row {
    const float* p;
    size_t stride;
    float operator[](int j) const { return p[size_t(j - 1) * stride]; }
  };
  // An empty matrix may have no storage: no row is then read.
  Row row(int i) const { return {s.data ? s.data + (i - 1) : nullptr, size_t(s.ld)}; }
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

// One row being filled: its band, its storage and the values that run along
// it from one column to the next.
template <class Scores>
struct RowFill {
  int i = 0;
  int jlo = 1, jhi = 0;         // the computed columns
  const float* dp = nullptr;    // the row above
  float* dc = nullptr;          // this row
  int* tr = nullptr;            // its directions, tr[j - 1]
  typename Scores::Row srow{};  // its position scores
  float left = 0.0f;            // D(i, j - 1)
  float q = 0.0f;               // the horizontal run value
  int qstart = 0;               // the column after which that run began
  End best;                     // local mode: the row's candidate end
  bool found = false;
};

// The constants of one fill.
struct FillConsts {
  float e, up, v, cutoff;
  double dup, dv;
};

// One cell of the recurrence.
template <bool kMax, bool kTrace, bool kLocal, class R>
inline void fill_cell(R& r, int j, float* __restrict pr, int* __restrict ps, const FillConsts& k) {
  const int i = r.i;
  const float upv = r.dp[j];
  const float upleft = r.dp[j - 1];
  const float sij = r.srow[j];
  // The values, in single precision: a sum of two floats rounded once is the
  // double-precision sum stored in single precision, and where the double
  // comparison and the single one differ the two candidates round to the
  // same value, so no value depends on which one is taken.
  const float pold = pr[j];
  const float fa1 = k.up + upv, fb1 = k.v + pold;  // open or extend the run down column j
  const float pj = better<kMax>(fa1, fb1) ? fa1 : fb1;
  const float fa2 = k.up + r.left, fb2 = k.v + r.q;  // open or extend the run along row i
  const float qj = better<kMax>(fa2, fb2) ? fa2 : fb2;
  const float fc = upleft + sij;  // the pair
  // The diagonal first, then the run of B positions opposite gaps; a tie is
  // between equal values, so the value is the better of the three.
  const float gap = better<kMax>(pj, qj) ? pj : qj;
  float dij = better<kMax>(gap, fc) ? gap : fc;
  int t = 0;
  if constexpr (kTrace) {
    // The directions follow the comparisons in double precision. They are
    // selects rather than branches, as they follow the data.
    const bool horizontal = as_good<kMax>(qj, pj);
    const bool open1 = better<kMax>(k.dup + double(upv), k.dv + double(pold));
    const int pst = open1 ? i - 1 : ps[j];
    ps[j] = pst;
    const bool open2 = better<kMax>(k.dup + double(r.left), k.dv + double(r.q));
    r.qstart = open2 ? j - 1 : r.qstart;
    const bool diagonal = as_good<kMax>(double(upleft) + double(sij), double(gap));
    const int run = horizontal ? r.qstart - j : i - pst;
    t = diagonal ? 0 : run;
  }
  pr[j] = pj;
  r.q = qj;
  if constexpr (kLocal) {
    if (better<kMax>(k.cutoff, dij)) {
      dij = 0.0f;
      t = kResetDirection;
    } else if (!r.found || as_good<kMax>(dij, r.best.score)) {
      // The last such cell of the row.
      r.best = {dij, i, j};
      r.found = true;
    }
  }
  r.dc[j] = dij;
  if constexpr (kTrace) r.tr[j - 1] = t;
  r.left = dij;
}

// Fills the path matrix row by row (three rows of values are kept, and the
// whole matrix of directions when kTrace) and chooses the end cell.
// opt.overhang is already >= 0.
// Rows are filled two at a time, the second one column behind the first, so
// that the two chains of values along the rows overlap in time.
template <bool kMax, bool kTrace, bool kLocal, class Scores>
End fill(const Scores& sc, int na, int nb, const DpOptions& opt, Work& w) {
  const float e = static_cast<float>(kMax ? -kDpSentinel : kDpSentinel);
  const float up = static_cast<float>(double(opt.u) + double(opt.v));  // a gap of length 1
  const FillConsts k{e, up, opt.v, opt.cutoff, double(up), double(opt.v)};
  const double du = opt.u, dv = opt.v;
  const int oh = opt.overhang;
  auto border = [&](int n) { return n <= oh ? 0.0f : static_cast<float>(du + dv * double(n - oh)); };

  const size_t width = size_t(nb) + 1;
  w.d.resize(3 * width);
  if (kTrace) w.t.resize(size_t(na) * size_t(nb));
  w.lastcol.resize(size_t(na) + 1);
  w.p.assign(width, e);
  w.pstart.assign(width, 0);
  float* const d = w.d.data();
  float* const pr = w.p.data();
  int* const ps = w.pstart.data();
  auto row_of = [&](int i) { return d + size_t(i % 3) * width; };

  d[0] = 0.0f;
  for (int j = 1; j <= nb; ++j) d[j] = kLocal ? 0.0f : border(j);
  w.lastcol[0] = d[nb];

  const Band band = make_band(na, nb, opt.diagonal);
  auto start_row = [&](int i) {
    RowFill<Scores> r;
    r.i = i;
    r.dp = row_of(i - 1);
    r.dc = row_of(i);
    const int lo = band.lo(i), hi = band.hi(i);
    r.jlo = std::max(1, lo);
    r.jhi = std::min(nb, hi);
    // Cells outside the band hold the sentinel (0 in local mode); a row whose
    // band ends at column 0 loses its border value too.
    const float outside = kLocal ? 0.0f : e;
    r.dc[0] = kLocal ? 0.0f : (hi <= 0 ? e : border(i));
    for (int j = 1; j < std::min(r.jlo, nb + 1); ++j) r.dc[j] = outside;
    for (int j = std::max(r.jhi + 1, 1); j <= nb; ++j) r.dc[j] = outside;
    if constexpr (kTrace) {
      r.tr = w.t.data() + size_t(i - 1) * size_t(nb);
      for (int j = 1; j < std::min(r.jlo, nb + 1); ++j) r.tr[j - 1] = kResetDirection;
      for (int j = std::max(r.jhi + 1, 1); j <= nb; ++j) r.tr[j - 1] = kResetDirection;
    }
    r.srow = sc.row(i);
    r.q = e;
    r.left = r.jlo <= nb ? r.dc[r.jlo - 1] : 0.0f;
    return r;
  };
  End end;
  bool found = false;  // local mode: a candidate end cell has been seen
  // The rows' candidates in row order: the last of the cells at least as good
  // as every cell before them is the first of the search from the far corner
  // that keeps a cell only when it is strictly better.
  auto finish_row = [&](const RowFill<Scores>& r) {
    w.lastcol[r.i] = r.dc[nb];
    if (kLocal && r.found && (!found || as_good<kMax>(r.best.score, end.score))) {
      end = r.best;
      found = true;
    }
  };

  int i = 1;
  for (; i + 1 <= na; i += 2) {
    RowFill<Scores> a = start_row(i);
    RowFill<Scores> b = start_row(i + 1);
    const int last = std::max(a.jhi, b.jhi + 1);
    for (int j = a.jlo; j <= last; ++j) {
      if (j <= a.jhi) fill_cell<kMax, kTrace, kLocal>(a, j, pr, ps, k);
      if (j - 1 >= b.jlo && j - 1 <= b.jhi) fill_cell<kMax, kTrace, kLocal>(b, j - 1, pr, ps, k);
    }
    finish_row(a);
    finish_row(b);
  }
  if (i == na) {
    RowFill<Scores> a = start_row(i);
    for (int j = a.jlo; j <= a.jhi; ++j) fill_cell<kMax, kTrace, kLocal>(a, j, pr, ps, k);
    finish_row(a);
  }

  if (kLocal) {
    if (!found || better<kMax>(k.cutoff, end.score)) {
      wrtmsg(251, "distdp3", {.R = {opt.cutoff}});
      if (!found) end = {0.0f, 0, 0};  // every position then stands opposite gaps
    }
    return end;
  }
  // Global: the corner, or a free trailing gap of at most overhang positions.
  auto at = [&](int r, int j) { return j == nb ? w.lastcol[r] : row_of(r)[j]; };
  end = {at(na, nb), na, nb};
  for (int r = na - 1; r >= std::max(na - oh, 1); --r)
    if (better<kMax>(at(r, nb), end.score)) end = {at(r, nb), r, nb};
  for (int j = nb - 1; j >= std::max(nb - oh, 1); --j)
    if (better<kMax>(at(na, j), end.score)) end = {at(na, j), na, j};
  return end;
}

template <bool kTrace, class Scores>
End run_fill(const Scores& sc, int na, int nb, const DpOptions& opt, Work& w) {
  if (opt.sign > 0.0f) {
    if (opt.local) return fill<false, kTrace, true>(sc, na, nb, opt, w);
    return fill<false, kTrace, false>(sc, na, nb, opt, w);
  }
  if (opt.local) return fill<true, kTrace, true>(sc, na, nb, opt, w);
  return fill<true, kTrace, false>(sc, na, nb, opt, w);
}


// The traceback over the integer directions: 0 the pair, k > 0 a run of k
// positions of A, k < 0 a run of -k positions of B.
inline bool pntdp(int na, int nb, DpPath& path, const int* t, int ie, int je) {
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

// align9 of the reference: opt.overhang must be >= 0.
inline float align9(ScoreView s, int na, int nb, const DpOptions& opt, DpPath& path) {
  Work w;
  const End end = run_fill<true>(MatrixScores{s}, na, nb, opt, w);
  pntdp(na, nb, path, w.t.data(), end.ie, end.je);
  return end.score;
}

}  // namespace reference
