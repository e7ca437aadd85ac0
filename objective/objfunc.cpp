/*
 * Sums the objective function over the current coordinates, each term adding its derivatives to
 * shared gradient arrays. objfunc drives it: it refreshes the pair list, stops on a pending error
 * or a bad schedule step, then builds an EvalContext that carries settings, coordinates, gradient
 * pointers and group factors down to the term functions. Pair and solvent terms go through
 * featpdf2, except that a soft sphere standing alone takes a batch path over gathered atoms. The
 * order matters: pseudo runs before any term reads coordinates, and dpseudo after the last term
 * has added its gradient.
 */
#include "objective/objfunc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/messages.h"
#include "objective/eval_chunks.h"
#include "objective/pairs.h"
#include "objective/pseudo.h"
#include "objective/restraint_batches.h"
#include "objective/soft_sphere.h"
#include "objective/symmetry.h"
#include "restraints/features.h"  // report_fault
#include "restraints/kernels.h"
#include "state/run.h"

using namespace topvar;

RestraintViews restraint_views(const restr_common& r) {
  RestraintViews views;
  views.hdr = r.itcsr.data();
  views.iatm = r.iatm.data();
  views.ipcsr = r.ipcsr.data();
  views.indatm = r.indatm.data();
  views.pcsr = r.pcsr.data();
  // The loop bound is capped at the columns the header table has, while ncsr_declared keeps the
  // uncapped count: 120 declared with 100 columns gives 100 and 120.
  views.ncsr = std::min(r.ncsr, r.itcsr.extent(2));
  views.ncsr_declared = r.ncsr;
  views.nsel_declared = r.nindcsr;
  return views;
}

EvalContext eval_context(Run& run, int step) {
  model_common& mdl = run.model;
  opt_common& opt = run.opt;
  top_common& top = run.top;
  EvalContext ctx;
  ctx.settings = eval_settings(run);
  // Coords and Grad hold raw pointers into the run's arrays, so a context must be built anew after
  // anything that reallocates them.
  ctx.coords = Coords{mdl.x.data(), mdl.y.data(), mdl.z.data(), mdl.atmacc.data(),
                      mdl.natngh.data(), std::min(mdl.natmps, mdl.x.extent(1))};
  ctx.grad = Grad{opt.dvx.data(), opt.dvy.data(), opt.dvz.data()};
  ctx.nphycns = std::clamp(run.restr.nphycns, 0, sched_common::NGROUP);
  // For a step outside the schedule the factors stay at 0.0; objfunc turns such a step away before
  // it gets here.
  if (step >= 1 && step <= sched_common::MSTEP)
    for (int g = 1; g <= ctx.nphycns; ++g) ctx.factor[g] = run.sched.scfsch[step][g];
  ctx.sphere = top.l(DYNAMIC_SPHERE) != 0;
  ctx.coulomb = top.l(DYNAMIC_COULOMB) != 0;
  ctx.lennard = top.l(DYNAMIC_LENNARD) != 0;
  ctx.stat = top.l(DYNAMIC_TESSARIN) != 0;
  ctx.solvent = top.l(DYNAMIC_SOLVENT) != 0;
  ctx.sphere_sd = top.r(SPHERE_STDV);
  ctx.run = &run;
  return ctx;
}

// The kernel hands back a fault code, which is turned into a message here; the energy is returned
// in either case. The parameter count is unnamed because the kernel call does not take it.
float featpdf2(bool deriv, float scale, int form, int modality, int feat, const int* atoms,
               int natoms, const float* params, int, const EvalSettings& s, const Coords& c,
               Grad& g) {
  int fault = kern::FAULT_NONE;
  const float e = kern::restraint_energy(deriv, scale, form, modality, feat, atoms, natoms,
                                         params, s, c, g, fault);
  if (fault != kern::FAULT_NONE) report_fault(fault, form, feat, "featpdf2");
  return e;
}

