#include "aligners/significance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "aligners/search_kernel.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/random.h"
#include "foundation/undefined.h"
#include "residues/rr_matrix.h"

namespace {

constexpr int kWindow = 2 * kSigRange;  // neighbours in a full window
constexpr std::int64_t kLcgModulus = 134456;  // of iran2's generator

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

void seqshuffl(std::span<int> types, int n, int& seed) {
  // |seed|, taken in 64 bits so that the most negative seed has one.
  const std::int64_t magnitude = std::llabs(std::int64_t{seed});
  n = std::min(n, static_cast<int>(types.size()));
  const int swaps = static_cast<int>(float(n) / 100.0f * 150.0f);
  if (swaps < 1) {
    seed = static_cast<int>(std::min<std::int64_t>(magnitude, INT32_MAX));
    return;
  }
  // The generator's step is taken modulo its modulus, so reducing the seed
  // first gives the value of the step computed in 64 bits for any seed.
  int s = static_cast<int>(magnitude % kLcgModulus);
  for (int k = 0; k < swaps; ++k) {
    const int a = iran2(s, 1, n);
    const int b = iran2(s, 1, n);
    swap_i(types[size_t(a - 1)], types[size_t(b - 1)]);
  }
  seed = s;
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

void shuffle_significance(const ShuffleInput& in, ChainScores& v, int& seed) {
  const int r = in.randomizations;
  if (r <= 1) return;
  const int nchn = static_cast<int>(v.score.size());
  const float sense = in.opt.sign;
  const int na = static_cast<int>(in.target.size());
  DpWork work;
  // The shuffles of a block of chains are drawn first, in the order of the
  // random sequence, and aligned side by side; their scores are then taken
  // (with the messages and listings of each alignment) in the same order.
  // A block of about a megabyte is enough for many batches of lanes, and its
  // storage, used again for every block, stays in the cache (a larger one
  // costs more in fresh pages than it saves in calls).
  // With several threads a block holds that many times more, so that each
  // thread has as much work.
  const size_t block_cells = (size_t(1) << 18) * size_t(std::clamp(in.threads, 1, 64));
  std::vector<int> store;
  std::vector<ChainTypes> targets, chains;
  std::vector<int> owner;  // chain of each pair
  std::vector<ChainResult> res;
  // Room for a whole block at once (it ends with the chain that passes
  // block_cells), so that the shuffles are copied in only once.
  {
    size_t longest = 0;
    for (const ChainTypes& ch : in.chains) longest = std::max(longest, size_t(std::max(ch.n, 0)));
    store.reserve(block_cells + size_t(r) * (size_t(na) + longest));
  }
  int j = 0;
  while (j < nchn) {
    store.clear();
    owner.clear();
    std::vector<size_t> offsets;  // pairs: target at offsets[2p], chain at offsets[2p+1]
    int last = j;
    for (; last < nchn && store.size() < block_cells; ++last) {
      if (in.length_significance && v.signi3[size_t(last)] <= in.randomize_cutoff) continue;
      const ChainTypes& chain = in.chains[size_t(last)];
      std::vector<int> a(in.target.begin(), in.target.end()), b(size_t(std::max(chain.n, 0)));
      for (int i = 0; i < chain.n; ++i) b[size_t(i)] = chain.type(i);
      for (int k = 0; k < r; ++k) {
        seqshuffl(a, na, seed);
        seqshuffl(b, static_cast<int>(b.size()), seed);
        offsets.push_back(store.size());
        store.insert(store.end(), a.begin(), a.end());
        offsets.push_back(store.size());
        store.insert(store.end(), b.begin(), b.end());
        owner.push_back(last);
      }
    }
    const size_t npairs = owner.size();
    targets.resize(npairs);
    chains.resize(npairs);
    for (size_t p = 0; p < npairs; ++p) {
      const int c = owner[p];
      targets[p] = {store.data() + offsets[2 * p], na};
      chains[p] = {store.data() + offsets[2 * p + 1], in.chains[size_t(c)].n};
    }
    res.assign(npairs, ChainResult{});
    align_pairs(targets, chains, in.m, ResidueMatrix::N, in.opt, res, LaneSet::best, in.threads);

    size_t p = 0;
    for (; j < last; ++j) {
      if (in.length_significance && v.signi3[size_t(j)] <= in.randomize_cutoff) {
        v.signi[size_t(j)] = 0.0f;
        continue;
      }
      float sum = 0.0f, sumsq = 0.0f;
      for (int k = 1; k <= r; ++k, ++p) {
        DpOptions opt = in.opt;
        float s;
        if (res[p].done) {
          opt.overhang = std::max(opt.overhang, 0);
          if (opt.local && opt.overhang > 0) wrtmsg(249, "distdp1-a");
          if (res[p].no_end) wrtmsg(251, "distdp3", {.R = {opt.cutoff}});
          s = res[p].score;
        } else {
          const std::span<const int> a(targets[p].types, size_t(na)), b(chains[p].types, size_t(chains[p].n));
          s = align7(a, b, in.m, ResidueMatrix::N, na, chains[p].n, opt, work);
        }
        if (in.very_long)
          log_line(fmt_line("(2a,1x,a,i6,1x,f10.5)", "seqsearc_> randomization score: ", in.target_code,
                            in.codes[size_t(j)], k, s));
        sum += s;
        sumsq += s * s;
      }
      const float mean = sum / float(r);
      // A variance that rounding leaves just below 0 is 0.
      const float var = std::max(0.0f, float(r) * (sumsq / float(r) - mean * mean) / (float(r) - 1.0f));
      int ierr = 0;
      const float sd = divide(std::sqrt(var), ierr);
      v.signi[size_t(j)] = -(v.score[size_t(j)] - mean) * sense / sd;
    }
  }
}
