#include "objective/eval_chunks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <unistd.h>

#include "state/run.h"

namespace {

// The work of a chunk, in units of one restraint; a dynamic pair counts as
// one. (A soft-sphere pair, most of them screened out before any
// arithmetic, costs less than a restraint once every restraint is in the
// span; but early in a schedule most restraints lie beyond the span and
// cost little, while the pairs cost the same at every step: counted at
// less, the pairs fall into one chunk, which one thread runs while the
// others wait.)
constexpr double kPairCost = 1.0;
// Work of one chunk: enough that the chunk's own gradient and its hand-over
// cost little beside it.
constexpr double kChunkWork = 16384.0;
// Most chunks: beyond them the chunks grow instead (each chunk's gradient
// is another pass over the atoms). Threads take a chunk piece by piece, so
// that chunks of unequal work (restraints beside pairs) end together.
constexpr int kMaxChunks = 8;
constexpr int kPieces = 8;

// to[a] += from[a], then from[a] = 0, for a = 0..n-1.
void add_and_clear(float* __restrict to, float* __restrict from, int n) {
  for (int a = 0; a < n; ++a) {
    to[a] += from[a];
    from[a] = 0.0f;
  }
}

// Bounds of chunk j of k over n items.
inline int chunk_begin(int n, int k, int j) {
  return static_cast<int>(static_cast<std::int64_t>(n) * j / k);
}

}  // namespace

ChunkPlan plan_chunks(int nsel, int npairs) {
  ChunkPlan plan;
  const double rw = std::max(nsel, 0);
  const double pw = std::max(npairs, 0) * kPairCost;
  const double work = rw + pw;
  if (work <= kChunkWork) return plan;
  const int k = static_cast<int>(std::min<double>(kMaxChunks, std::ceil(work / kChunkWork)));
  // Each list its share of the chunks, at least one, the two k in all.
  if (nsel > 0 && npairs > 0) {
    plan.restraint_chunks = std::clamp(static_cast<int>(k * rw / work + 0.5), 1, k - 1);
    plan.pair_chunks = k - plan.restraint_chunks;
  } else if (nsel > 0) {
    plan.restraint_chunks = k;
  } else {
    plan.pair_chunks = k;
  }
  plan.restraint_chunks = std::min(plan.restraint_chunks, std::max(nsel, 0));
  plan.pair_chunks = std::min(plan.pair_chunks, std::max(npairs, 0));
  return plan;
}

namespace {

EvalThreads& work_areas(Run& run) {
  std::shared_ptr<EvalThreads>& held = run.opt.eval_threads;
  if (!held) held = std::make_shared<EvalThreads>();
  return *held;
}

}  // namespace

void read_thread_count(Run& run) {
  opt_common& opt = run.opt;
  const long pid = static_cast<long>(::getpid());
  if (opt.threads == 0 || (opt.threads_pid != 0 && opt.threads_pid != pid)) {
    opt.threads = thread_count("preppdf");
    opt.threads_pid = pid;
  }
}

WorkThreads* evaluation_threads(Run& run) {
  EvalThreads& work = work_areas(run);
  const int threads = std::max(1, run.opt.threads);
  if (work.pool && work.pool->forked()) {
    // Made before this process was forked: its threads stayed with the
    // parent, and it cannot be destroyed here. It is left (a few bytes).
    static_cast<void>(work.pool.release());
    work.threads = 0;
  }
  if (threads != work.threads) {
    work.pool.reset();
    if (threads > 1) work.pool = std::make_unique<WorkThreads>(threads);
    work.threads = threads;
  }
  return work.pool.get();
}

std::vector<std::vector<int>>& evaluation_parts(Run& run, int n) {
  EvalThreads& work = work_areas(run);
  if (static_cast<int>(work.pair_parts.size()) < n) work.pair_parts.resize(n);
  return work.pair_parts;
}

std::vector<std::vector<int>>& evaluation_counts(Run& run, int n, int natm) {
  EvalThreads& work = work_areas(run);
  if (static_cast<int>(work.pair_counts.size()) < n) work.pair_counts.resize(n);
  for (std::vector<int>& c : work.pair_counts)
    if (static_cast<int>(c.size()) < natm) c.resize(natm, 0);
  return work.pair_counts;
}

EvalThreads::CellSort& evaluation_cells(Run& run) { return work_areas(run).cells; }

