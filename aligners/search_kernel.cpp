#include "aligners/search_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

#include "aligners/dp_shared.h"
#include "aligners/search_threads.h"

namespace {

// The residue types of the chains are numbered 0..kCodes-1 (their codes);
// each row of the target has a profile of its score against every code.
constexpr int kCodes = 32;
// The path counts of a cell in one integer: pairs * kPairStep + identities.
constexpr int kPairStep = 32768;
constexpr int kMaxPairs = kPairStep - 1;
// The most columns the kernel fills at a time.
constexpr int kGroup = 4;

// One batch of chains, one per lane, and the work arrays of the fill.
struct LaneBatch {
  bool max = true, local = false, masked = false, counts = true;
  bool pairs = false;            // each lane has a target of its own
  const float* table = nullptr;  // pairs: kCodes x kCodes scores by code
  const int* rowcode = nullptr;  // pairs: na x W code of each lane's target residue
  int na = 0, maxnb = 0, oh = 0;
  const float* qp = nullptr;     // na rows of kCodes target scores
  const int* codea = nullptr;    // code of each target type, -1 when no chain has it or it is 0
  const int* colcode = nullptr;  // maxnb x W: code of residue j of each lane
  const int* nb = nullptr;       // W chain lengths
  const int* jlo = nullptr;      // na x W: first band column of each row (masked)
  const int* jhi = nullptr;      // na x W: last band column of each row (masked)
  const int* istart = nullptr;   // per column: first row some lane computes (masked)
  const int* iend = nullptr;     // per column: last row some lane computes (masked)
  const float* dcol0 = nullptr;  // na x W: column 0
  const float* row0 = nullptr;   // maxnb + 1: row 0
  float up = 0, v = 0, cutoff = 0, sentinel = 0, outside = 0;
  float* dcol = nullptr;         // na x W: the column being filled
  int* ncol = nullptr;
  float* q = nullptr;            // na x W: horizontal runs
  int* nq = nullptr;
  float* dprev = nullptr;        // na x W: the first column of a pair
  int* nprev = nullptr;
  float* lastrow = nullptr;      // (maxnb + 1) x W: row na of every column (global)
  int* lastrown = nullptr;
  float* lanecol = nullptr;      // W x na: last column of each lane (global, overhang)
  int* lanecoln = nullptr;
  float* best = nullptr;         // W: local end of each lane
  int* bestn = nullptr;
  int* besti = nullptr;
  int* bestj = nullptr;
  int* ambiguous = nullptr;
};

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LANES_NS lanes16
#define LANES_W 16
#define LANES_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
#include "aligners/search_lanes.inc"
#undef LANES_NS
#undef LANES_W
#undef LANES_TARGET

#define LANES_NS lanes8
#define LANES_W 8
#define LANES_TARGET __attribute__((target("avx2")))
#include "aligners/search_lanes.inc"
#undef LANES_NS
#undef LANES_W
#undef LANES_TARGET
#define TESSARIN_HAVE_X86_LANES 1
#endif

#ifdef TESSARIN_HAVE_X86_LANES
namespace {

// One batch of the integer lanes of local scores: W chains side by side in
// integers of type T (the scores, gap costs and values in units of
// 2^-bits).
template <class T, int W>
struct IntBatch {
  int na = 0, maxnb = 0;
  const T* qp = nullptr;                 // na rows of W target scores by code (kCodes used)
  const T* colcode = nullptr;            // (maxnb + 4) x W codes of the chains' residues
  const std::int16_t* nb = nullptr;      // W chain lengths (0: an empty lane)
  T up = 0, v = 0;                       // gap opening plus extension, extension
  T* dcol = nullptr;                     // na x W
  T* q = nullptr;                        // na x W
  T* best = nullptr;                     // W: the best value of each lane
  std::int16_t* lastcol = nullptr;       // W: the last column holding that value
  T* rowbest = nullptr;                  // na x W, or null: the best of each row
  std::int16_t* lastrow = nullptr;       // W: the last row holding the best value (with rowbest)
};

}  // namespace

// 32 chains side by side in 16-bit integer lanes.
#define WORDS_NS words32
#define WORDS_T std::int16_t
#define WORDS_W 32
#define WORDS_TARGET __attribute__((target("avx512f,avx512bw")))
#define WORDS_SET1 _mm512_set1_epi16
#define WORDS_ADDS _mm512_adds_epi16
#define WORDS_MAX _mm512_max_epi16
#define WORDS_MASK_MAX(src, m, a, b) _mm512_mask_max_epi16(src, __mmask32(m), a, b)
#define WORDS_GE_MASK(m, a, b) _mm512_mask_cmpge_epi16_mask(__mmask32(m), a, b)
#define WORDS_LOOKUP(code, row) _mm512_permutexvar_epi16(code, row)
#include "aligners/search_words.inc"

// 64 chains side by side in 8-bit integer lanes, for the processors that
// permute bytes: most chains of a scan stay below the largest 8-bit integer,
// and those that reach it go on to the 16-bit lanes. (The zero-masking form
// of the byte permutation: the plain one reads an undefined source.)
#define WORDS_NS bytes64
#define WORDS_T std::int8_t
#define WORDS_W 64
#define WORDS_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define WORDS_SET1 _mm512_set1_epi8
#define WORDS_ADDS _mm512_adds_epi8
#define WORDS_MAX _mm512_max_epi8
#define WORDS_MASK_MAX(src, m, a, b) _mm512_mask_max_epi8(src, __mmask64(m), a, b)
#define WORDS_GE_MASK(m, a, b) _mm512_mask_cmpge_epi8_mask(__mmask64(m), a, b)
#define WORDS_LOOKUP(code, row) _mm512_maskz_permutexvar_epi8(~__mmask64(0), code, row)
#include "aligners/search_words.inc"

#include "aligners/search_counts.inc"

#include "aligners/search_pairs.inc"
#endif

#define LANES_NS lanes4
#define LANES_W 4
#define LANES_TARGET
#include "aligners/search_lanes.inc"
#undef LANES_NS
#undef LANES_W
#undef LANES_TARGET

namespace {

LaneSet resolve(LaneSet set) {
#ifdef TESSARIN_HAVE_X86_LANES
  static const bool has512 = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512dq") &&
                             __builtin_cpu_supports("avx512vl");
  static const bool has2 = __builtin_cpu_supports("avx2");
  if (set == LaneSet::best) set = has512 ? LaneSet::avx512 : has2 ? LaneSet::avx2 : LaneSet::generic;
  if (set == LaneSet::avx512 && !has512) set = LaneSet::avx2;
  if (set == LaneSet::avx2 && !has2) set = LaneSet::generic;
  return set;
#else
  (void)set;
  return LaneSet::generic;
#endif
}

void run_batch(LaneSet set, const LaneBatch& b) {
#ifdef TESSARIN_HAVE_X86_LANES
  if (set == LaneSet::avx512) return lanes16::run(b);
  if (set == LaneSet::avx2) return lanes8::run(b);
#endif
  (void)set;
  lanes4::run(b);
}

// The number of binary fraction digits of x (x * 2^k is an integer), or -1
// when more than 20 are needed or x is not finite.
int fraction_bits(double x) {
  if (!std::isfinite(x)) return -1;
  for (int k = 0; k <= 20; ++k) {
    const double y = std::ldexp(x, k);
    if (y == std::nearbyint(y)) return k;
  }
  return -1;
}

// What the whole call shares: the target's profile and the limits within
// which single precision reproduces align5.
struct Target {
  int na = 0;
  std::vector<float> qp;    // na x kCodes
  std::vector<int> codea;   // na
  int bits = 0;             // binary fraction digits of every value
  double step = 0.0;        // largest score magnitude + |u| + |v|
  double cutoff = 0.0;
  bool usable = true;
};

// Border value of a leading gap of length k (align5's step 3).
float border(int k, const DpOptions& opt) {
  return k <= opt.overhang ? 0.0f
                           : static_cast<float>(double(opt.u) + double(opt.v) * double(k - opt.overhang));
}

// Work arrays of one batch, kept for the next.
struct BatchWork {
  std::vector<int> colcode, rowcode, nb, jlo, jhi, istart, iend, ncol, nq, nprev, lastrown, lanecoln;
  std::vector<int> bestn, besti, bestj, ambiguous;
  std::vector<float> dcol0, dcol, q, dprev, lastrow, lanecol, best;
};

template <class T>
void fit(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

}  // namespace

int lane_width(LaneSet set) {
  switch (resolve(set)) {
    case LaneSet::avx512: return 16;
    case LaneSet::avx2: return 8;
    default: return 4;
  }
}

namespace {

// The target(s) and chains of one call: one target for every chain, or
// (pairs) a target of its own for each chain, all of one length.
struct Problem {
  int na = 0;
  std::span<const ChainTypes> targets;
  std::span<const ChainTypes> chains;
  bool pairs = false;
};

#ifdef TESSARIN_HAVE_X86_LANES
// Where the best local value of each chain lies: the last column and (when
// asked) the last row holding it, by chain.
struct BestCells {
  bool rows = false;
  std::vector<int> col, row;
};

// The target's profile for the integer lanes: na rows of W scores by code
// (kCodes used) in units of 2^-bits.
template <class T, int W>
std::vector<T> int_profile(const Target& tg, int na) {
  const double scale = std::ldexp(1.0, tg.bits);
  std::vector<T> qp(size_t(na) * W, T(0));
  for (size_t i = 0; i < size_t(na); ++i)
    for (size_t c = 0; c < size_t(kCodes); ++c)
      qp[i * W + c] = static_cast<T>(std::lround(double(tg.qp[i * kCodes + c]) * scale));
  return qp;
}

// Writes the codes of the residues of ch to lane l of codes_by_column (W
// to a column).
template <class T, int W, class Encode>
void encode_lane(const Encode& encode, const ChainTypes& ch, T* codes_by_column, int l) {
  encode(ch, codes_by_column + l, size_t(W));
}

// The chains of `mine` whose flag is set, in their order.
std::vector<int> flagged(const std::vector<int>& mine, const std::vector<char>& flag) {
  std::vector<int> out;
  out.reserve(size_t(std::count_if(flag.begin(), flag.end(), [](char f) { return f != 0; })));
  for (size_t i = 0; i < mine.size(); ++i)
    if (flag[i]) out.push_back(mine[i]);
  return out;
}

// Runs one width of the integer lanes over the chains of `mine`, W at a
// time: the results of the chains whose values stayed below the limit go to
// out (and where their best value lies to cells); the others are given back
// in their order.
template <class T, int W, class Encode>
std::vector<int> run_int_lanes(void (*fill)(const IntBatch<T, W>&), int na, const Target& tg,
                               std::span<const ChainTypes> chains, const std::vector<int>& mine,
                               const DpOptions& opt, const Encode& encode,
                               std::span<ChainResult> out, BestCells& cells, int threads) {
  const double scale = std::ldexp(1.0, tg.bits);
  auto word = [&](double x) { return static_cast<T>(std::lround(x * scale)); };
  constexpr T kHigh = std::numeric_limits<T>::max();
  const std::vector<T> qp = int_profile<T, W>(tg, na);
  // The work arrays of each thread.
  struct Work {
    std::vector<T> dcol, q, colcode, rowbest;
    std::array<std::int16_t, W> nb{}, lastcol{}, lastrow{};
    std::array<T, W> best{};
  };
  const int nbatches = static_cast<int>((mine.size() + W - 1) / W);
  std::vector<Work> works(size_t(std::clamp(threads, 1, std::max(nbatches, 1))));
  std::vector<char> saturated(mine.size(), 0);
  for_each_batch(nbatches, threads, [&](int t, int batch) {
    Work& wk = works[size_t(t)];
    const size_t first = size_t(batch) * W;
    const int lanes = static_cast<int>(std::min(mine.size() - first, size_t(W)));
    int maxnb = 0;
    for (int l = 0; l < lanes; ++l) maxnb = std::max(maxnb, chains[size_t(mine[first + size_t(l)])].n);
    wk.dcol.resize(size_t(na) * W);
    wk.q.resize(size_t(na) * W);
    if (cells.rows) wk.rowbest.resize(size_t(na) * W);
    wk.colcode.assign((size_t(maxnb) + 4) * W, T(0));
    for (int l = 0; l < W; ++l) {
      wk.nb[size_t(l)] = 0;
      if (l >= lanes) continue;
      const ChainTypes& ch = chains[size_t(mine[first + size_t(l)])];
      wk.nb[size_t(l)] = static_cast<std::int16_t>(ch.n);
      encode_lane<T, W>(encode, ch, wk.colcode.data(), l);
    }
    IntBatch<T, W> b;
    b.na = na;
    b.qp = qp.data();
    b.up = word(double(opt.u) + double(opt.v));
    b.v = word(opt.v);
    b.dcol = wk.dcol.data();
    b.q = wk.q.data();
    b.best = wk.best.data();
    b.lastcol = wk.lastcol.data();
    b.rowbest = cells.rows ? wk.rowbest.data() : nullptr;
    b.lastrow = wk.lastrow.data();
    b.maxnb = maxnb;
    b.colcode = wk.colcode.data();
    b.nb = wk.nb.data();
    fill(b);
    for (int l = 0; l < lanes; ++l) {
      const int k = mine[first + size_t(l)];
      if (wk.best[size_t(l)] >= kHigh) {
        saturated[first + size_t(l)] = 1;
        continue;
      }
      // As the lanes of single precision: no end better than the cutoff
      // gives 0 and message 251.
      ChainResult r;
      r.score = static_cast<float>(double(wk.best[size_t(l)]) / scale);
      r.no_end = wk.best[size_t(l)] < 0;
      if (r.no_end) r.score = 0.0f;
      r.nid = r.pairs = -1;
      r.done = true;
      out[size_t(k)] = r;
      cells.col[size_t(k)] = wk.lastcol[size_t(l)];
      if (cells.rows) cells.row[size_t(k)] = wk.lastrow[size_t(l)];
    }
  });
  return flagged(mine, saturated);
}

// Runs the integer lanes over the chains of `order` whose band is the whole
// matrix: 8-bit lanes first where the processor has them and the scores are
// small, then 16-bit lanes for what those leave. Gives back the chains left
// (longest first): those with a band, those too long for 16-bit column
// numbers, and those whose value reached the 16-bit limit.
template <class Encode>
std::vector<int> run_words(int na, const Target& tg, std::span<const ChainTypes> chains,
                           const std::vector<int>& order, const DpOptions& opt, const Encode& encode,
                           std::span<ChainResult> out, BestCells& cells, int threads) {
  // Room for every chain on the lanes' side, where nearly all go.
  std::vector<int> mine, rest;
  mine.reserve(order.size());
  for (int k : order) {
    const int nb = chains[size_t(k)].n;
    const Band band = make_band(na, nb, opt.diagonal);
    if (nb > 32000 || band.lo(na) > 1 || band.hi(1) < nb) rest.push_back(k);
    else mine.push_back(k);
  }
  static const bool has_bytes = __builtin_cpu_supports("avx512vbmi");
  if (has_bytes && std::ldexp(tg.step, tg.bits) <= 48.0)
    mine = run_int_lanes<std::int8_t, 64>(bytes64::fill, na, tg, chains, mine, opt, encode, out, cells, threads);
  const std::vector<int> left =
      run_int_lanes<std::int16_t, 32>(words32::fill, na, tg, chains, mine, opt, encode, out, cells, threads);
  rest.insert(rest.end(), left.begin(), left.end());
  std::stable_sort(rest.begin(), rest.end(),
                   [&](int a, int b) { return chains[size_t(a)].n > chains[size_t(b)].n; });
  return rest;
}

// Counts the chains of `mine` in the 16-bit lanes, 32 at a time, over their
// first cut[k].n columns and rows[k] rows, where their best value
// best[k] (in units of 2^-bits) lies last: the results of the chains whose
// end was met go to out; the others are given back in their order.
template <class Encode>
std::vector<int> run_counts(int na, const Target& tg, std::span<const ChainTypes> cut,
                            const std::vector<int>& rows, const std::vector<float>& best,
                            const std::vector<int>& mine, const DpOptions& opt, const Encode& encode,
                            std::span<ChainResult> out, int threads) {
  constexpr int W = counts32::W;
  const double scale = std::ldexp(1.0, tg.bits);
  auto word = [&](double x) { return static_cast<std::int16_t>(std::lround(x * scale)); };
  const std::vector<std::int16_t> qp = int_profile<std::int16_t, W>(tg, na);
  struct Work {
    std::vector<std::int16_t> dcol, q, ncol, pcol, nq, pq, colcode;
    std::array<std::int16_t, W> nb{}, nr{}, best{}, nid{}, pairs{};
  };
  const int nbatches = static_cast<int>((mine.size() + W - 1) / W);
  std::vector<Work> works(size_t(std::clamp(threads, 1, std::max(nbatches, 1))));
  std::vector<char> missed(mine.size(), 0);
  for_each_batch(nbatches, threads, [&](int t, int batch) {
    Work& wk = works[size_t(t)];
    const size_t first = size_t(batch) * W;
    const int lanes = static_cast<int>(std::min(mine.size() - first, size_t(W)));
    int maxnb = 0, nrows = 0;
    bool packed = true;
    for (int l = 0; l < lanes; ++l) {
      const int k = mine[first + size_t(l)];
      maxnb = std::max(maxnb, cut[size_t(k)].n);
      nrows = std::max(nrows, rows[size_t(k)]);
      packed = packed && std::min(cut[size_t(k)].n, rows[size_t(k)]) <= counts32::kPackedMax;
    }
    for (auto* v : {&wk.dcol, &wk.q, &wk.ncol, &wk.nq}) fit(*v, size_t(nrows) * W);
    if (!packed)
      for (auto* v : {&wk.pcol, &wk.pq}) fit(*v, size_t(nrows) * W);
    wk.colcode.assign((size_t(maxnb) + counts32::kColumns) * W, 0);
    for (int l = 0; l < W; ++l) {
      wk.nb[size_t(l)] = wk.nr[size_t(l)] = wk.best[size_t(l)] = 0;
      if (l >= lanes) continue;
      const int k = mine[first + size_t(l)];
      const ChainTypes& ch = cut[size_t(k)];
      wk.nb[size_t(l)] = static_cast<std::int16_t>(ch.n);
      wk.nr[size_t(l)] = static_cast<std::int16_t>(rows[size_t(k)]);
      wk.best[size_t(l)] = word(best[size_t(k)]);
      encode_lane<std::int16_t, W>(encode, ch, wk.colcode.data(), l);
    }
    counts32::CountBatch b;
    b.packed = packed;
    b.na = nrows;
    b.maxnb = maxnb;
    b.qp = qp.data();
    b.codea = tg.codea.data();
    b.colcode = wk.colcode.data();
    b.nb = wk.nb.data();
    b.nr = wk.nr.data();
    b.best = wk.best.data();
    b.up = word(double(opt.u) + double(opt.v));
    b.v = word(opt.v);
    b.dcol = wk.dcol.data();
    b.q = wk.q.data();
    b.ncol = wk.ncol.data();
    b.pcol = wk.pcol.data();
    b.nq = wk.nq.data();
    b.pq = wk.pq.data();
    b.nid = wk.nid.data();
    b.pairs = wk.pairs.data();
    counts32::fill(b);
    for (int l = 0; l < lanes; ++l) {
      const int k = mine[first + size_t(l)];
      if (!((b.found >> l) & 1u)) {
        missed[first + size_t(l)] = 1;
        continue;
      }
      ChainResult r;
      r.score = best[size_t(k)];
      r.nid = wk.nid[size_t(l)];
      r.pairs = wk.pairs[size_t(l)];
      r.done = true;
      out[size_t(k)] = r;
    }
  });
  return flagged(mine, missed);
}

// Runs the 8-bit pair lanes over the pairs of `order` (local scores over
// the whole matrix with a zero cutoff; table: the scores by code, kCodes x
// kCodes, of `ncodes` codes, at most pairs64::kMaxTables * 4), 64 pairs at a
// time, those of the longest chains first, and gives back the pairs it
// leaves, in their order: those with a band and those whose value reached
// the 8-bit limit.
template <class Encode>
std::vector<int> run_pairs(const Problem& pb, const Target& tg, const std::vector<float>& table,
                           int ncodes, const std::vector<int>& order, const DpOptions& opt,
                           const Encode& encode, std::span<ChainResult> out, int threads) {
  using pairs64::W;
  const int na = pb.na;
  const double scale = std::ldexp(1.0, tg.bits);
  auto byte = [&](double x) { return static_cast<std::int8_t>(std::lround(x * scale)); };
  const int ntables = (ncodes + pairs64::kTableCodes - 1) / pairs64::kTableCodes;
  // Table g, entry (b & 3) * 32 + a: the score of target code a against
  // chain code 4 g + (b & 3).
  std::vector<std::int8_t> tab(size_t(std::max(ntables, 1)) * 128, 0);
  for (int g = 0; g < ntables; ++g)
    for (int c = 0; c < pairs64::kTableCodes; ++c) {
      const int b = g * pairs64::kTableCodes + c;
      if (b >= ncodes) break;
      for (int a = 0; a < ncodes; ++a)
        tab[size_t(g) * 128 + size_t(c) * kCodes + size_t(a)] = byte(table[size_t(a) * kCodes + size_t(b)]);
    }
  std::vector<int> mine, rest;
  mine.reserve(order.size());
  for (int k : order) {
    const Band band = make_band(na, pb.chains[size_t(k)].n, opt.diagonal);
    if (band.lo(na) > 1 || band.hi(1) < pb.chains[size_t(k)].n) rest.push_back(k);
    else mine.push_back(k);
  }
  // `order` holds the longest chains first: a batch holds chains of nearly
  // equal length.
  struct Work {
    std::vector<std::uint8_t> rowcode, colidx;
    std::vector<std::uint64_t> colmask;
    std::vector<std::int8_t> dcol, q;
    std::vector<int> codes;
    alignas(64) std::int8_t best[W];
  };
  const int nbatches = static_cast<int>((mine.size() + W - 1) / W);
  std::vector<Work> works(size_t(std::clamp(threads, 1, std::max(nbatches, 1))));
  std::vector<char> left(mine.size(), 0);
  const size_t nmasks = size_t(ntables) + 1;
  for_each_batch(nbatches, threads, [&](int t, int batch) {
    Work& wk = works[size_t(t)];
    const size_t first = size_t(batch) * W;
    const int lanes = static_cast<int>(std::min(mine.size() - first, size_t(W)));
    int maxnb = 0;
    for (int l = 0; l < lanes; ++l) maxnb = std::max(maxnb, pb.chains[size_t(mine[first + size_t(l)])].n);
    wk.rowcode.assign(size_t(na) * W, 0);
    wk.colidx.assign(size_t(maxnb) * W, 0);
    // Past its chain's end (and in an empty lane) a lane reads code 0 of
    // table 0; its cells there are never taken.
    wk.colmask.assign(size_t(maxnb) * nmasks, 0);
    for (size_t j = 0; j < size_t(maxnb); ++j) wk.colmask[j * nmasks] = ~std::uint64_t(0);
    for (int l = 0; l < lanes; ++l) {
      const int k = mine[first + size_t(l)];
      const std::uint64_t bit = std::uint64_t(1) << l;
      wk.codes.resize(size_t(na));
      encode(pb.targets[size_t(k)], wk.codes.data(), 1);
      for (int i = 0; i < na; ++i) wk.rowcode[size_t(i) * W + size_t(l)] = std::uint8_t(wk.codes[size_t(i)]);
      const ChainTypes& ch = pb.chains[size_t(k)];
      wk.codes.resize(size_t(ch.n));
      encode(ch, wk.codes.data(), 1);
      for (int j = 0; j < ch.n; ++j) {
        const int c = wk.codes[size_t(j)];
        wk.colidx[size_t(j) * W + size_t(l)] = std::uint8_t((c % pairs64::kTableCodes) * kCodes);
        std::uint64_t* m = wk.colmask.data() + size_t(j) * nmasks;
        m[0] &= ~bit;
        m[c / pairs64::kTableCodes] |= bit;
        m[ntables] |= bit;
      }
    }
    wk.dcol.resize(size_t(na) * W);
    wk.q.resize(size_t(na) * W);
    pairs64::fill({.na = na, .maxnb = maxnb, .tables = ntables, .tab = tab.data(),
                   .rowcode = wk.rowcode.data(), .colidx = wk.colidx.data(), .colmask = wk.colmask.data(),
                   .up = byte(double(opt.u) + double(opt.v)), .v = byte(opt.v), .dcol = wk.dcol.data(),
                   .q = wk.q.data(), .best = wk.best});
    for (int l = 0; l < lanes; ++l) {
      const int k = mine[first + size_t(l)];
      const int best = wk.best[l];
      if (best >= pairs64::kHigh) {
        left[first + size_t(l)] = 1;
        continue;
      }
      // As the other lanes: no end better than the cutoff gives 0 and
      // message 251.
      ChainResult r;
      r.no_end = best < 0;
      r.score = r.no_end ? 0.0f : static_cast<float>(double(best) / scale);
      r.nid = r.pairs = -1;
      r.done = true;
      out[size_t(k)] = r;
    }
  });
  for (size_t i = 0; i < mine.size(); ++i)
    if (left[i]) rest.push_back(mine[i]);
  return rest;
}
#endif

// The byte values the chains hold (the bytes themselves, not their types),
// found on up to `threads` threads.
std::array<bool, 256> bytes_held(std::span<const ChainTypes> chains, int threads) {
  constexpr size_t kPerBatch = 512;
  const int nbatches = static_cast<int>((chains.size() + kPerBatch - 1) / kPerBatch);
  std::vector<std::array<bool, 256>> seen(size_t(std::clamp(threads, 1, std::max(nbatches, 1))),
                                          std::array<bool, 256>{});
  for_each_batch(nbatches, threads, [&](int t, int batch) {
    std::array<bool, 256>& mine = seen[size_t(t)];
    const size_t end = std::min(chains.size(), size_t(batch + 1) * kPerBatch);
    for (size_t k = size_t(batch) * kPerBatch; k < end; ++k)
      for (int j = 0; j < chains[k].n; ++j) mine[chains[k].bytes[j]] = true;
  });
  std::array<bool, 256> held{};
  for (const std::array<bool, 256>& s : seen)
    for (size_t c = 0; c < 256; ++c) held[c] = held[c] || s[c];
  return held;
}

void run_lanes(const Problem& pb, const float* m, int ldm, const DpOptions& opt,
               std::span<ChainResult> out, bool counts, LaneSet set, int threads) {
  set = resolve(set);
  const int w = lane_width(set);
  const std::span<const ChainTypes> chains = pb.chains;
  const int nchains = static_cast<int>(std::min(chains.size(), out.size()));
  for (int k = 0; k < nchains; ++k) out[size_t(k)] = ChainResult{};
  const int na = pb.na;
  if (na < 1 || nchains < 1 || opt.overhang < 0) return;
  const bool kmax = !(opt.sign > 0.0f);

  // Codes of the residue types (at most kCodes distinct types), one byte per
  // residue, chain after chain (and target after target).
  std::vector<int> types;  // type of each code
  std::vector<int> code_of(size_t(std::max(ldm, 0)) + 1, -1);  // types 0..ldm
  bool too_many = false;
  auto code_for = [&](int t) {
    int c = (t >= 0 && t <= ldm) ? code_of[size_t(t)] : -1;
    if (c >= 0) return c;
    c = int(std::find(types.begin(), types.end(), t) - types.begin());
    if (c == int(types.size())) {
      if (c == kCodes) {
        too_many = true;
        return 0;
      }
      types.push_back(t);
    }
    if (t >= 0 && t <= ldm) code_of[size_t(t)] = c;
    return c;
  };
  // Chains held as bytes: the code of each byte value, kept for one table
  // of types at a time (the callers have one).
  std::array<int, 256> byte_code{};
  const unsigned char* byte_table = nullptr;
  bool byte_codes = false;
  // Writes the codes of a chain's residues to dst, dst + stride, ...
  auto encode = [&](const ChainTypes& ch, int* dst, size_t stride) {
    if (ch.types) {
      for (int j = 0; j < ch.n; ++j) dst[size_t(j) * stride] = code_for(ch.types[j]);
      return;
    }
    if (!byte_codes || byte_table != ch.type_of) {
      byte_code.fill(-1);
      byte_table = ch.type_of;
      byte_codes = true;
    }
    for (int j = 0; j < ch.n; ++j) {
      int& c = byte_code[ch.bytes[j]];
      if (c < 0) c = code_for(ch.type(j));
      dst[size_t(j) * stride] = c;
    }
  };
  // Every type met, in a first pass over the residues; the batches then
  // find each residue's code again.
  {
    std::vector<int> scratch;
    auto meet = [&](const ChainTypes& ch) {
      scratch.resize(size_t(std::max(ch.n, 0)));
      encode(ch, scratch.data(), 1);
    };
    // Chains all held as bytes of one table (a database scan): the byte
    // values they hold are found on the threads first, and the pass stops
    // at the chain that gives the last of them its code; the codes are those
    // of the whole pass.
    const bool one_table = !pb.pairs && std::all_of(chains.begin(), chains.begin() + nchains, [&](const ChainTypes& ch) {
      return !ch.types && ch.type_of == chains[0].type_of;
    });
    const std::array<bool, 256> held = one_table ? bytes_held(chains.first(size_t(nchains)), threads)
                                                 : std::array<bool, 256>{};
    for (size_t k = 0; k < size_t(nchains) && !too_many; ++k) {
      meet(chains[k]);
      if (one_table && byte_codes &&
          std::none_of(byte_code.begin(), byte_code.end(),
                       [&](const int& c) { return c < 0 && held[size_t(&c - byte_code.data())]; }))
        break;
    }
    if (pb.pairs)
      for (size_t k = 0; k < size_t(nchains) && !too_many; ++k) meet(pb.targets[k]);
  }
  if (too_many) return;  // every chain goes to align5
  // The batches find the codes again without changing the tables (they may
  // run on several threads at once).
  auto code_of_type = [&](int t) {
    if (t >= 0 && t <= ldm) return code_of[size_t(t)];
    return int(std::find(types.begin(), types.end(), t) - types.begin());
  };
  // (dst of any integer type: the codes are below kCodes.)
  auto encode_ro = [&](const ChainTypes& ch, auto* dst, size_t stride) {
    using D = std::remove_pointer_t<decltype(dst)>;
    const bool cached = !ch.types && byte_codes && byte_table == ch.type_of;
    for (int j = 0; j < ch.n; ++j) {
      const int c = cached ? byte_code[ch.bytes[j]] : -1;
      dst[size_t(j) * stride] = static_cast<D>(c >= 0 ? c : code_of_type(ch.type(j)));
    }
  };

  // The scores: the target's profile row by row, or (pairs) a table of every
  // pair of codes; and the limits within which single precision gives
  // align5's values.
  Target tg;
  tg.na = na;
  auto score = [&](int a, int b) {
    return (a >= 1 && a <= ldm && b >= 1 && b <= ldm) ? m[size_t(a - 1) + size_t(b - 1) * size_t(ldm)]
                                                      : 0.0f;
  };
  double maxabs = 0.0;
  auto take = [&](float s) {
    maxabs = std::max(maxabs, double(std::fabs(s)));
    const int k = fraction_bits(s);
    if (k < 0) tg.usable = false;
    tg.bits = std::max(tg.bits, k);
  };
  std::vector<float> table;
  if (pb.pairs) {
    table.assign(size_t(kCodes) * kCodes, 0.0f);
    for (size_t a = 0; a < types.size(); ++a)
      for (size_t c = 0; c < types.size(); ++c) {
        const float s = score(types[a], types[c]);
        table[a * kCodes + c] = s;
        take(s);
      }
  } else {
    const ChainTypes& target = pb.targets[0];
    tg.qp.assign(size_t(na) * kCodes, 0.0f);
    tg.codea.assign(size_t(na), -1);
    for (int i = 0; i < na; ++i) {
      const int a = target.type(i);
      for (size_t c = 0; c < types.size(); ++c) {
        const float s = score(a, types[c]);
        tg.qp[size_t(i) * kCodes + c] = s;
        take(s);
        // A residue of no type (0) is identical to none.
        if (types[c] == a && a != 0) tg.codea[size_t(i)] = int(c);
      }
    }
  }
  const float up = static_cast<float>(double(opt.u) + double(opt.v));
  for (double x : {double(opt.u), double(opt.v), double(up), double(opt.cutoff)}) {
    const int k = fraction_bits(x);
    if (k < 0) tg.usable = false;
    tg.bits = std::max(tg.bits, k);
  }
  if (!tg.usable) return;
  tg.step = maxabs + std::fabs(double(opt.u)) + std::fabs(double(opt.v));
  tg.cutoff = std::fabs(double(opt.cutoff));
  // Path values bounded by this many units of 2^-bits are exact in single
  // precision and stay far from the sentinel 1e7.
  const double limit = std::ldexp(1.0, 22 - tg.bits);
  auto bound = [&](int nb) { return double(na + nb + 2) * tg.step + tg.cutoff; };

  // Chains the lanes take, longest first, so that a batch holds chains of
  // nearly equal length.
  std::vector<int> order;
  order.reserve(size_t(std::max(nchains, 0)));
  for (int k = 0; k < nchains; ++k) {
    const int nb = chains[size_t(k)].n;
    if (nb < 1 || (counts && std::min(na, nb) > kMaxPairs) || bound(nb) > limit) continue;
    if (pb.pairs && pb.targets[size_t(k)].n != na) continue;
    order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return chains[size_t(a)].n > chains[size_t(b)].n; });
  // The chains as the lanes below see them.
  std::span<const ChainTypes> lane_chains = chains;
  std::vector<ChainTypes> cut;
  std::vector<float> cut_score;
  std::vector<int> rows;  // rows each chain needs (counted searches)
#ifdef TESSARIN_HAVE_X86_LANES
  // The shuffled pairs of a search's scan: the 8-bit pair lanes first.
  static const bool has_bytes = __builtin_cpu_supports("avx512vbmi");
  if (set == LaneSet::avx512 && has_bytes && pb.pairs && opt.local && opt.cutoff == 0.0f && kmax &&
      std::ldexp(tg.step, tg.bits) <= 48.0 &&
      types.size() <= size_t(pairs64::kMaxTables * pairs64::kTableCodes))
    order = run_pairs(pb, tg, table, static_cast<int>(types.size()), order, opt, encode_ro, out, threads);
  // Local scores over the whole matrix with a zero cutoff (a search's scan):
  // the 16-bit lanes first; what they cannot vouch for goes on below.
  if (set == LaneSet::avx512 && !pb.pairs && opt.local && opt.cutoff == 0.0f && kmax &&
      std::ldexp(tg.step, tg.bits) <= 4096.0) {
    BestCells cells;
    cells.rows = counts && na <= 32000;  // rows numbered in 16 bits
    cells.col.assign(size_t(nchains), 0);
    cells.row.assign(size_t(nchains), 0);
    order = run_words(na, tg, chains, order, opt, encode_ro, out, cells, threads);
    if (counts) {
      // The counts of a local alignment are those of its end, the last cell
      // holding the best value in the row-by-row order; every such cell lies
      // in the rows and columns up to the last ones holding that value, and
      // the values there do not depend on the rows and columns after. So a
      // chain whose best value is above 0 is counted over those alone (the
      // first residues of both), and must come out with the same best value.
      cut.assign(chains.begin(), chains.end());
      cut_score.assign(size_t(nchains), -1.0f);
      rows.assign(size_t(nchains), na);
      for (int k = 0; k < nchains; ++k) {
        if (!out[size_t(k)].done) continue;
        const float score = out[size_t(k)].score;
        out[size_t(k)] = ChainResult{};
        order.push_back(k);
        const int nb = cells.col[size_t(k)], nr = cells.rows ? cells.row[size_t(k)] : na;
        const Band band = make_band(na, nb, opt.diagonal);
        if (!(score > 0.0f) || nb < 1 || nr < 1 || band.lo(na) > 1 || band.hi(1) < nb) continue;
        cut[size_t(k)].n = nb;
        rows[size_t(k)] = nr;
        cut_score[size_t(k)] = score;
      }
      lane_chains = cut;
      // Batches of chains of nearly equal rows, then columns: the rows in
      // eight bands of the target's length, each band longest first.
      auto band_of = [&](int k) { return (rows[size_t(k)] * 8 - 1) / std::max(na, 1); };
      auto by_size = [&](int a, int b) {
        if (band_of(a) != band_of(b)) return band_of(a) > band_of(b);
        return cut[size_t(a)].n > cut[size_t(b)].n;
      };
      std::stable_sort(order.begin(), order.end(), by_size);
      if (cells.rows) {
        // The chains with an end are counted in the 16-bit lanes; those
        // whose end they miss go on below with the rest.
        std::vector<int> mine, rest;
        mine.reserve(order.size());
        for (int k : order) (cut_score[size_t(k)] > 0.0f ? mine : rest).push_back(k);
        // Those whose counts pack in one integer first.
        std::stable_partition(mine.begin(), mine.end(), [&](int k) {
          return std::min(cut[size_t(k)].n, rows[size_t(k)]) <= counts32::kPackedMax;
        });
        const std::vector<int> missed = run_counts(na, tg, cut, rows, cut_score, mine, opt, encode_ro, out, threads);
        rest.insert(rest.end(), missed.begin(), missed.end());
        std::stable_sort(rest.begin(), rest.end(), by_size);
        order = std::move(rest);
      }
    }
  }
#endif

