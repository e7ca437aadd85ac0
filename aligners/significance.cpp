#include "aligners/significance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <type_traits>

#include "aligners/search_kernel.h"
#include "aligners/search_threads.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/random.h"
#include "foundation/undefined.h"
#include "residues/rr_matrix.h"

namespace {

constexpr int kWindow = 2 * kSigRange;  // neighbours in a full window
// iran2's step on a state in [0, 134456), written here so that the shuffles'
// draws stay inline.
inline std::int64_t lcg_step(std::int64_t x) { return (kLcgMultiplier * x + kLcgIncrement) % kLcgModulus; }
// Two steps at once.
constexpr std::int64_t kLcgMultiplier2 = kLcgMultiplier * kLcgMultiplier % kLcgModulus;
constexpr std::int64_t kLcgIncrement2 = (kLcgMultiplier * kLcgIncrement + kLcgIncrement) % kLcgModulus;
inline std::int64_t lcg_two_steps(std::int64_t x) { return (kLcgMultiplier2 * x + kLcgIncrement2) % kLcgModulus; }

// The swaps seqshuffl makes in n residues.
int shuffle_swaps(int n) { return static_cast<int>(float(std::max(n, 0)) / 100.0f * 150.0f); }

// The value of chain c (0-based) under a sort key.
double key_value(const ChainScores& v, int key, int c) {
  switch (key) {
    case 1: return v.signi[size_t(c)];
    case 2: return v.signi2[size_t(c)];
    case 3: return v.pid[size_t(c)];
    case 4: return v.score[size_t(c)];
    case 5: return v.length[size_t(c)];
    default: return 0.0;
  }
}

}  // namespace

