#include "aligners/dp_gapfn.h"

#include <algorithm>
#include <vector>

#include "aligners/dp_shared.h"
#include "foundation/messages.h"

float gappen(int i, int j, int k, int h, int na, int nb, int overhang, float a, float b, float c,
             GapView gp) {
  int ta = i - k - 1;  // positions of A skipped
  int tb = j - h - 1;  // positions of B skipped
  if (i == na + 1) tb = nb - h;
  if (j == nb + 1) ta = na - k;
  // Skips before the first or after the last position of the other sequence
  // are free up to the overhang.
  if (k == 0 || i == na + 1) tb = std::max(tb - overhang, 0);
  if (h == 0 || j == nb + 1) ta = std::max(ta - overhang, 0);
  if (ta <= 0 && tb <= 0) return 0.0f;
  return static_cast<float>(double(a) * double(gp(k, i)) + double(b) * double(ta + tb) -
                            double(c) * double(std::min(ta, tb)));
}

namespace {

template <bool kMax>
inline bool better(double x, double y) {
  return kMax ? x > y : x < y;
}

struct End {
  float score = 0.0f;
  int ie = 0;
  int je = 0;
};

// Fills the path and step matrices row by row and chooses the end cell.
template <bool kMax>
End fill(ScoreView s, int na, int nb, const DpOptions& opt, float c, GapView gp, int maxgap,
         std::vector<float>& d, std::vector<int>& ti, std::vector<int>& tj) {
  const float e = static_cast<float>(kMax ? -kDpSentinel : kDpSentinel);
  const float worst = kMax ? -8.5e37f : 8.5e37f;  // start of the search for a predecessor
  const int oh = opt.overhang;
  const float a = opt.u, b = opt.v;
  const size_t wd = size_t(nb) + 2, wt = size_t(nb) + 1;
  auto dat = [&](int i, int j) -> float& { return d[size_t(i) * wd + size_t(j)]; };
  auto tat = [&](std::vector<int>& t, int i, int j) -> int& { return t[size_t(i - 1) * wt + size_t(j - 1)]; };
  auto gap = [&](int i, int j, int k, int h) { return gappen(i, j, k, h, na, nb, oh, a, b, c, gp); };

  d.assign((size_t(na) + 2) * wd, opt.local ? 0.0f : e);
  ti.assign((size_t(na) + 1) * wt, kResetDirection);
  tj.assign((size_t(na) + 1) * wt, 0);
  if (!opt.local) {
    dat(0, 0) = 0.0f;
    for (int i = 1; i <= na; ++i) dat(i, 0) = gap(i + 1, 1, 0, 0);
    for (int j = 1; j <= nb; ++j) dat(0, j) = gap(1, j + 1, 0, 0);
  }

  const Band band = make_band(na, nb, opt.diagonal);
  for (int i = 1; i <= na + 1; ++i) {
    const int lo = std::max(1, band.lo(i)), hi = std::min(nb, band.hi(i));
    // The band and one column past it.
    for (int j = lo; j <= hi + 1; ++j) {
      const double sij = (i <= na && j <= nb) ? double(s(i, j)) : 0.0;
      float dij = worst;
      int di = kResetDirection, dj = 0;
      for (int k = std::max(i - maxgap, 0); k <= i - 1; ++k)
        for (int h = std::max(j - maxgap, 0); h <= j - 1; ++h) {
          const double value = double(gap(i, j, k, h)) + double(dat(k, h)) + sij;
          if (better<kMax>(value, dij)) {
            dij = static_cast<float>(value);
            di = i - k;
            dj = j - h;
          }
        }
      if (opt.local && better<kMax>(opt.cutoff, dij)) {
        dij = 0.0f;
        di = kResetDirection;
      }
      dat(i, j) = dij;
      tat(ti, i, j) = di;
      tat(tj, i, j) = dj;
    }
  }

  End end;
  if (!opt.local) {
    // Every candidate is a cell of the virtual end row or column.
    end = {dat(na + 1, nb + 1), na + 1, nb + 1};
    for (int i = na; i >= 1; --i)
      if (better<kMax>(dat(i, nb + 1), end.score)) end = {dat(i, nb + 1), i, nb + 1};
    for (int j = nb; j >= 1; --j)
      if (better<kMax>(dat(na + 1, j), end.score)) end = {dat(na + 1, j), na + 1, j};
    return end;
  }
  end.score = e;
  bool found = false;
  for (int i = na + 1; i >= 1; --i)
    for (int j = nb + 1; j >= 1; --j) {
      if (tat(ti, i, j) == kResetDirection) continue;
      if (!found || better<kMax>(dat(i, j), end.score)) end = {dat(i, j), i, j};
      found = true;
    }
  if (!found || better<kMax>(opt.cutoff, end.score)) wrtmsg(251, "align10", {.R = {opt.cutoff}});
  return end;
}

}  // namespace

bool pntdp2(int na, int nb, const int* ti, const int* tj, int ie, int je, DpPath& path, bool local) {
  const size_t wt = size_t(nb) + 1;
  auto step = [&](const int* t, int i, int j) { return t[size_t(i - 1) * wt + size_t(j - 1)]; };
  // The trailing positions: after the end cell in local mode; otherwise (and
  // for a virtual end cell in local mode, which stands for the end after its
  // predecessor) after the last pair of the path.
  int taila = na, tailb = nb;
  if (ie >= 1 && je >= 1) {
    if (local && ie <= na && je <= nb) {
      taila = na - ie;
      tailb = nb - je;
    } else if (step(ti, ie, je) != kResetDirection) {
      taila = na + step(ti, ie, je) - ie;
      tailb = nb + step(tj, ie, je) - je;
    }
  }
  taila = std::clamp(taila, 0, na);
  tailb = std::clamp(tailb, 0, nb);

  PathBuilder out(path, "pntdp2");
  for (int i = na; i > na - taila; --i) out.append(i, 0);
  for (int j = nb; j > nb - tailb; --j) out.append(0, j);
  int i = na - taila, j = nb - tailb;
  while (out.ok() && i != 0 && j != 0 && step(ti, i, j) != kResetDirection) {
    const int di = step(ti, i, j), dj = step(tj, i, j);
    out.append(i, j);
    for (int m = 1; m < di; ++m) out.append(i - m, 0);
    for (int m = 1; m < dj; ++m) out.append(0, j - m);
    i -= di;
    j -= dj;
  }
  for (; i >= 1; --i) out.append(i, 0);
  for (; j >= 1; --j) out.append(0, j);
  return out.finish();
}

float align10(ScoreView s, int na, int nb, DpOptions& opt, float c, GapView gp, int maxgap, int ld,
              DpPath& path) {
  path.count = 0;
  path.complete = false;
  na = std::max(na, 0);
  nb = std::max(nb, 0);
  if (ld < std::max(na, nb) + 1) {
    // The gap-penalty matrix and the lists would be addressed beyond their size.
    wrtmsg(223, "align10", {.I = {std::max(na, nb) + 1, ld}, .S = {"MAXRES"}});
    return 0.0f;
  }
  opt.overhang = std::max(opt.overhang, 0);
  if (opt.local && opt.overhang > 0) wrtmsg(249, "align10");
  std::vector<float> d;
  std::vector<int> ti, tj;
  const End end = opt.sign > 0.0f ? fill<false>(s, na, nb, opt, c, gp, maxgap, d, ti, tj)
                                  : fill<true>(s, na, nb, opt, c, gp, maxgap, d, ti, tj);
  pntdp2(na, nb, ti.data(), tj.data(), end.ie, end.je, path, opt.local);
  return end.score;
}