namespace {

// Adds e to the energy of group g when g is one of the groups in use.
void add_group(std::array<float, 34>& ephy, const EvalContext& ctx, int g, float e) {
  // A group above nphycns also has factor 0.0, so leaving it out here agrees with the total summed
  // without groups.
  if (g >= 1 && g <= ctx.nphycns) ephy[g] += e;
}

// The scaled soft-sphere radius of an atom type; 0.0 for a type outside the
// table.
float radius_of(const Run& run, int type) {
  return type >= 1 && type <= lib_common::MATTYP ? run.lib.soltab[type] : 0.0f;
}

// One library restraint k of the atom-class library on the atoms a (m of
// them), with its own form, feature and parameters; 0.0 when k is not a
// library restraint or its feature needs other atoms than it is given.
float library_restraint(EvalContext& ctx, bool deriv, float scale, int k, const int* a, int m) {
  const restr_common& r = ctx.run->restr;
  if (k < 1 || k > std::min(r.nacsr, r.itacsr.extent(2))) return 0.0f;
  const int form = r.itacsr(1, k), modality = r.itacsr(2, k), feat = r.itacsr(3, k);
  const int np = r.itacsr(6, k), start = r.ipacsr(k);
  // The parameters lie at start to start + np - 1: start 5 with np 3 ends at 7, and that last
  // position must be inside pacsr.
  if (start < 1 || np < 0 || start - 1 + np > r.pacsr.extent(1)) return 0.0f;
  const bool one_atom = feat == FEAT_ATOM_VALUE || feat == FEAT_NEIGHBOUR_COUNT;
  const bool two_atoms = feat == FEAT_DISTANCE || feat == FEAT_MIN_DISTANCE;
  // A one-atom feature is accepted whatever m is, but a distance needs exactly two atoms, so a
  // distance restraint reached from the solvent term gives 0.0.
  if (!one_atom && !(two_atoms && m == 2)) return 0.0f;
  return featpdf2(deriv, scale, form, modality, feat, a, m, &r.pacsr(start), np, ctx.settings,
                  ctx.coords, ctx.grad);
}

// Treats the pair as a lower-bound restraint on its distance, the bound being the sum of the
// radii: 1.6 and 1.9 give 3.5.
float vdwdyn(EvalContext& ctx, bool deriv, int i, int j) {
  const Run& run = *ctx.run;
  const float ri = radius_of(run, run.model.iattyp(i)), rj = radius_of(run, run.model.iattyp(j));
  // Without this test an atom that has no radius would still meet a wall at its partner's radius.
  if (ri < 1.0e-4f || rj < 1.0e-4f) return 0.0f;
  const int a[2] = {i, j};
  const float p[2] = {ri + rj, ctx.sphere_sd};
  return featpdf2(deriv, ctx.factor[GRP_SOFT_SPHERE], FORM_LOWER_BOUND, 0, FEAT_DISTANCE, a, 2, p,
                  2, ctx.settings, ctx.coords, ctx.grad);
}

float couldyn(EvalContext& ctx, bool deriv, int i, int j) {
  const model_common& mdl = ctx.run->model;
  const int a[2] = {i, j};
  const float p[2] = {mdl.charge(i), mdl.charge(j)};
  return featpdf2(deriv, ctx.factor[GRP_COULOMB], FORM_COULOMB, 0, FEAT_DISTANCE, a, 2, p, 2,
                  ctx.settings, ctx.coords, ctx.grad);
}

float lnrddyn(EvalContext& ctx, bool deriv, int i, int j) {
  const Run& run = *ctx.run;
  const int ti = run.model.iattyp(i), tj = run.model.iattyp(j);
  constexpr int n = lib_common::MATTYP;
  if (ti < 1 || ti > n || tj < 1 || tj > n) return 0.0f;
  const int a[2] = {i, j};
  // The pair tables are flat with the first type running fastest, so types 3 and 2 give cell 2 +
  // n. The range check above keeps the cell within 0 to n * n - 1.
  const int cell = (ti - 1) + n * (tj - 1);
  const float p[2] = {run.lib.pairtab1[cell], run.lib.pairtab2[cell]};
  return featpdf2(deriv, ctx.factor[GRP_LENNARD_JONES], FORM_LENNARD_JONES, 0, FEAT_DISTANCE, a,
                  2, p, 2, ctx.settings, ctx.coords, ctx.grad);
}

float anydyn(EvalContext& ctx, bool deriv, int i, int j) {
  const Run& run = *ctx.run;
  const int ci = run.model.iatta(i), cj = run.model.iatta(j);
  const auto& table = run.restr.iarsr2;
  // The table maps two atom classes to a library restraint number; library_restraint then rejects
  // numbers that are out of range.
  if (ci < 1 || cj < 1 || ci > table.extent(1) || cj > table.extent(2)) return 0.0f;
  const int a[2] = {i, j};
  return library_restraint(ctx, deriv, ctx.factor[GRP_STAT_PAIR], table(ci, cj), a, 2);
}

// Each atom's position and radius side by side, gathered once per
// evaluation for the soft-sphere term, so that a pair reads two 16-byte
// records (the preparation sized the work area).
const SphereAtom* gather_sphere_atoms(EvalContext& ctx) {
  Run& run = *ctx.run;
  const int natm = std::min(run.model.natm, ctx.coords.natmps);
  std::vector<SphereAtom>& atoms = run.opt.sphere_atoms;
  // The vector grows but never shrinks here, so it may hold more than natm records. It must have
  // its size before data() is taken below.
  if (atoms.size() < static_cast<std::size_t>(natm)) atoms.resize(natm);  // not prepared
  const int* typ = run.model.iattyp.data();
  const float* soltab = run.lib.soltab.data();
  const float *x = ctx.coords.x, *y = ctx.coords.y, *z = ctx.coords.z;
  SphereAtom* out = atoms.data();
  // Each slice writes only its own records of out, so slices need no locking.
  for_atom_slices(run, natm, [=](int a0, int a1) {
    for (int a = a0; a < a1; ++a) {
      // As unsigned, one comparison covers both ends of the range: type 0 wraps round to a huge
      // number and fails, type 170 gives 169 and passes.
      const unsigned t = static_cast<unsigned>(typ[a]);
      const float r = t - 1u < 170u ? soltab[t] : 0.0f;
      // An atom without a radius never makes a pair reach the wall.
      out[a] = {x[a], y[a], z[a], r < 1.0e-4f ? -1.0e30f : r};
    }
  });
  return out;
}

// Message 790 once per command: the evaluation is refused while an error is
// pending.
bool refused(Run& run) {
  if (!recover(0)) return false;
  if (!run.opt.refusal_reported) {
    wrtmsg(790, "objfunc", {.err = 0, .I = {run.top.i(ERROR_STATUS)}});
    run.opt.refusal_reported = true;
  }
  return true;
}

}  // namespace