namespace {

// The positions in n residues of `count` draws of iran2 (count even), the
// first of them d: pos[t] = 1 + d_t n / modulus, less one. Returns the last
// draw. Two sequences of two steps at a time, computed side by side.
std::int64_t draw_positions(std::int64_t d, int n, int count, int* pos) {
  std::int64_t a = d, b = lcg_step(d);
  for (int t = 0;; t += 2) {
    pos[t] = static_cast<int>(a * n / kLcgModulus);
    pos[t + 1] = static_cast<int>(b * n / kLcgModulus);
    if (t + 2 >= count) return b;
    a = lcg_two_steps(a);
    b = lcg_two_steps(b);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight draws at a time in double precision, where every product
// and sum is an exact integer (below 2^53): a remainder is the value less
// the rounded-down quotient times the modulus, the quotient taken from the
// reciprocal and put right when the remainder leaves [0, divisor).
struct LcgPower {
  std::int64_t a = 1, c = 0;
};
constexpr LcgPower lcg_power(int k) {
  LcgPower p;
  for (int i = 0; i < k; ++i) p = {p.a * kLcgMultiplier % kLcgModulus, (p.c * kLcgMultiplier + kLcgIncrement) % kLcgModulus};
  return p;
}

__attribute__((target("avx512f"))) inline __m512d floor_divide(__m512d x, __m512d divisor, __m512d inverse,
                                                              __m512d& rest) {
  __m512d q = _mm512_maskz_roundscale_pd(0xFF, _mm512_mul_pd(x, inverse), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  __m512d r = _mm512_fnmadd_pd(q, divisor, x);
  const __m512d one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
  const __mmask8 low = _mm512_cmp_pd_mask(r, zero, _CMP_LT_OQ);
  q = _mm512_mask_sub_pd(q, low, q, one);
  r = _mm512_mask_add_pd(r, low, r, divisor);
  const __mmask8 high = _mm512_cmp_pd_mask(r, divisor, _CMP_GE_OQ);
  q = _mm512_mask_add_pd(q, high, q, one);
  r = _mm512_mask_sub_pd(r, high, r, divisor);
  rest = r;
  return q;
}

__attribute__((target("avx512f"))) std::int64_t draw_positions_avx512(std::int64_t d, int n, int count,
                                                                     int* pos) {
  // Four vectors of eight consecutive draws, each advanced by 32 steps: four
  // independent sequences of operations.
  constexpr int kVectors = 4, kSpan = 8 * kVectors;
  constexpr LcgPower jump = lcg_power(kSpan);
  alignas(64) double first[kSpan];
  for (int l = 0; l < kSpan; ++l, d = lcg_step(d)) first[l] = double(d);
  const __m512d m = _mm512_set1_pd(double(kLcgModulus)), inverse = _mm512_set1_pd(1.0 / double(kLcgModulus));
  const __m512d a = _mm512_set1_pd(double(jump.a)), c = _mm512_set1_pd(double(jump.c));
  const __m512d nd = _mm512_set1_pd(double(n));
  __m512d draws[kVectors], rest;
  for (int v = 0; v < kVectors; ++v) draws[v] = _mm512_load_pd(first + 8 * v);
  for (int t = 0;; t += kSpan) {
    alignas(64) int at[kSpan];
    for (int v = 0; v < kVectors; ++v)
      _mm256_store_si256(reinterpret_cast<__m256i*>(at + 8 * v),
                         _mm512_maskz_cvtpd_epi32(0xFF, floor_divide(_mm512_mul_pd(draws[v], nd), m, inverse, rest)));
    const int here = std::min(kSpan, count - t);
    std::copy(at, at + here, pos + t);
    if (t + kSpan >= count) {
      alignas(64) double last[kSpan];
      for (int v = 0; v < kVectors; ++v) _mm512_store_pd(last + 8 * v, draws[v]);
      return static_cast<std::int64_t>(last[here - 1]);
    }
    for (int v = 0; v < kVectors; ++v) floor_divide(_mm512_fmadd_pd(draws[v], a, c), m, inverse, draws[v]);
  }
}
#endif

// seqshuffl on residue types of any integer type.
template <class T>
void shuffle_types(T* types, int n, int& seed) {
  // |seed|, taken in 64 bits so that the most negative seed has one.
  const std::int64_t magnitude = std::llabs(std::int64_t{seed});
  const int swaps = shuffle_swaps(n);
  if (swaps < 1) {
    seed = static_cast<int>(std::min<std::int64_t>(magnitude, INT32_MAX));
    return;
  }
  // The generator's step is taken modulo its modulus, so reducing the seed
  // first gives the value of the step computed in 64 bits for any seed; the
  // state then stays in [0, modulus), where iran2 draws 1 + x n / modulus.
  // Each swap takes two draws, its first position and its second; the
  // positions are drawn a block at a time, then swapped in turn.
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool wide = __builtin_cpu_supports("avx512f");
#else
  constexpr bool wide = false;
#endif
  constexpr int kBlock = 512;
  int pos[kBlock];
  std::int64_t next = lcg_step(magnitude % kLcgModulus), last = 0;
  for (int left = 2 * swaps; left > 0;) {
    const int count = std::min(left, kBlock);
#if defined(__x86_64__) && defined(__GNUC__)
    last = wide ? draw_positions_avx512(next, n, count, pos) : draw_positions(next, n, count, pos);
#else
    last = draw_positions(next, n, count, pos);
#endif
    for (int k = 0; k < count; k += 2) std::swap(types[pos[k]], types[pos[k + 1]]);
    next = lcg_step(last);
    left -= count;
  }
  seed = static_cast<int>(last);
}

}  // namespace

void seqshuffl(std::span<int> types, int n, int& seed) {
  shuffle_types(types.data(), std::min(n, static_cast<int>(types.size())), seed);
}

MeanSd avgsd(std::span<const float> x, int i, float m, int lo, int hi) {
  double sum = 0.0;
  for (int j = lo; j <= hi; ++j)
    if (j != i) sum += x[size_t(j - 1)];
  MeanSd r;
  r.mean = static_cast<float>(sum / double(m));
  double dev = 0.0;
  for (int j = lo; j <= hi; ++j)
    if (j != i) {
      const double d = double(x[size_t(j - 1)]) - double(r.mean);
      dev += d * d;
    }
  r.sd = static_cast<float>(std::sqrt(dev / (double(m) - 1.0)));
  return r;
}

std::vector<int> sortlist(int nsel, int n, int key, const ChainScores& v) {
  std::vector<int> rank(size_t(std::max(n, 0)));
  for (int k = 0; k < n; ++k) rank[size_t(k)] = k + 1;
  if (nsel <= 0) return rank;
  if (key < 1 || key > 5) {
    // An unknown key: every comparison reports it and none moves a chain.
    for (int g = 1; g <= std::min(nsel, n); ++g)
      for (int i = g + 1; i <= n; ++i) wrtmsg(235, "sortlist", {.I = {key}});
    return rank;
  }
  for (int g = 1; g <= std::min(nsel, n); ++g) {
    int f = g;
    double best = key_value(v, key, rank[size_t(g - 1)] - 1);
    for (int i = g + 1; i <= n; ++i) {
      const double x = key_value(v, key, rank[size_t(i - 1)] - 1);
      if (best < x) {  // false for a value that is not a number, on either side
        f = i;
        best = x;
      }
    }
    std::swap(rank[size_t(g - 1)], rank[size_t(f - 1)]);
  }
  return rank;
}

std::vector<int> rank_by_score(int nsel, int n, float sense, const ChainScores& v) {
  std::vector<int> rank(size_t(std::max(n, 0)));
  for (int k = 0; k < n; ++k) rank[size_t(k)] = k + 1;
  const auto goodness = [&](int c) {
    const float s = v.score[size_t(c - 1)];
    if (std::isnan(s)) return -std::numeric_limits<float>::infinity();
    return sense > 0.0f ? -s : s;
  };
  const auto better = [&](int a, int b) {
    const float ga = goodness(a), gb = goodness(b);
    return ga != gb ? ga > gb : a < b;
  };
  const size_t head = size_t(std::clamp(nsel, 0, std::max(n, 0)));
  std::partial_sort(rank.begin(), rank.begin() + std::ptrdiff_t(head), rank.end(), better);
  return rank;
}

NeighbourWindow neighbour_window(int c, int nchn) {
  const int lo0 = std::max(1, c - kSigRange), hi0 = std::min(nchn, c + kSigRange);
  NeighbourWindow w;
  w.hi = hi0 + (lo0 - (c - kSigRange));
  w.lo = lo0 - ((c + kSigRange) - hi0);
  return w;
}

namespace {

// SIGNI2 of chain c over its window lo..hi (cut to the list, terms > 1).
void pid_significance(ChainScores& v, int c, float m, int lo, int hi) {
  int ierr = 0;
  const MeanSd id = avgsd(v.pid, c, m, lo, hi);
  v.signi2[size_t(c - 1)] = (v.pid[size_t(c - 1)] - id.mean) / divide(id.sd, ierr);
}

}  // namespace

void neighbour_significance(ChainScores& v, bool with_pid) {
  const int nchn = static_cast<int>(v.score.size());
  // The chains are visited longest first; the values do not depend on the
  // order, which only orders the messages of windows that leave the list,
  // and only a list of 20 chains or fewer has such windows.
  std::vector<int> order;
  if (nchn <= kWindow) {
    order = sortlist(nchn, nchn, 5, v);
  } else {
    order.resize(size_t(nchn));
    for (int k = 0; k < nchn; ++k) order[size_t(k)] = k + 1;
  }
  for (int c : order) {
    const float score = v.score[size_t(c - 1)];
    if (!(score > 0.0f)) continue;
    // The window of 20 positions around c, shifted to stay in the list.
    int lo = 0, hi = 0;
    {
      const NeighbourWindow w = neighbour_window(c, nchn);
      lo = w.lo;
      hi = w.hi;
    }
    if (lo <= 0 || hi > nchn) {
      wrtmsg(369, "sequence_search", {.I = {lo, hi}});
      // A short list gives what it has: the window cut to the list, the
      // statistics over the chains in it.
      lo = std::max(lo, 1);
      hi = std::min(hi, nchn);
    }
    const int terms = hi - lo;  // the window without c
    if (terms < 2) continue;
    const float m = float(std::min(terms, kWindow));
    if (with_pid) pid_significance(v, c, m, lo, hi);
    int ierr = 0;
    const MeanSd sc = avgsd(v.score, c, m, lo, hi);
    v.signi3[size_t(c - 1)] = (score - sc.mean) / divide(sc.sd, ierr);
  }
}

void neighbour_pid_significance(ChainScores& v, std::span<const int> chains) {
  const int nchn = static_cast<int>(v.score.size());
  for (int c : chains) {
    if (c < 1 || c > nchn || !(v.score[size_t(c - 1)] > 0.0f)) continue;
    const NeighbourWindow w = neighbour_window(c, nchn);
    const int lo = std::max(w.lo, 1), hi = std::min(w.hi, nchn);
    const int terms = hi - lo;
    if (terms < 2) continue;
    pid_significance(v, c, float(std::min(terms, kWindow)), lo, hi);
  }
}

namespace {

// iran2's step as an affine map; a run of k steps is one such map, made of
// the maps of 1, 2, 4, ... steps.
struct LcgJump {
  std::int64_t a = 1, c = 0;
  std::int64_t apply(std::int64_t x) const { return (a * x + c) % kLcgModulus; }
  LcgJump then(const LcgJump& g) const { return {g.a * a % kLcgModulus, (g.a * c + g.c) % kLcgModulus}; }
};

class LcgJumps {
 public:
  LcgJumps() {
    powers_[0] = {kLcgMultiplier, kLcgIncrement};
    for (size_t b = 1; b < powers_.size(); ++b) powers_[b] = powers_[b - 1].then(powers_[b - 1]);
  }
  // The state k steps after x.
  std::int64_t advance(std::int64_t x, std::uint64_t k) const {
    for (size_t b = 0; k != 0; ++b, k >>= 1)
      if (k & 1u) x = powers_[b].apply(x);
    return x;
  }

 private:
  std::array<LcgJump, 64> powers_;
};

// The seed after seqshuffl of n residues from seed, without the shuffle:
// two draws a swap.
int skip_shuffle(const LcgJumps& jumps, int seed, int n) {
  const std::int64_t magnitude = std::llabs(std::int64_t{seed});
  const int swaps = shuffle_swaps(n);
  if (swaps < 1) return static_cast<int>(std::min<std::int64_t>(magnitude, INT32_MAX));
  return static_cast<int>(jumps.advance(magnitude % kLcgModulus, 2 * std::uint64_t(swaps)));
}

}  // namespace

void shuffle_significance(const ShuffleInput& in, ChainScores& v, int& seed) {
  const int r = in.randomizations;
  if (r <= 1) return;
  const int nchn = static_cast<int>(v.score.size());
  const float sense = in.opt.sign;
  const int na = static_cast<int>(in.target.size());
  auto shuffled = [&](int j) { return !(in.length_significance && v.signi3[size_t(j)] <= in.randomize_cutoff); };

  // The random sequence runs through the chains in list order: target,
  // chain, target, chain, ... r times for each. The seed each chain starts
  // from is found here by jumping over the draws of the chains before it
  // (their number depends on the lengths alone), so that the chains can be
  // shuffled and aligned on any thread with the shuffles of one thread.
  const LcgJumps jumps;
  std::vector<int> picked;       // the chains shuffled, in list order
  std::vector<int> start_seed;   // the seed of each
  for (int j = 0; j < nchn; ++j) {
    if (!shuffled(j)) continue;
    picked.push_back(j);
    start_seed.push_back(seed);
    const int nb = std::max(in.chains[size_t(j)].n, 0);
    if (shuffle_swaps(na) >= 1 && shuffle_swaps(nb) >= 1) {
      // Every shuffle reduces and advances the seed: one jump for them all.
      const std::uint64_t draws = 2 * std::uint64_t(r) * std::uint64_t(shuffle_swaps(na) + shuffle_swaps(nb));
      seed = static_cast<int>(jumps.advance(std::llabs(std::int64_t{seed}) % kLcgModulus, draws));
    } else {
      for (int k = 0; k < r; ++k) {
        seed = skip_shuffle(jumps, seed, na);
        seed = skip_shuffle(jumps, seed, nb);
      }
    }
  }

  // The shuffles of chain picked[i], target then chain, from the first to
  // shuffle `last` (0-based), each going on from the one before; those from
  // `from` on are written one after the other from out (na + nb types each).
  // As bytes, a type beyond the matrix is 0: both score 0 against every type.
  auto draw = [&](size_t i, int from, int last, auto* out) {
    using T = std::remove_pointer_t<decltype(out)>;
    auto stored = [](int t) {
      return static_cast<T>(sizeof(T) > 1 || (t >= 1 && t <= ResidueMatrix::N) ? t : 0);
    };
    const ChainTypes& chain = in.chains[size_t(picked[i])];
    const size_t la = size_t(na), nb = size_t(std::max(chain.n, 0));
    std::vector<T> a(la), b(nb);
    for (size_t x = 0; x < la; ++x) a[x] = stored(in.target[x]);
    for (size_t x = 0; x < nb; ++x) b[x] = stored(chain.type(int(x)));
    int s = start_seed[i];
    for (int k = 0; k <= last; ++k) {
      shuffle_types(a.data(), na, s);
      shuffle_types(b.data(), static_cast<int>(nb), s);
      if (k < from) continue;
      std::copy(a.begin(), a.end(), out);
      std::copy(b.begin(), b.end(), out + la);
      out += la + nb;
    }
  };
  auto pair_cells = [&](size_t i) { return size_t(na) + size_t(std::max(in.chains[size_t(picked[i])].n, 0)); };

  // The pairs in tasks of 64, those of the longest chains first, so that a
  // task's pairs are of nearly equal size (the kernel aligns them side by
  // side) and the largest tasks are taken first. A chain whose pairs fall
  // into two tasks is shuffled in both, up to the pairs each needs.
  std::vector<size_t> by_length(picked.size());
  std::iota(by_length.begin(), by_length.end(), size_t(0));
  std::stable_sort(by_length.begin(), by_length.end(), [&](size_t x, size_t y) {
    return in.chains[size_t(picked[x])].n > in.chains[size_t(picked[y])].n;
  });
  constexpr size_t kTaskPairs = 64;
  const size_t npairs = picked.size() * size_t(r);
  std::vector<ChainResult> res(npairs);
  struct TaskWork {
    std::vector<unsigned char> types;
    std::vector<ChainTypes> targets, chains;
    std::vector<ChainResult> out;
  };
  const int ntasks = static_cast<int>((npairs + kTaskPairs - 1) / kTaskPairs);
  std::vector<TaskWork> works(size_t(std::clamp(in.threads, 1, std::max(ntasks, 1))));
  for_each_batch(ntasks, in.threads, [&](int t, int task) {
    TaskWork& wk = works[size_t(t)];
    const size_t first = size_t(task) * kTaskPairs, last = std::min(npairs, first + kTaskPairs);
    size_t cells = 0;
    for (size_t p = first; p < last; ++p) cells += pair_cells(by_length[p / size_t(r)]);
    if (wk.types.size() < cells) wk.types.resize(cells);
    wk.targets.clear();
    wk.chains.clear();
    size_t at = 0;
    for (size_t p = first; p < last;) {
      const size_t c = p / size_t(r);
      const int from = static_cast<int>(p % size_t(r));
      const int upto = static_cast<int>(std::min(last - c * size_t(r), size_t(r))) - 1;
      const size_t i = by_length[c];
      const int nb = std::max(in.chains[size_t(picked[i])].n, 0);
      draw(i, from, upto, wk.types.data() + at);
      for (int k = from; k <= upto; ++k) {
        // Bytes without a table: the bytes are the types.
        const unsigned char* a = wk.types.data() + at;
        wk.targets.push_back({nullptr, na, a, nullptr});
        wk.chains.push_back({nullptr, nb, a + na, nullptr});
        at += size_t(na) + size_t(nb);
      }
      p = c * size_t(r) + size_t(upto) + 1;
    }
    wk.out.resize(last - first);
    align_pairs(wk.targets, wk.chains, in.m, ResidueMatrix::N, in.opt, wk.out, LaneSet::best, 1);
    for (size_t p = first; p < last; ++p)
      res[by_length[p / size_t(r)] * size_t(r) + p % size_t(r)] = wk.out[p - first];
  });

  // The scores in list order, with the messages and listings of each
  // alignment; a pair the kernel left is aligned here.
  DpWork work;
  std::vector<int> again;
  size_t i = 0;
  for (int j = 0; j < nchn; ++j) {
    if (!shuffled(j)) {
      v.signi[size_t(j)] = 0.0f;
      continue;
    }
    const int nb = std::max(in.chains[size_t(j)].n, 0);
    bool drawn = false;
    float sum = 0.0f, sumsq = 0.0f;
    for (int k = 1; k <= r; ++k) {
      const ChainResult& pr = res[i * size_t(r) + size_t(k - 1)];
      DpOptions opt = in.opt;
      float s;
      if (pr.done) {
        opt.overhang = std::max(opt.overhang, 0);
        if (opt.local && opt.overhang > 0) wrtmsg(249, "distdp1-a");
        if (pr.no_end) wrtmsg(251, "distdp3", {.R = {opt.cutoff}});
        s = pr.score;
      } else {
        if (!drawn) {
          again.resize(size_t(r) * pair_cells(i));
          draw(i, 0, r - 1, again.data());
          drawn = true;
        }
        const int* a = again.data() + size_t(k - 1) * (size_t(na) + size_t(nb));
        s = align7(std::span<const int>(a, size_t(na)), std::span<const int>(a + na, size_t(nb)), in.m,
                   ResidueMatrix::N, na, nb, opt, work);
      }
      if (in.very_long)
        log_line(fmt_line("(2a,1x,a,i6,1x,f10.5)", "seqsearc_> randomization score: ", in.target_code,
                          in.codes[size_t(j)], k, s));
      sum += s;
      sumsq += s * s;
    }
    ++i;
    const float mean = sum / float(r);
    // A variance that rounding leaves just below 0 is 0.
    const float var = std::max(0.0f, float(r) * (sumsq / float(r) - mean * mean) / (float(r) - 1.0f));
    int ierr = 0;
    const float sd = divide(std::sqrt(var), ierr);
    v.signi[size_t(j)] = -(v.score[size_t(j)] - mean) * sense / sd;
  }
}
