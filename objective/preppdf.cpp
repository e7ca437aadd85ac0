#include "objective/preppdf.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <span>
#include <vector>

#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "objective/eval_chunks.h"
#include "objective/pairs.h"
#include "objective/pseudo.h"
#include "residues/radii.h"
#include "restraints/chk_schedule.h"
#include "restraints/eval.h"
#include "restraints/excluded_pairs.h"
#include "restraints/restraint_set.h"
#include "restraints/rsr_checks.h"
#include "sizing/rules.h"
#include "sizing/shell.h"
#include "state/growth.h"
#include "state/run.h"

using namespace topvar;

namespace {

constexpr float kLargeShift = 8.5e37f;  // forces the first evaluation to build the pair list

// Widens an empty switching range to 0.5 (message 205) and returns the
// factors 1/d^3 and 6/d^3 of its width d (at least 0.01).
std::array<float, 2> switching(top_common& top, int slot) {
  float& on = top.r(slot, 1);
  float& off = top.r(slot, 2);
  if (off - on < 1.0e-6f) {
    off = on + 0.5f;
    wrtmsg(205, "preppdf", {.R = {off}});
  }
  const float d = std::max(0.01f, off - on);
  const float c3 = 1.0f / (d * d * d);
  return {c3, 6.0f * c3};
}

// The scaled radius of every atom type (soltab) and the soft-sphere range,
// twice the largest of -1.0 and the scaled radii.
float scale_radii(Run& run) {
  const radii_common& radii = run.radii;
  lib_common& lib = run.lib;
  const int ntyp = std::clamp(radii.ntyp, 0, radii_common::MATTYP);
  const int column = run.top.i(TOPOLOGY_MODEL);
  std::array<float, radii_common::MATTYP> col{}, scaled{};
  if (column >= 1 && column <= radii_common::MAXMOD) {
    for (int t = 1; t <= ntyp; ++t) col[t - 1] = radii.radtyp[t][column];
  } else {
    wrtmsg(235, "preppdf", {.I = {column}});
  }
  const float range = scalvdw(col, ntyp, run.top.r(RADII_FACTOR), scaled);
  lib.soltab.fill(0.0f);
  std::copy_n(scaled.begin(), ntyp, lib.soltab.begin() + 1);
  return range;
}

// Every atom of selection set 1 has a type of the radius table (203) and a
// radius of at least 1e-4 unless it is "UNDF" (204); each type is reported
// once. Atoms with no type at all (0: a model read from a file, whose
// topology GENERATE_TOPOLOGY has not made) are counted and reported once by
// message 745, which names the cure.
void check_radii(Run& run) {
  const model_common& mdl = run.model;
  const int ntyp = run.radii.ntyp;
  std::set<int> reported;
  int untyped = 0;
  const int nsel = std::min(mdl.natsel[0], mdl.indats.extent(1));
  for (int k = 1; k <= nsel; ++k) {
    const int a = mdl.indats(k, 1);
    if (a < 1 || a > mdl.natm) continue;
    const int t = mdl.iattyp(a);
    if (t == 0) {
      ++untyped;
      continue;
    }
    if (t < 1 || t > ntyp || t > radii_common::MATTYP) {
      if (reported.insert(t).second) wrtmsg(203, "preppdf", {.I = {t}});
      continue;
    }
    if (t != run.special.iundf && run.lib.soltab[t] < 1.0e-4f && reported.insert(t).second)
      wrtmsg(204, "preppdf", {.I = {t}, .R = {run.lib.soltab[t]}});
  }
  if (untyped > 0) wrtmsg(745, "preppdf", {.I = {untyped}});
}

// The excluded-pair table of the model, by NONBONDED_EXCLUSIONS.
void rebuild_exclusions(Run& run) {
  top_common& top = run.top;
  const mkilst_common& t = run.mkilst;
  const model_common& mdl = run.model;
  const ExclusionSwitches sw{top.l(NONBONDED_EXCLUSIONS, 1) != 0, top.l(NONBONDED_EXCLUSIONS, 2) != 0,
                             top.l(NONBONDED_EXCLUSIONS, 3) != 0, top.l(NONBONDED_EXCLUSIONS, 4) != 0};
  auto list = [](const IntArray<2>& a, int count, int per) {
    const int n = std::clamp(count, 0, a.extent(2));
    return std::span<const int>(a.data(), static_cast<std::size_t>(n) * per);
  };
  const int natm = std::min(mdl.natm, mdl.iattyp.extent(1));
  mkexcl(run.hash, run.dynamic_allocation.maxatm, sw, list(t.iatb, t.nbnd, 2),
         list(t.iata, t.nang, 3), list(t.iatd, t.ndih, 4), run.restr,
         std::span<const int>(mdl.iattyp.data(), natm), std::span<const int>(mdl.iresatm.data(), natm),
         run.special.iundf);
}

// A schedule that MAKE_SCHEDULE cut short for a smaller model stops below
// the residue span of this one: with the span taken from the schedule, its
// steps never reach the longer-range restraints and pairs. Said once per
// model size.
void check_schedule_cut(Run& run) {
  sched_common& sched = run.sched;
  const int nres = run.model.nres;
  if (sched.cut_bound < 1 || nres < sched.cut_bound || sched.cut_reported == nres) return;
  if (run.top.i(RESIDUE_SPAN_RANGE, 2) != -999) return;
  sched.cut_reported = nres;
  wrtmsg(761, "preppdf", {.I = {sched.cut_bound, nres}});
}

}  // namespace