  const float sentinel = static_cast<float>(kmax ? -kDpSentinel : kDpSentinel);
  const float outside = opt.local ? 0.0f : sentinel;
  // Row 0 and column 0 outside the band: the leading-gap costs (0 in local
  // mode), one beyond the longest chain for the second column of a pair.
  int longest = 0;
  for (int k : order) longest = std::max(longest, lane_chains[size_t(k)].n);
  std::vector<float> borders(size_t(std::max(na, longest)) + 1 + kGroup, 0.0f);
  if (!opt.local)
    for (size_t k = 1; k < borders.size(); ++k) borders[k] = border(int(k), opt);
  const int nbatches = static_cast<int>((order.size() + size_t(w) - 1) / size_t(w));
  std::vector<BatchWork> works(size_t(std::clamp(threads, 1, std::max(nbatches, 1))));
  for_each_batch(nbatches, threads, [&](int t, int batch) {
    BatchWork& wk = works[size_t(t)];
    const size_t first = size_t(batch) * size_t(w);
    const int lanes = static_cast<int>(std::min(order.size() - first, size_t(w)));
    // The longest chain of the batch, and the rows its lanes need.
    int maxnb = 0, nrows = rows.empty() ? na : 0;
    for (int l = 0; l < lanes; ++l) {
      const int k = order[first + size_t(l)];
      maxnb = std::max(maxnb, lane_chains[size_t(k)].n);
      if (!rows.empty()) nrows = std::max(nrows, rows[size_t(k)]);
    }
    fit(wk.nb, size_t(w));
    for (int l = 0; l < w; ++l) wk.nb[size_t(l)] = l < lanes ? lane_chains[size_t(order[first + size_t(l)])].n : 0;

    // Residue codes, lane by lane; the lanes past their chain's end hold
    // code 0, whose cells are never read for that lane.
    fit(wk.colcode, (size_t(maxnb) + kGroup) * size_t(w));
    std::fill(wk.colcode.begin(), wk.colcode.begin() + (ptrdiff_t(maxnb) + kGroup) * w, 0);
    for (int l = 0; l < lanes; ++l) {
      encode_ro(lane_chains[size_t(order[first + size_t(l)])], wk.colcode.data() + l, size_t(w));
    }

    if (pb.pairs) {
      fit(wk.rowcode, size_t(na) * size_t(w));
      std::fill(wk.rowcode.begin(), wk.rowcode.begin() + ptrdiff_t(na) * w, 0);
      for (int l = 0; l < lanes; ++l) {
        encode_ro(pb.targets[size_t(order[first + size_t(l)])], wk.rowcode.data() + l, size_t(w));
      }
    }

    // The band of each lane; a batch whose every band covers the whole
    // matrix needs no masks.
    bool masked = false;
    std::vector<Band> bands(static_cast<size_t>(w));
    for (int l = 0; l < w; ++l) {
      const int nb = wk.nb[size_t(l)];
      bands[size_t(l)] = make_band(na, nb, opt.diagonal);
      if (l < lanes && (bands[size_t(l)].lo(na) > 1 || bands[size_t(l)].hi(1) < nb)) masked = true;
    }
    if (lanes < w) masked = true;  // empty lanes have no band
    // Column 0 holds the leading-gap costs of A, or the sentinel in a row
    // whose band ends before column 1.
    fit(wk.dcol0, size_t(na) * size_t(w));
    for (int i = 1; i <= na; ++i)
      for (int l = 0; l < w; ++l)
        wk.dcol0[size_t(i - 1) * size_t(w) + size_t(l)] =
            opt.local ? 0.0f : (masked && bands[size_t(l)].hi(i) <= 0 ? sentinel : borders[size_t(i)]);
    if (masked) {
      fit(wk.jlo, size_t(na) * size_t(w));
      fit(wk.jhi, size_t(na) * size_t(w));
      fit(wk.istart, size_t(maxnb));
      fit(wk.iend, size_t(maxnb));
      // Per row, the first and last band column over the lanes; both grow
      // with the row, so the rows some lane computes in a column form one
      // range that moves down as the columns go on.
      std::vector<int> lo_all(size_t(na) + 1), hi_all(size_t(na) + 1);
      for (int i = 1; i <= na; ++i) {
        int lo = maxnb + 1, hi = 0;
        for (int l = 0; l < w; ++l) {
          const int nb = wk.nb[size_t(l)];
          const int a = std::max(1, bands[size_t(l)].lo(i)), z = std::min(nb, bands[size_t(l)].hi(i));
          wk.jlo[size_t(i - 1) * size_t(w) + size_t(l)] = a;
          wk.jhi[size_t(i - 1) * size_t(w) + size_t(l)] = z;
          if (l < lanes) {
            lo = std::min(lo, a);
            hi = std::max(hi, z);
          }
        }
        lo_all[size_t(i)] = lo;
        hi_all[size_t(i)] = hi;
      }
      int s = 1, e = 0;
      for (int j = 1; j <= maxnb; ++j) {
        while (s <= na && hi_all[size_t(s)] < j) ++s;
        while (e < na && lo_all[size_t(e + 1)] <= j) ++e;
        wk.istart[size_t(j - 1)] = s;
        wk.iend[size_t(j - 1)] = e;
      }
    }

    fit(wk.dcol, size_t(na) * size_t(w));
    fit(wk.ncol, size_t(na) * size_t(w));
    fit(wk.q, size_t(na) * size_t(w));
    fit(wk.nq, size_t(na) * size_t(w));
    fit(wk.nprev, size_t(na) * size_t(w));
    fit(wk.lastrow, (size_t(maxnb) + 1) * size_t(w));
    fit(wk.lastrown, (size_t(maxnb) + 1) * size_t(w));
    if (counts || opt.overhang > 0) fit(wk.dprev, size_t(na) * size_t(w));
    if (!opt.local && opt.overhang > 0) {
      fit(wk.lanecol, size_t(na) * size_t(w));
      fit(wk.lanecoln, size_t(na) * size_t(w));
    }
    const float worst = kmax ? -INFINITY : INFINITY;
    wk.best.assign(size_t(w), worst);
    wk.bestn.assign(size_t(w), 0);
    wk.besti.assign(size_t(w), 0);
    wk.bestj.assign(size_t(w), 0);
    wk.ambiguous.assign(size_t(w), 0);
#ifdef TESSARIN_HAVE_X86_LANES
    // A chain whose best local value is known starts its end search at that
    // value: only the columns holding it are searched for the end (those
    // with lower values would all be passed over by it).
    if (!cut_score.empty())
      for (int l = 0; l < lanes; ++l) {
        const float known = cut_score[size_t(order[first + size_t(l)])];
        if (known > 0.0f) wk.best[size_t(l)] = known;
      }
#endif

    LaneBatch b;
    b.max = kmax;
    b.local = opt.local;
    b.masked = masked;
    b.counts = counts && !pb.pairs;
    b.pairs = pb.pairs;
    b.table = table.data();
    b.rowcode = wk.rowcode.data();
    b.na = nrows;
    b.maxnb = maxnb;
    b.oh = opt.overhang;
    b.qp = tg.qp.data();
    b.codea = tg.codea.data();
    b.colcode = wk.colcode.data();
    b.nb = wk.nb.data();
    b.jlo = wk.jlo.data();
    b.jhi = wk.jhi.data();
    b.istart = wk.istart.data();
    b.iend = wk.iend.data();
    b.dcol0 = wk.dcol0.data();
    b.row0 = borders.data();
    b.up = up;
    b.v = opt.v;
    b.cutoff = opt.cutoff;
    b.sentinel = sentinel;
    b.outside = outside;
    b.dcol = wk.dcol.data();
    b.ncol = wk.ncol.data();
    b.q = wk.q.data();
    b.nq = wk.nq.data();
    b.dprev = wk.dprev.data();
    b.nprev = wk.nprev.data();
    b.lastrow = wk.lastrow.data();
    b.lastrown = wk.lastrown.data();
    b.lanecol = wk.lanecol.data();
    b.lanecoln = wk.lanecoln.data();
    b.best = wk.best.data();
    b.bestn = wk.bestn.data();
    b.besti = wk.besti.data();
    b.bestj = wk.bestj.data();
    b.ambiguous = wk.ambiguous.data();
    run_batch(set, b);

    for (int l = 0; l < lanes; ++l) {
      const int k = order[first + size_t(l)];
      const int nb = wk.nb[size_t(l)];
      ChainResult r;
      float value;
      int counts_packed;
      if (opt.local && !counts) {
        // The best value over the cells before their reset: a candidate
        // when not worse than the cutoff (a 0 may come from outside the band).
        value = wk.best[size_t(l)];
        const bool worse = kmax ? opt.cutoff > value : opt.cutoff < value;
        if (masked && value == 0.0f) continue;
        r.no_end = worse;
        if (worse) value = 0.0f;
        counts_packed = 0;
      } else if (opt.local) {
        // A column whose best was a candidate of value 0 leaves the end
        // unknown unless a better one came later.
        const bool beyond_zero = kmax ? wk.best[size_t(l)] > 0.0f : wk.best[size_t(l)] < 0.0f;
        if (wk.ambiguous[size_t(l)] && !beyond_zero) continue;
        // A known best value whose cell the search did not meet: left to
        // the caller (the values would have to differ from the scan's).
        if (wk.best[size_t(l)] != worst && wk.besti[size_t(l)] == 0) continue;
        const bool found = wk.best[size_t(l)] != worst;
        value = found ? wk.best[size_t(l)] : 0.0f;
        counts_packed = found ? wk.bestn[size_t(l)] : 0;
        const bool worse = kmax ? opt.cutoff > value : opt.cutoff < value;
        r.no_end = !found || worse;
      } else {
        // The corner, then free trailing gaps of A, then of B, each taken
        // only when strictly better (align5's step 7).
        auto better = [&](float x, float y) { return kmax ? x > y : x < y; };
        value = wk.lastrow[size_t(nb) * size_t(w) + size_t(l)];
        counts_packed = wk.lastrown[size_t(nb) * size_t(w) + size_t(l)];
        for (int i = na - 1; i >= std::max(na - opt.overhang, 1); --i) {
          const float x = wk.lanecol[size_t(l) * size_t(na) + size_t(i - 1)];
          if (better(x, value)) {
            value = x;
            counts_packed = wk.lanecoln[size_t(l) * size_t(na) + size_t(i - 1)];
          }
        }
        for (int j = nb - 1; j >= std::max(nb - opt.overhang, 1); --j) {
          const float x = wk.lastrow[size_t(j) * size_t(w) + size_t(l)];
          if (better(x, value)) {
            value = x;
            counts_packed = wk.lastrown[size_t(j) * size_t(w) + size_t(l)];
          }
        }
        // An end on the band's sentinel: its path is align5's business.
        if (std::fabs(double(value)) > bound(nb)) continue;
      }
      r.score = value;
      r.nid = b.counts ? counts_packed % kPairStep : -1;
      r.pairs = b.counts ? counts_packed / kPairStep : -1;
      r.done = true;
      out[size_t(k)] = r;
    }
  });
#ifdef TESSARIN_HAVE_X86_LANES
  // A chain counted over its first columns with another best value than the
  // whole chain's is left to the caller.
  for (size_t k = 0; k < cut_score.size(); ++k)
    if (cut_score[k] >= 0.0f && out[k].done && out[k].score != cut_score[k]) out[k] = ChainResult{};
#endif
}

}  // namespace

void align_chains(std::span<const int> target, std::span<const ChainTypes> chains, const float* m,
                  int ldm, const DpOptions& opt, std::span<ChainResult> out, bool counts,
                  LaneSet set, int threads) {
  const ChainTypes one{target.data(), static_cast<int>(target.size())};
  Problem pb;
  pb.na = one.n;
  pb.targets = std::span<const ChainTypes>(&one, 1);
  pb.chains = chains;
  run_lanes(pb, m, ldm, opt, out, counts, set, threads);
}

void align_pairs(std::span<const ChainTypes> targets, std::span<const ChainTypes> chains,
                 const float* m, int ldm, const DpOptions& opt, std::span<ChainResult> out,
                 LaneSet set, int threads) {
  Problem pb;
  pb.na = targets.empty() ? 0 : targets[0].n;
  pb.targets = targets;
  pb.chains = chains.subspan(0, std::min(chains.size(), targets.size()));
  pb.pairs = true;
  run_lanes(pb, m, ldm, opt, out, false, set, threads);
}