void chunked_terms(EvalContext& ctx, bool deriv, bool groups, const EvalTerms& terms,
                   const ChunkPlan& plan, std::array<double, 34>& group_sum, double& total) {
  const int nchunks = plan.count();
  Run& run = *ctx.run;
  WorkThreads* pool = evaluation_threads(run);
  EvalThreads& work = work_areas(run);

  // The chunks' gradients, all zero (as the last evaluation left them).
  const int natmps = std::max(ctx.coords.natmps, 0);
  if (work.chunks.size() < kMaxChunks) work.chunks = std::vector<EvalChunk>(kMaxChunks);
  if (deriv) {
    for (int c = 1; c < nchunks; ++c) {
      EvalChunk& ch = work.chunks[c];
      if (static_cast<int>(ch.gx.size()) < natmps) {
        ch.gx.resize(natmps, 0.0f);
        ch.gy.resize(natmps, 0.0f);
        ch.gz.resize(natmps, 0.0f);
      }
    }
    if (work.dirty) {
      for (EvalChunk& ch : work.chunks) {
        std::fill(ch.gx.begin(), ch.gx.end(), 0.0f);
        std::fill(ch.gy.begin(), ch.gy.end(), 0.0f);
        std::fill(ch.gz.begin(), ch.gz.end(), 0.0f);
      }
    }
    work.dirty = true;
  }
  for (int c = 0; c < nchunks; ++c) {
    EvalChunk& ch = work.chunks[c];
    ch.next.store(0, std::memory_order_relaxed);
    ch.busy.store(false, std::memory_order_relaxed);
  }

  // Piece k of chunk c: its part of the chunk's run, summed on into the
  // chunk's energies and gradient. The first piece of the first chunk
  // starts the evaluation's gradient from zero.
  auto run_piece = [&](int c, int k) {
    EvalChunk& ch = work.chunks[c];
    if (k == 0) {
      ch.log.clear();
      ch.group_sum.fill(0.0);
      ch.total = 0.0;
      if (c == 0 && deriv) {
        std::fill_n(ctx.grad.dx, natmps, 0.0f);
        std::fill_n(ctx.grad.dy, natmps, 0.0f);
        std::fill_n(ctx.grad.dz, natmps, 0.0f);
      }
    }
    const DeferLog defer(ch.log);
    EvalContext cc = ctx;
    if (c > 0) cc.grad = Grad{ch.gx.data(), ch.gy.data(), ch.gz.data()};
    const bool restraints = c < plan.restraint_chunks;
    const int n = restraints ? terms.nsel : terms.npairs;
    const int m = restraints ? plan.restraint_chunks : plan.pair_chunks;
    const int j = restraints ? c : c - plan.restraint_chunks;
    const int cb = chunk_begin(n, m, j), ce = chunk_begin(n, m, j + 1);
    const int b = cb + chunk_begin(ce - cb, kPieces, k), e = cb + chunk_begin(ce - cb, kPieces, k + 1);
    if (restraints)
      restraint_energies(deriv, groups, terms.sel + b, e - b, terms.views, cc.factor, cc.nphycns,
                         cc.settings, cc.coords, cc.grad, ch.group_sum, ch.total, b);
    else
      pair_terms(cc, deriv, groups, terms.sphere_atoms, terms.pairs + 2 * b, e - b, ch.group_sum,
                 ch.total);
  };

  // Each thread takes pieces: the next piece of the chunk with the most
  // pieces left that no other thread holds, and then lets the chunk go, so
  // that the chunks end together. A chunk's pieces follow each other in
  // order, whichever threads take them. A thread that finds every chunk
  // with pieces left held stops: each holder goes on until its chunk is
  // done or another takes it.
  auto take_pieces = [&](int) {
    for (;;) {
      int best = -1, left = 0;
      for (int c = 0; c < nchunks; ++c) {
        const EvalChunk& ch = work.chunks[c];
        const int l = kPieces - ch.next.load(std::memory_order_acquire);
        if (l > left && !ch.busy.load(std::memory_order_relaxed)) best = c, left = l;
      }
      if (best < 0) return;
      EvalChunk& ch = work.chunks[best];
      if (ch.busy.exchange(true, std::memory_order_acquire)) continue;
      const int k = ch.next.load(std::memory_order_relaxed);
      if (k < kPieces) run_piece(best, k);
      ch.next.store(k + 1, std::memory_order_release);
      ch.busy.store(false, std::memory_order_release);
    }
  };

  // Every atom's gradient gains the chunks' contributions in chunk order;
  // the chunks' gradients are left at zero. The atoms are cut into slices
  // that threads reduce side by side (the order at each atom is the same).
  const int nslices = deriv ? (natmps + kAtomSlice - 1) / kAtomSlice : 0;
  auto reduce_slice = [&](int s) {
    const int a0 = s * kAtomSlice, a1 = std::min(natmps, a0 + kAtomSlice);
    Grad& g = ctx.grad;
    for (int c = 1; c < nchunks; ++c) {
      EvalChunk& ch = work.chunks[c];
      add_and_clear(g.dx + a0, ch.gx.data() + a0, a1 - a0);
      add_and_clear(g.dy + a0, ch.gy.data() + a0, a1 - a0);
      add_and_clear(g.dz + a0, ch.gz.data() + a0, a1 - a0);
    }
  };

  if (pool) {
    pool->run(std::min(pool->size(), nchunks), take_pieces);
    // Each thread the same slices at every evaluation, as the optimisers'
    // passes over the atoms run them (AtomPasses): the gradient it adds up
    // stays in its cache for the next pass.
    pool->run_blocks(nslices, reduce_slice);
  } else {
    for (int c = 0; c < nchunks; ++c)
      for (int k = 0; k < kPieces; ++k) run_piece(c, k);
    for (int s = 0; s < nslices; ++s) reduce_slice(s);
  }
  work.dirty = false;

  for (int c = 0; c < nchunks; ++c) {
    const EvalChunk& ch = work.chunks[c];
    total += ch.total;
    if (groups)
      for (int g = 1; g <= ctx.nphycns; ++g) group_sum[g] += ch.group_sum[g];
  }
  // The chunks' messages, in the order of a single pass.
  for (int c = 0; c < nchunks; ++c) work.chunks[c].log.write();
}