int check_selected_restraints(Run& run) {
  const restr_common& r = run.restr;
  const int ncsr = std::min(r.ncsr, r.itcsr.extent(2));
  const int nsel = std::min(r.nindcsr, r.indcsr.extent(1));
  auto fine = [&](int i) {
    const int k = r.indcsr(i);
    return k < 1 || k > ncsr || restraint_evaluable(run, k);
  };
  // A large selection is looked through on the run's threads, in blocks;
  // only when one finds a restraint that cannot be evaluated are the
  // messages written, by the pass below.
  constexpr int kBlock = 16384;
  const int nblocks = (nsel + kBlock - 1) / kBlock;
  if (WorkThreads* pool = nblocks > 1 ? evaluation_threads(run) : nullptr) {
    std::atomic<bool> all_fine{true};
    pool->run(nblocks, [&](int b) {
      const int last = std::min(nsel, (b + 1) * kBlock);
      for (int i = b * kBlock + 1; i <= last; ++i)
        if (!fine(i)) {
          all_fine.store(false, std::memory_order_relaxed);
          return;
        }
    });
    if (all_fine.load(std::memory_order_relaxed)) return 0;
  }
  int bad = 0;
  for (int i = 1; i <= nsel; ++i) {
    const int k = r.indcsr(i);
    if (k < 1 || k > ncsr) continue;  // reported by the evaluation (565)
    if (!restraint_evaluable(run, k)) {
      wrtmsg(791, "preppdf", {.I = {k, r.itcsr(1, k), r.itcsr(3, k), r.itcsr(4, k)}});
      ++bad;
    }
  }
  return bad;
}

