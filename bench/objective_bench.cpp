// The objective function on a real model: nanoseconds per restraint of each
// kind and per non-bonded pair, value and gradient, single thread.
//
//   objective_bench [PDB file] [repetitions]
//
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
#include "residues/atom_selection.h"
#include "restraints/eval.h"
#include "restraints/restraint_set.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/rdmsg.h"
#include "state/run.h"

namespace {

struct Kind {
  std::string name;
  std::vector<int> restraints;  // indices into the set
};

// Appends a restraint to the set; the caller selects restraints itself.
int add(Run& run, int form, int modality, int feat, std::vector<int> atoms,
        std::vector<float> params) {
  addone(run.restr, atoms, params, form, modality, feat, 1);
  return run.restr.ncsr;
}

float dist(const PdbAtoms& p, int a, int b) {
  const auto& u = p.xyz[a - 1];
  const auto& v = p.xyz[b - 1];
  return std::sqrt((u[0] - v[0]) * (u[0] - v[0]) + (u[1] - v[1]) * (u[1] - v[1]) +
                   (u[2] - v[2]) * (u[2] - v[2]));
}

// Processor time of this thread, in nanoseconds (a loaded machine does not
// inflate it the way it does the wall clock).
double thread_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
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
  const PdbAtoms p = read_pdb_atoms(path);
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

  // Bonds from atom distances, then angles and dihedrals over them.
  std::vector<std::vector<int>> bonded(natm + 1);
  std::vector<std::pair<int, int>> bonds;
  for (int i = 1; i <= natm; ++i)
    for (int j = i + 1; j <= natm && p.residue[j - 1] <= p.residue[i - 1] + 1; ++j)
      if (dist(p, i, j) < 1.9f) {
        bonds.push_back({i, j});
        bonded[i].push_back(j);
        bonded[j].push_back(i);
      }
  std::vector<std::array<int, 3>> angles;
  for (int b = 1; b <= natm; ++b)
    for (std::size_t u = 0; u < bonded[b].size(); ++u)
      for (std::size_t v = u + 1; v < bonded[b].size(); ++v)
        angles.push_back({bonded[b][u], b, bonded[b][v]});
  std::vector<std::array<int, 4>> dihedrals;
  for (const auto& [b, c] : bonds)
    for (int a : bonded[b])
      for (int d : bonded[c])
        if (a != c && d != b && a != d) dihedrals.push_back({a, b, c, d});

  // The same lists as the model's topology, for the excluded pairs of the
  // soft sphere.
  mkilst_common& t = run.mkilst;
  for (const auto& [a, b] : bonds)
    if (t.nbnd < t.iatb.extent(2)) ++t.nbnd, t.iatb(1, t.nbnd) = a, t.iatb(2, t.nbnd) = b;
  for (const auto& g : angles)
    if (t.nang < t.iata.extent(2))
      ++t.nang, t.iata(1, t.nang) = g[0], t.iata(2, t.nang) = g[1], t.iata(3, t.nang) = g[2];
  for (const auto& d : dihedrals)
    if (t.ndih < t.iatd.extent(2)) {
      ++t.ndih;
      for (int k = 0; k < 4; ++k) t.iatd(k + 1, t.ndih) = d[k];
    }

  int nrsr = static_cast<int>(bonds.size() + angles.size() + 2 * dihedrals.size());
  std::vector<int> ca, n_atoms, o_atoms;
  for (int a = 1; a <= natm; ++a) {
    if (p.name[a - 1] == " CA ") ca.push_back(a);
    if (p.name[a - 1] == " N  ") n_atoms.push_back(a);
    if (p.name[a - 1] == " O  ") o_atoms.push_back(a);
  }
  std::vector<std::pair<int, int>> template_pairs;
  for (std::size_t i = 0; i < ca.size(); ++i)
    for (std::size_t j = i + 1; j < ca.size(); ++j)
      if (dist(p, ca[i], ca[j]) < 10.0f) template_pairs.push_back({ca[i], ca[j]});
  for (int a : n_atoms)
    for (int b : o_atoms)
      if (std::abs(p.residue[a - 1] - p.residue[b - 1]) > 2 && dist(p, a, b) < 10.0f)
        template_pairs.push_back({a, b});
  nrsr += 2 * static_cast<int>(template_pairs.size());
  update_maxcns(run, 0, nrsr + 10);
  if (run.restr.itcsr.extent(2) < nrsr + 1) {
    std::printf("objective_bench: restraint arrays too small\n");
    return 1;
  }

  // Each restraint a little off the structure's own value, as a restraint
  // from another structure would be.
  auto wobble = [](int i) { return 0.05f * std::sin(0.7f * static_cast<float>(i)); };
  std::vector<Kind> kinds = {{"bond (gaussian distance)", {}},
                             {"angle (gaussian)", {}},
                             {"dihedral (cosine, periodicity 3)", {}},
                             {"dihedral (gaussian)", {}},
                             {"template distance, 1 template (gaussian)", {}},
                             {"template distance, 3 templates (multi-gaussian)", {}}};
  int i = 0;
  for (const auto& [a, b] : bonds)
    kinds[0].restraints.push_back(add(run, FORM_GAUSSIAN, 0, FEAT_DISTANCE, {a, b},
                                      {dist(p, a, b) + wobble(++i), 0.02f}));
  for (const auto& t : angles) {
    const auto& u = p.xyz[t[0] - 1];
    const auto& v = p.xyz[t[1] - 1];
    const auto& w = p.xyz[t[2] - 1];
    const float ux = u[0] - v[0], uy = u[1] - v[1], uz = u[2] - v[2];
    const float wx = w[0] - v[0], wy = w[1] - v[1], wz = w[2] - v[2];
    const float cs = (ux * wx + uy * wy + uz * wz) /
                     std::sqrt((ux * ux + uy * uy + uz * uz) * (wx * wx + wy * wy + wz * wz));
    kinds[1].restraints.push_back(add(run, FORM_GAUSSIAN, 0, FEAT_ANGLE, {t[0], t[1], t[2]},
                                      {std::acos(cs) + wobble(++i), 0.05f}));
  }
  for (const auto& d : dihedrals) {
    kinds[2].restraints.push_back(
        add(run, FORM_COSINE, 3, FEAT_DIHEDRAL, {d[0], d[1], d[2], d[3]}, {0.0f, 1.6f}));
    kinds[3].restraints.push_back(add(run, FORM_GAUSSIAN, 0, FEAT_DIHEDRAL,
                                      {d[0], d[1], d[2], d[3]}, {wobble(++i) * 20.0f, 0.3f}));
  }
  for (const auto& [a, b] : template_pairs) {
    const float d = dist(p, a, b);
    kinds[4].restraints.push_back(
        add(run, FORM_GAUSSIAN, 0, FEAT_DISTANCE, {a, b}, {d + wobble(++i), 0.4f}));
    kinds[5].restraints.push_back(
        add(run, FORM_MULTI_GAUSSIAN, 3, FEAT_DISTANCE, {a, b},
            {0.5f, 0.3f, 0.2f, d + wobble(++i), d - 0.6f, d + 1.1f, 0.4f, 0.6f, 0.8f}));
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
  for (const Kind& k : kinds) {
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
  return 0;
}
