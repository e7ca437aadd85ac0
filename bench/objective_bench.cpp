// The objective function on a real model: nanoseconds per restraint of each
// kind and per non-bonded pair, value and gradient, single thread; then the
// whole evaluation (every restraint and the soft sphere) on 1, 2 and 4
// threads (BENCH_THREADS lists others, e.g. 1,2,3,8), in wall-clock
// microseconds per evaluation.
//
//   objective_bench [PDB file] [repetitions]
//
// BENCH_COPIES=N takes the structure N times over (N chains, 100 A apart),
// for the figures of a large model; BENCH_ONLY=K times case K of the first
// table alone (0: the whole evaluation alone).
// The model is the file's heavy atoms (default: haemoglobin 1HHO, 287
// residues, from the shared data). Its restraints are built from the
// structure's own geometry, as stereochemical and template-distance
// restraints would be: bonds (atoms closer than 1.9 A), angles of bonded
// triples, dihedral angles of bonded quadruples (cosine and gaussian),
// and template distances between CA atoms and between N and O atoms closer
// than 10 A, with one mode (a single template) and with three (three
// templates). The dynamic soft sphere runs over the pair list of the
// contact shell 4.0 A, bonded atoms and angle ends excluded.
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "interpreter/variables.h"
#include "objective/objfunc.h"
#include "objective/pairs.h"
#include "objective/preppdf.h"
#include "objective/tests/pdb_atoms.h"
#include "objective/tests/real_restraints.h"
#include "residues/atom_selection.h"
#include "restraints/eval.h"
#include "restraints/restraint_set.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/rdmsg.h"
#include "state/run.h"