void preppdf(Run& run, int& method) {
  top_common& top = run.top;
  model_common& mdl = run.model;
  restr_common& r = run.restr;
  opt_common& opt = run.opt;
  const sched_common& sched = run.sched;
  opt.refusal_reported = false;

  // 1. Checks.
  chk_schedule(top.i(SCHEDULE_STEP), top.i(N_SCHEDULE), "preppdf");
  check_schedule_cut(run);
  chk_model(mdl.natselp, mdl.natm, "preppdf");
  chk_rsr(r.ncsr, r.nindcsr, "preppdf");
  const bool sphere = top.l(DYNAMIC_SPHERE) != 0, lennard = top.l(DYNAMIC_LENNARD) != 0;
  const bool coulomb = top.l(DYNAMIC_COULOMB) != 0, stat = top.l(DYNAMIC_TESSARIN) != 0;
  chk_rsr_combination(sphere, lennard, stat, "preppdf");
  check_selected_restraints(run);

  // 2. The method: OPTIMIZATON_METHOD when defined, else the current step's.
  const int step = top.i(SCHEDULE_STEP);
  const int asked = top.i(OPTIMIZATON_METHOD);
  if (defined_i(asked))
    method = asked;
  else if (step >= 1 && step <= sched_common::MSTEP)
    method = sched.imthsch[step];

  // 3. Exclusions from the model's bonds, angles and dihedrals and the
  // explicit pairs, each class by its switch.
  rebuild_exclusions(run);

  // 4. Coulomb factor.
  opt.fcoul = divide2(4170.04443f, top.r(RELATIVE_DIELECTRIC) * 12.566371f);

  // 5. Dynamic pairs, by the factors of the schedule's first step.
  const auto& first = sched.scfsch[1];
  if ((sphere && first[GRP_SOFT_SPHERE] > 0.0f) || (lennard && first[GRP_LENNARD_JONES] > 0.0f) ||
      (coulomb && first[GRP_COULOMB] > 0.0f) || (stat && first[GRP_STAT_PAIR] > 0.0f))
    top.l(DYNAMIC_PAIRS) = 1;

  // 6-7. Radii.
  const float sphere_range = scale_radii(run);
  if (sphere && first[GRP_SOFT_SPHERE] > 0.0f) check_radii(run);

  // 8-10. Switching factors and the Lennard-Jones tables of every pair of
  // atom types, from the well depths and radii of the parameter library.
  const auto lj = switching(top, LENNARD_JONES_SWITCH);
  opt.swlj3 = lj[0];
  opt.swlj6 = lj[1];
  {
    std::vector<float> a, b;
    lnrdcrm(1.0f, run.param.nbeps, run.param.nbrmin, a, b);
    std::copy(a.begin(), a.end(), run.lib.pairtab1.begin());
    std::copy(b.begin(), b.end(), run.lib.pairtab2.begin());
  }
  const auto cou = switching(top, COULOMB_JONES_SWITCH);
  opt.swcou3 = cou[0];
  opt.swcou6 = cou[1];

  // 11. The contact shell in force; the pair list is sized for it now, so
  // the first build has room.
  opt.contact_shell =
      shell(top.r(CONTACT_SHELL), sphere_range, top.r(LENNARD_JONES_SWITCH, 2),
            top.r(COULOMB_JONES_SWITCH, 2), opt.rngstat, sphere, lennard, coulomb, stat);
  update_mpairs(run, 0, natm2mpairs(mdl.natm, opt.contact_shell));

  // 12-14. Counters, pair-search routine, shifts.
  opt.icount.fill(0);
  opt.ipairrt = ipairtyp(mdl.natm, mdl.natsel[0], mdl.nres, r.nrspan[2], top.i(NLOGN_USE),
                         top.i(NONBONDED_SEL_ATOMS), opt.contact_shell);
  r.npairs = 0;
  opt.shfmax = opt.shfsum = 0.0f;
  opt.shfupd = top.l(DYNAMIC_PAIRS) != 0 ? kLargeShift : 0.0f;

  // The threads the evaluations may use, read once per run and process (a
  // bad value is reported once): a process forked for one model of many
  // has its own share of the cores.
  read_thread_count(run);

  // The soft sphere's work area, sized here so that evaluations allocate
  // nothing.
  if (opt.sphere_atoms.size() < static_cast<std::size_t>(std::max(mdl.natm, 0)))
    opt.sphere_atoms.resize(mdl.natm);

  // 15. Pseudo-atom positions.
  pseudo(mdl, run.pseudo);
}
