// The restraint and dynamic pair terms of an evaluation spread over threads.
//
// The selected restraints and the dynamic pair list are cut into chunks:
// runs of consecutive restraints and runs of consecutive pairs, whose
// number and bounds follow from the numbers of restraints and pairs alone.
// Each chunk is summed in its own order into energies of its own and a
// gradient of its own (the first chunk straight into the evaluation's
// gradient); then the chunks' energies are added in chunk order, and every
// atom's gradient receives the chunks' contributions in chunk order. The
// value and the gradient are therefore the same whatever the number of
// threads, one included; they differ from a single pass over the terms in
// the last bits of the sums that the cuts divide. An evaluation small
// enough for one chunk is that single pass, on the calling thread.
//
// The messages and log lines of a chunk are kept and written after the
// chunks, in chunk order: the order a single pass writes them in.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "foundation/messages.h"
#include "foundation/threads.h"
#include "objective/objfunc.h"
#include "objective/restraint_batches.h"
#include "objective/soft_sphere.h"

// Atoms of a slice of the passes over the atoms that an evaluation shares
// out, each thread the same slices every time (WorkThreads::run_blocks), as
// the optimisers' passes share out blocks of as many atoms (AtomPasses); and
// the fewest atoms for which such a pass is shared out.
constexpr int kAtomSlice = 2048;
constexpr int kThreadedAtoms = 8192;

// The terms an evaluation sums: the selected restraints sel[0..nsel) of the
// set that views shows, and the dynamic pairs pairs[2p], pairs[2p + 1],
// p < npairs (none when no dynamic term is on); sphere_atoms the gathered
// atoms when the soft sphere is the only dynamic term, else null.
struct EvalTerms {
  const int* sel = nullptr;
  int nsel = 0;
  RestraintViews views;
  const int* pairs = nullptr;
  int npairs = 0;
  const SphereAtom* sphere_atoms = nullptr;
};

// How the terms are cut: restraint chunks first, then pair chunks, each
// run an equal share of its list. A plan of one chunk in all is not cut.
struct ChunkPlan {
  int restraint_chunks = 0;
  int pair_chunks = 0;
  int count() const { return restraint_chunks + pair_chunks; }
};
ChunkPlan plan_chunks(int nsel, int npairs);

// One chunk's work area: its gradient (unused by the first chunk; all zero
// between evaluations), energies and kept messages, and while it is
// evaluated, its next piece and whether a thread holds it.
struct EvalChunk {
  std::vector<float> gx, gy, gz;
  std::array<double, 34> group_sum{};
  double total = 0.0;
  DeferredLog log;
  std::atomic<int> next{0};
  std::atomic<bool> busy{false};
};

// The threads of a run's evaluations and the chunks' work areas, made by
// the first evaluation that is cut into chunks and kept for the run.
struct EvalThreads {
  int threads = 0;  // the threads asked for, the caller's included
  std::unique_ptr<WorkThreads> pool;
  std::vector<EvalChunk> chunks;
  std::vector<std::vector<int>> pair_parts;  // parts of a pair-list search
  std::vector<std::vector<int>> pair_counts;  // per thread: pairs of each atom, all zero
  // The cell search's atoms sorted by cell: each atom's cell, the first
  // position of each cell, the atoms in cell order and their coordinates.
  struct CellSort {
    std::vector<int> cell, start, order;
    std::vector<float> x, y, z;
  } cells;
  // A chunk's gradient may hold values (an evaluation was cut short).
  bool dirty = false;
};

// Reads the threads of the run's evaluations (TESSARIN_THREADS) into
// run.opt.threads, once per run and process (a bad value is reported once):
// a process forked for one model of many has its own share of the cores. A
// count set by hand (threads_pid 0) stands.
void read_thread_count(Run& run);
// The threads of the run's evaluations (ctx.run->opt.threads of them), made
// when first asked for; null when the run has one thread.
WorkThreads* evaluation_threads(Run& run);

// f(first, last) for the slices of kAtomSlice atoms of 0..n-1: from
// kThreadedAtoms atoms on the run's threads, each thread the same slices
// every time (WorkThreads::run_blocks), and in order on this thread below.
template <class F>
void for_atom_slices(Run& run, int n, F&& f) {
  WorkThreads* pool = n >= kThreadedAtoms ? evaluation_threads(run) : nullptr;
  const int nslices = (n + kAtomSlice - 1) / kAtomSlice;
  auto slice = [&](int b) { f(b * kAtomSlice, std::min(n, (b + 1) * kAtomSlice)); };
  if (pool)
    pool->run_blocks(nslices, slice);
  else
    for (int b = 0; b < nslices; ++b) slice(b);
}
// At least n work areas for the parts of a pair-list search.
std::vector<std::vector<int>>& evaluation_parts(Run& run, int n);
// At least n arrays of at least natm counts, all zero, for a pair-list
// search to count each atom's pairs in (and leave at zero).
std::vector<std::vector<int>>& evaluation_counts(Run& run, int n, int natm);
// The work area of the cell search, kept from one search to the next.
EvalThreads::CellSort& evaluation_cells(Run& run);

// Sums the restraint and pair terms in the chunks of plan (two or more) over
// ctx.run->opt.threads threads: the gradient ctx.grad (with deriv) from
// zero, and adding to group_sum (with groups) and total, as a single pass
// would.
void chunked_terms(EvalContext& ctx, bool deriv, bool groups, const EvalTerms& terms,
                   const ChunkPlan& plan, std::array<double, 34>& group_sum, double& total);