namespace {

// Processor time of this thread, in nanoseconds (a loaded machine does not
// inflate it the way it does the wall clock).
double thread_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

// Wall-clock nanoseconds now.
double wall_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

// Nanoseconds per item of one evaluation with value and gradient: the best
// of five batches of `reps` evaluations.
double time_evaluations(Run& run, int reps, long items) {
  float e = 0.0f;
  objfunc(run, true, false, e);  // warm
  double best = 1e300;
  for (int batch = 0; batch < 5; ++batch) {
    const double t0 = thread_ns();
    for (int i = 0; i < reps; ++i) objfunc(run, true, false, e);
    best = std::min(best, thread_ns() - t0);
  }
  return best / (static_cast<double>(reps) * static_cast<double>(items));
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : std::string(TESSARIN_DATA_DIR) + "/structures/1HHO.pdb";
  const int reps = argc > 2 ? std::atoi(argv[2]) : 200;
  if (!std::filesystem::exists(path)) {
    std::printf("objective_bench: no structure %s\n", path.c_str());
    return 0;
  }
  PdbAtoms p = read_pdb_atoms(path);
  // BENCH_COPIES=N: the structure N times over, each copy 100 A further
  // along x (a model of N chains, for the figures of large models).
  if (const char* copies = std::getenv("BENCH_COPIES")) {
    const PdbAtoms one = p;
    const int nres1 = one.residue.back();
    for (int k = 1; k < std::max(1, std::atoi(copies)); ++k)
      for (std::size_t a = 0; a < one.xyz.size(); ++a) {
        p.xyz.push_back({one.xyz[a][0] + 100.0f * k, one.xyz[a][1], one.xyz[a][2]});
        p.residue.push_back(one.residue[a] + k * nres1);
        p.name.push_back(one.name[a]);
      }
  }
  const int natm = static_cast<int>(p.xyz.size());
  const int nres = p.residue.back();

  auto owner = std::make_unique<Run>();
  Run& run = *owner;
  attach_log(run);
  log_state().out = std::getenv("BENCH_LOG") ? stdout : std::fopen("/dev/null", "w");
  rdmsg(TESSARIN_SOURCE_DIR "/lib/messages.lib", run.top);
  rditop(run.top, run.units, 11, TESSARIN_SOURCE_DIR "/lib/top.ini", 0);
  for (int n = 1; n <= 5; ++n) run.top.i(topvar::OUTPUT_CONTROL, n) = 1;
  run.top.i(topvar::STOP_ON_ERROR) = 1;
  run.opt.threads = 1;  // the figures per item on one thread
  inialloc(run, 0);
  update_maxres_maxatm(run, 0, nres, natm, 1.0f);
  model_common& m = run.model;
  m.natm = m.natmps = natm;
  m.nres = nres;
  for (int a = 1; a <= natm; ++a) {
    m.x(a) = p.xyz[a - 1][0], m.y(a) = p.xyz[a - 1][1], m.z(a) = p.xyz[a - 1][2];
    m.iresatm(a) = p.residue[a - 1];
    m.iattyp(a) = 1;
  }
  for (int a = natm; a >= 1; --a) m.iatmr1(p.residue[a - 1]) = a;
  pickall(m);
  run.restr.nphycns = 33;
  run.restr.nrspan = {0, 0, 1000000};
  run.top.r(topvar::CONTACT_SHELL) = 4.0f;
  run.radii.ntyp = 1;
  run.radii.radtyp[1][3] = 1.9f;  // scaled by 0.82: a carbon-like contact at 3.1 A

  std::vector<RestraintKind> kinds = add_real_restraints(run, p);
  if (kinds.empty()) {
    std::printf("objective_bench: restraint arrays too small\n");
    return 1;
  }

  std::printf("objective_bench: %s, %d heavy atoms, %d residues; %d evaluations each\n",
              path.c_str(), natm, nres, reps);
  std::printf("value and gradient, ns per item (single thread)\n");
  restr_common& r = run.restr;
  top_common& top = run.top;
  // The selections measured: each kind alone, then all of them; the last
  // entry stands for the soft sphere alone over the pair list.
  std::vector<std::vector<int>> selections;
  std::vector<int> all;
  for (const RestraintKind& k : kinds) {
    selections.push_back(k.restraints);
    all.insert(all.end(), k.restraints.begin(), k.restraints.end());
  }
  selections.push_back(all);
  const std::size_t sphere = selections.size();
  // Every case measured in turn, the rounds repeated, and the best of the
  // rounds kept, so that a burst of load on the machine does not decide.
  const char* only = std::getenv("BENCH_ONLY");  // a case's number, for profiling
  std::vector<double> best(sphere + 1, 1e300);
  int npairs = 0;
  float e_sphere = 0.0f;
  for (int round = 0; round < 4; ++round)
    for (std::size_t k = 0; k <= sphere; ++k) {
      if (only && std::atoi(only) != static_cast<int>(k) + 1) continue;
      r.nindcsr = 0;
      top.l(topvar::DYNAMIC_PAIRS) = 0;
      top.l(topvar::DYNAMIC_SPHERE) = k == sphere;
      if (k < sphere)
        for (int idx : selections[k]) r.indcsr(++r.nindcsr) = idx;
      preppdf(run, top.i(topvar::OPTIMIZATON_METHOD));
      long items = r.nindcsr;
      if (k == sphere) {
        objfunc(run, true, false, e_sphere);  // builds the list, then keeps it
        top.l(topvar::DYNAMIC_PAIRS) = 0;
        items = npairs = r.npairs;
      }
      best[k] = std::min(best[k], time_evaluations(run, reps, items));
    }
  for (std::size_t k = 0; k <= sphere; ++k) {
    if (only && std::atoi(only) != static_cast<int>(k) + 1) continue;
    if (k < sphere)
      std::printf("  %-50s %8zu restraints  %7.1f ns\n",
                  k < kinds.size() ? kinds[k].name.c_str() : "all of them", selections[k].size(),
                  best[k]);
    else
      std::printf("  %-50s %8d pairs       %7.1f ns   (soft-sphere energy %.1f)\n",
                  "soft sphere, pair list of 4.0 A", npairs, best[k], e_sphere);
  }

  // Building the list.
  top.l(topvar::DYNAMIC_SPHERE) = 1;
  preppdf(run, top.i(topvar::OPTIMIZATON_METHOD));
  const int builds = std::getenv("BENCH_BUILDS") ? std::atoi(std::getenv("BENCH_BUILDS")) : 20;
  double build = 1e300;
  for (int round = 0; round < 4; ++round) {
    const double t0 = thread_ns();
    for (int k = 0; k < builds; ++k) upddyn(run);
    build = std::min(build, (thread_ns() - t0) / builds / 1000.0);
  }
  std::printf("  pair-list build (routine %d, %d pairs): %.0f us\n", run.opt.ipairrt, r.npairs,
              build);

  // The whole evaluation over threads: every restraint and the soft sphere
  // over the list just built, wall time, the best of five batches.
  if (only && std::atoi(only) != 0) return 0;  // BENCH_ONLY=0: this figure alone
  std::vector<int> counts = {1, 2, 4};
  if (const char* list = std::getenv("BENCH_THREADS")) {
    counts.clear();
    for (const char* c = list; *c;) {
      char* end = nullptr;
      const long n = std::strtol(c, &end, 10);
      if (end == c) break;
      if (n >= 1 && n <= 1024) counts.push_back(static_cast<int>(n));
      c = *end == ',' ? end + 1 : end;
    }
  }
  r.nindcsr = 0;
  for (int idx : all) r.indcsr(++r.nindcsr) = idx;
  top.l(topvar::DYNAMIC_PAIRS) = 0;
  std::printf("whole evaluation, %d restraints and %d pairs, wall us per evaluation\n",
              r.nindcsr, r.npairs);
  double one = 0.0;
  for (int threads : counts) {
    run.opt.threads = threads;
    float e = 0.0f;
    objfunc(run, true, false, e);  // the threads started, the work areas sized
    double best = 1e300;
    for (int batch = 0; batch < 5; ++batch) {
      const double t0 = wall_ns();
      for (int k = 0; k < reps; ++k) objfunc(run, true, false, e);
      best = std::min(best, (wall_ns() - t0) / reps / 1000.0);
    }
    if (one == 0.0) one = best;
    std::printf("  %2d thread%s %10.1f us   %5.2fx   (value %.4f)\n", threads,
                threads > 1 ? "s" : " ", best, one / best, e);
  }
  return 0;
}
