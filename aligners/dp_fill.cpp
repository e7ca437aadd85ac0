#include "aligners/dp_fill.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "aligners/dp_shared.h"
#include "aligners/search_kernel.h"
#include "foundation/messages.h"

namespace {

// One fill, as the lane kernels see it.
struct FillJob {
  int na = 0, nb = 0;
  const float* base = nullptr;       // position scores
  const std::int64_t* col = nullptr; // nb: where column j starts in base
  const int* rlo = nullptr;          // nb: first band row of each column
  const int* rhi = nullptr;          // nb: last band row of each column
  float up = 0, v = 0, cutoff = 0;   // a gap of length 1, the extension, the local cutoff
  float e = 0, outside = 0;          // the worst value; the value of a cell outside the band
  double dup = 0, dv = 0;
  const float* row0 = nullptr;       // D(0, j), j = 0..nb + lanes
  float* bd = nullptr;               // the column before the strip: D, rows 0..na + lanes + 1
  float* bq = nullptr;               // and its horizontal runs
  float* lastcol = nullptr;          // D(i, nb)
  float* lastrow = nullptr;          // D(na, j)
  const int* first = nullptr;        // per strip: the first and last step filled
  const int* last = nullptr;
  std::uint64_t* words = nullptr;    // the directions (none without traceback)
  const size_t* offset = nullptr;
  float best = 0;                    // local mode: the chosen end
  int bi = 0, bj = 0;
  bool found = false;
};

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define DPL_X86 1
#define DPL_NS dplanes16
#define DPL_W 16
#define DPL_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
#include "aligners/dp_fill_lanes.inc"
#undef DPL_NS
#undef DPL_W
#undef DPL_TARGET

#define DPL_NS dplanes8
#define DPL_W 8
#define DPL_TARGET __attribute__((target("avx2")))
#include "aligners/dp_fill_lanes.inc"
#undef DPL_NS
#undef DPL_W
#undef DPL_TARGET
#undef DPL_X86
#define TESSARIN_HAVE_X86_DP_LANES 1
#endif

#define DPL_NS dplanes_generic
#define DPL_W 4
#define DPL_TARGET
#include "aligners/dp_fill_lanes.inc"
#undef DPL_NS
#undef DPL_W
#undef DPL_TARGET

namespace {

template <bool kMax>
inline bool better(float x, float y) {
  return kMax ? x > y : x < y;
}

}  // namespace

DpEnd dp_fill(const DpColumns& s, int na, int nb, const DpOptions& opt, bool trace, DpWork& w,
                [[maybe_unused]] LaneSet lanes) {
  const bool kmax = !(opt.sign > 0.0f);
  const bool local = opt.local;
  const float e = static_cast<float>(kmax ? -kDpSentinel : kDpSentinel);
  const float outside = local ? 0.0f : e;
  const double du = opt.u, dv = opt.v;
  const int oh = opt.overhang;
  auto border = [&](int n) { return n <= oh ? 0.0f : static_cast<float>(du + dv * double(n - oh)); };

  // The instruction set of the search kernel's lanes. The gathers take 32-bit offsets: a larger matrix goes
  // to the generic lanes.
  int isa = 0;
#ifdef TESSARIN_HAVE_X86_DP_LANES
  isa = lane_width(lanes);
  if (isa > 4 && nb > 0 && s.col[nb - 1] + std::int64_t(na) + 16 > INT_MAX) isa = 0;
#endif
  if (isa != 16 && isa != 8) isa = 4;
  const int lw = isa;

  // The band: row i fills the columns jlo(i)..jhi(i); both grow with i, so
  // the rows of column j that the band holds are rlo(j)..rhi(j).
  const Band band = make_band(na, nb, opt.diagonal);
  w.rows.assign(2 * size_t(nb), 0);
  int* const rlo = w.rows.data();
  int* const rhi = rlo + nb;
  for (int j = 1, i = 1; j <= nb; ++j) {
    while (i <= na && std::min(nb, band.hi(i)) < j) ++i;
    rlo[j - 1] = i;
  }
  for (int j = nb, i = na; j >= 1; --j) {
    while (i >= 1 && std::max(1, band.lo(i)) > j) --i;
    rhi[j - 1] = i;
  }

  // The steps of each strip: from the first band row of its first column to
  // the last band row of its last column with a band, as its lane.
  const int strips = (nb + lw - 1) / lw;
  DpTrace& t = w.trace;
  t.w = lw;
  t.first.assign(size_t(strips), 1);
  t.last.assign(size_t(strips), 0);
  t.offset.assign(size_t(strips), 0);
  size_t words = 0;
  for (int q = 0; q < strips; ++q) {
    const int j0 = q * lw + 1;
    int send = 0;
    for (int k = 0; k < lw && j0 + k <= nb; ++k)
      if (rlo[j0 + k - 1] <= rhi[j0 + k - 1]) send = std::max(send, rhi[j0 + k - 1] + k);
    if (rlo[j0 - 1] <= na && send >= rlo[j0 - 1]) {
      t.first[size_t(q)] = rlo[j0 - 1];
      t.last[size_t(q)] = send;
    }
    t.offset[size_t(q)] = words;
    words += size_t(t.last[size_t(q)] - t.first[size_t(q)] + 1);
  }
  if (trace) t.words.resize(words);

  // Row 0, the column 0 as the column before the first strip, and the last
  // row and column where the band does not reach them.
  w.row0.resize(size_t(nb) + size_t(lw) + 1);
  w.row0[0] = 0.0f;
  for (int j = 1; j <= nb; ++j) w.row0[size_t(j)] = local ? 0.0f : border(j);
  std::fill(w.row0.begin() + nb + 1, w.row0.end(), outside);
  const size_t height = size_t(na) + size_t(lw) + 2;
  w.border.resize(2 * height);
  float* const bd = w.border.data();
  float* const bq = bd + height;
  bd[0] = 0.0f;
  for (int i = 1; i <= na; ++i) bd[i] = local ? 0.0f : (band.hi(i) <= 0 ? e : border(i));
  std::fill(bd + na + 1, bd + height, outside);
  std::fill(bq, bq + height, e);
  w.lastcol.resize(size_t(na) + 1);
  w.lastrow.resize(size_t(nb) + 1);
  w.lastcol[0] = w.row0[size_t(nb)];
  for (int i = 1; i <= na; ++i) w.lastcol[size_t(i)] = nb == 0 ? bd[i] : outside;
  for (int j = 1; j <= nb; ++j) w.lastrow[size_t(j)] = na == 0 ? w.row0[size_t(j)] : outside;

  const float up = static_cast<float>(du + dv);  // a gap of length 1
  FillJob job{.na = na, .nb = nb, .base = s.base, .col = s.col, .rlo = rlo, .rhi = rhi,
              .up = up, .v = opt.v, .cutoff = opt.cutoff, .e = e, .outside = outside,
              .dup = double(up), .dv = dv, .row0 = w.row0.data(), .bd = bd, .bq = bq,
              .lastcol = w.lastcol.data(), .lastrow = w.lastrow.data(),
              .first = t.first.data(), .last = t.last.data(),
              .words = trace ? t.words.data() : nullptr, .offset = t.offset.data()};
#ifdef TESSARIN_HAVE_X86_DP_LANES
  if (isa == 16) dplanes16::run(job, kmax, trace, local);
  else if (isa == 8) dplanes8::run(job, kmax, trace, local);
  else
#endif
    dplanes_generic::run(job, kmax, trace, local);

  DpEnd end;
  if (local) {
    // Every cell as good as the best, the last in the order of the rows.
    const bool bad = kmax ? better<true>(opt.cutoff, job.best) : better<false>(opt.cutoff, job.best);
    if (!job.found || bad) {
      wrtmsg(251, "distdp3", {.R = {opt.cutoff}});
      if (!job.found) return end;  // every position then stands opposite gaps
    }
    return {job.best, job.bi, job.bj};
  }
  // Global: the corner, or a free trailing gap of at most overhang positions.
  auto wins = [&](float x, float y) { return kmax ? better<true>(x, y) : better<false>(x, y); };
  auto at = [&](int r, int j) { return j == nb ? w.lastcol[size_t(r)] : w.lastrow[size_t(j)]; };
  end = {at(na, nb), na, nb};
  for (int r = na - 1; r >= std::max(na - oh, 1); --r)
    if (wins(at(r, nb), end.score)) end = {at(r, nb), r, nb};
  for (int j = nb - 1; j >= std::max(nb - oh, 1); --j)
    if (wins(at(na, j), end.score)) end = {at(na, j), na, j};
  return end;
}