float featpdf_non_bonded(EvalContext& ctx, bool deriv, int i, int j, bool groups,
                         std::array<float, 34>& ephy) {
  float sum = 0.0f;
  auto term = [&](bool on, int group, float (*fn)(EvalContext&, bool, int, int)) {
    if (!on) return;
    const float e = fn(ctx, deriv, i, j);
    sum += e;
    if (groups) add_group(ephy, ctx, group, e);
  };
  term(ctx.sphere, GRP_SOFT_SPHERE, vdwdyn);
  term(ctx.coulomb, GRP_COULOMB, couldyn);
  term(ctx.lennard, GRP_LENNARD_JONES, lnrddyn);
  term(ctx.stat, GRP_STAT_PAIR, anydyn);
  return sum;
}

float featpdf_dynamic_solvent(EvalContext& ctx, bool deriv, int a, bool groups,
                              std::array<float, 34>& ephy) {
  const restr_common& r = ctx.run->restr;
  const int c = ctx.run->model.iatta(a);
  if (c < 1 || c > r.iarsr.extent(1)) return 0.0f;
  // The address of a serves as an atom list of length one.
  const float e = library_restraint(ctx, deriv, ctx.factor[GRP_SOLVENT], r.iarsr(c), &a, 1);
  if (groups) add_group(ephy, ctx, GRP_SOLVENT, e);
  return e;
}

void pair_terms(EvalContext& ctx, bool deriv, bool groups, const SphereAtom* sphere_atoms,
                const int* ip, int npairs, std::array<double, 34>& group_sum, double& total) {
  if (sphere_atoms) {
    const double e = soft_sphere_energy(sphere_atoms, ip, npairs, ctx.factor[GRP_SOFT_SPHERE],
                                        ctx.sphere_sd, deriv, ctx.grad);
    if (groups) {
      if (GRP_SOFT_SPHERE <= ctx.nphycns) group_sum[GRP_SOFT_SPHERE] += e;
    } else {
      total += e;
    }
    return;
  }
  // These sums are float and start afresh in each call, so dividing the pair list differently over
  // calls can change the last digits.
  std::array<float, 34> pair_groups{};
  for (int p = 0; p < npairs; ++p) {
    const float e = featpdf_non_bonded(ctx, deriv, ip[2 * p], ip[2 * p + 1], groups, pair_groups);
    // With groups the energy is already in pair_groups, and objfunc adds the group sums to its
    // total at the end; adding it here too would count it twice.
    if (!groups) total += e;
  }
  for (int g = 1; g <= ctx.nphycns; ++g) group_sum[g] += pair_groups[g];
}

bool objfunc(Run& run, bool deriv, bool groups, float& value) {
  value = -999.0f;
  // The list is refreshed before the error check so that an error met while building it also stops
  // the evaluation.
  getpairs(run);
  if (refused(run)) return false;
  const int step = run.top.i(SCHEDULE_STEP);
  if (step < 1 || step > sched_common::MSTEP) {
    wrtmsg(235, "objfunc", {.I = {step}});
    return false;
  }

  model_common& mdl = run.model;
  opt_common& opt = run.opt;
  restr_common& r = run.restr;
  EvalContext ctx = eval_context(run, step);
  std::array<float, 34>& ephy = opt.ephy;
  // Groups count from 1, hence the offset: with 5 groups in use entries 1 to 5 are cleared and the
  // others keep their values.
  if (groups) std::fill(ephy.begin() + 1, ephy.begin() + 1 + ctx.nphycns, 0.0f);

  // ctx.coords points into the same model arrays, so coordinates written here are the ones the
  // terms below read.
  pseudo(mdl, run.pseudo);

  // Restraints in selection order, then the dynamic pairs in list order;
  // the gradient of every atom that a term may reach starts from zero,
  // selected or not.
  const RestraintViews views = restraint_views(r);
  const int nsel = std::min(r.nindcsr, r.indcsr.extent(1));
  // The solvent switch is left out because that term runs over atoms and needs no pair list.
  const bool dynamic = ctx.sphere || ctx.coulomb || ctx.lennard || ctx.stat;
  const int npairs = dynamic ? std::max(0, std::min(r.npairs, r.iapairs.extent(2))) : 0;
  // The soft sphere alone takes its own path over gathered atoms.
  const bool sphere_only = ctx.sphere && !ctx.coulomb && !ctx.lennard && !ctx.stat;
  // The null pointer is also the signal that sends pair_terms down its general path.
  const SphereAtom* sphere_atoms = npairs > 0 && sphere_only ? gather_sphere_atoms(ctx) : nullptr;
  // Sums are kept in double, so that small energies are not lost against a large running sum, and
  // narrowed to float at the end.
  std::array<double, 34> group_sum{};
  double total = 0.0;
  const EvalTerms terms{r.indcsr.data(), nsel, views, r.iapairs.data(), npairs, sphere_atoms};
  const ChunkPlan plan = plan_chunks(nsel, npairs);
  if (plan.count() > 1) {
    // Both term loops and the reset of the gradient are left to chunked_terms on this branch.
    chunked_terms(ctx, deriv, groups, terms, plan, group_sum, total);
  } else {
    if (deriv) {
      const int natmps = ctx.coords.natmps;
      std::fill_n(ctx.grad.dx, natmps, 0.0f);
      std::fill_n(ctx.grad.dy, natmps, 0.0f);
      std::fill_n(ctx.grad.dz, natmps, 0.0f);
    }
    restraint_energies(deriv, groups, terms.sel, nsel, views, ctx.factor, ctx.nphycns,
                       ctx.settings, ctx.coords, ctx.grad, group_sum, total);
    if (npairs > 0) pair_terms(ctx, deriv, groups, sphere_atoms, terms.pairs, npairs, group_sum, total);
  }

  // Solvent term of the selected real atoms.
  if (ctx.solvent) {
    std::array<float, 34> solvent_group{};
    // natsel counts selection sets from 0 while the second index of indats counts them from 1;
    // both refer to the same set here.
    const int nreal = std::min(mdl.natsel[0], mdl.indats.extent(1));
    for (int k = 1; k <= nreal; ++k) {
      const int a = mdl.indats(k, 1);
      if (a < 1 || a > mdl.natm) continue;
      const float e = featpdf_dynamic_solvent(ctx, deriv, a, groups, solvent_group);
      if (!groups) total += e;
    }
    if (groups) group_sum[GRP_SOLVENT] += solvent_group[GRP_SOLVENT];
  }

  if (groups) {
    for (int g = 1; g <= ctx.nphycns; ++g) {
      ephy[g] = static_cast<float>(group_sum[g]);
      // The rounded float is added, not the double sum, so the total before symmetry is built from
      // exactly the values reported in ephy.
      total += ephy[g];
    }
  }

  symmetry_common& sym = run.symmetry;
  // symterm is stored on every evaluation, also as 0.0, so no earlier value lingers. It belongs to
  // no group, so the ephy entries do not include it.
  sym.symterm = sym.nsymseg < 1 ? 0.0f : e_symmetry(deriv, sym, ctx.coords, ctx.grad);
  total += sym.symterm;

  // A new term with derivatives has to go above this call, or its gradient would miss this pass.
  if (deriv) dpseudo(mdl, run.pseudo, ctx.grad);
  value = static_cast<float>(total);
  // The terms may have raised an error since the first check; value is already stored by then, so
  // only the answer tells.
  return !recover(0);
}
