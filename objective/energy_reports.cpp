/*
 * Supplies the contributions of a physical group one by one and prints the reports that need more
 * than the group sums. scan_group presents stored restraints and dynamic terms in the same form to
 * a callback, contribution_energy evaluates one of them, and wrt_restraints uses the scan to list
 * the violated ones in a short or a long form. The views handed out point into the arrays of the
 * run or into the contribution itself, so they hold only during the callback. The symmetry,
 * gradient, contact and chain-break reports do not use the scan and work directly on the model and
 * the results of the evaluation.
 */
#include "objective/energy_reports.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "foundation/angles.h"
#include "foundation/files.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/units.h"
#include "foundation/vectors.h"
#include "objective/preppdf.h"
#include "residues/atom_names.h"
#include "residues/atom_specs.h"
#include "residues/residue_types.h"
#include "restraints/excluded_pairs.h"
#include "restraints/features.h"
#include "restraints/rsr_checks.h"
#include "state/run.h"

using namespace topvar;

namespace {

constexpr int kPlotUnit = 17;

// The library restraint k of the atom-class library as a contribution on
// the atoms already stored in c; false when k is not a library restraint
// whose feature reads the m atoms it is given.
bool library_view(const restr_common& r, int k, int m, Contribution& c) {
  // The class tables may hold an index that names no library restraint; such an index is refused
  // before any table is read with it.
  if (k < 1 || k > std::min(r.nacsr, r.itacsr.extent(2))) return false;
  const int feat = r.itacsr(3, k), np = r.itacsr(6, k), start = r.ipacsr(k);
  // The whole parameter block has to lie inside pacsr: start 10 with 6 parameters takes entries 10
  // to 15, so the array must have at least 15.
  if (start < 1 || np < 0 || start - 1 + np > r.pacsr.extent(1)) return false;
  const bool one_atom = feat == FEAT_ATOM_VALUE || feat == FEAT_NEIGHBOUR_COUNT;
  const bool two_atoms = feat == FEAT_DISTANCE || feat == FEAT_MIN_DISTANCE;
  // A distance needs both atoms. A one-atom feature is accepted with either number of atoms.
  if (!one_atom && !(two_atoms && m == 2)) return false;
  const int form = r.itacsr(1, k), n = r.itacsr(2, k);
  const bool modes = form == FORM_MULTI_GAUSSIAN || form == FORM_MULTI_BINORMAL ||
                     form == FORM_CUBIC_SPLINE;
  // The least number of parameters the form reads. For n = 3 these are 9 for the multiple Gaussian
  // (weight, mean, deviation), 18 for the binormal (weight, two means, two deviations,
  // correlation) and 12 for the spline. The products are 64-bit, so a huge modality cannot
  // overflow and pass the test.
  const long long need = form == FORM_MULTI_GAUSSIAN   ? 3LL * n
                         : form == FORM_MULTI_BINORMAL ? 6LL * n
                         : form == FORM_CUBIC_SPLINE   ? 2LL * n + 6
                         : form == FORM_INERT          ? 0
                                                       : 2;
  if ((modes && n < 1) || np < need) return false;
  c.view = RestraintView{r.itacsr(1, k), r.itacsr(2, k), feat, c.atoms, m, &r.pacsr(start), np};
  c.group = r.itacsr(4, k);
  return true;
}

// A two-atom distance restraint of a dynamic pair term, with its two
// parameters in c.params.
void pair_view(Contribution& c, int form, int group) {
  // The view points to the atoms and params inside c, so c has to stay in place while the view is
  // used; a copy of c would still refer to the original. The callers store the atoms before this
  // call.
  c.view = RestraintView{form, 1, FEAT_DISTANCE, c.atoms, 2, c.params, 2};
  c.group = group;
}

// A type outside the table gives 0.0, which is below the limit of the soft-sphere section of
// scan_group, so such a pair is skipped there.
float soltab_of(const Run& run, int atom) {
  const int t = run.model.iattyp(atom);
  return t >= 1 && t <= lib_common::MATTYP ? run.lib.soltab[t] : 0.0f;
}

}  // namespace

// Entry g lists positions in the selection, not restraint indices; entry 0 stays empty. If the
// selected restraints 7, 9 and 12 belong to groups 1, 3 and 1, entry 1 holds {1, 3} and entry 3
// holds {2}. Positions are in ascending order, so a scan by them visits the restraints in the same
// order as a walk through the whole selection.
std::vector<std::vector<int>> selected_by_group(const restr_common& r) {
  std::vector<std::vector<int>> out(34);
  const int nsel = std::min(r.nindcsr, r.indcsr.extent(1));
  const int ncsr = std::min(r.ncsr, r.itcsr.extent(2));
  for (int i = 1; i <= nsel; ++i) {
    const int k = r.indcsr(i);
    if (k < 1 || k > ncsr) continue;
    const int g = r.itcsr(4, k);
    if (g >= 1 && g <= 33) out[static_cast<std::size_t>(g)].push_back(i);
  }
  return out;
}

void scan_group(Run& run, int g, ClassWarning warn,
                const std::function<void(const Contribution&)>& fn,
                const std::vector<int>* positions) {
  // Calls fn for the stored restraints first, then for the dynamic term that belongs to the group,
  // if it is switched on. The section number tells the callback which source a contribution comes
  // from.
  top_common& top = run.top;
  const restr_common& r = run.restr;
  const model_common& m = run.model;

  // 1. The selected restraints of the group.
  const int nsel = std::min(r.nindcsr, r.indcsr.extent(1));
  const int ncsr = std::min(r.ncsr, r.itcsr.extent(2));
  // The listed positions are used as indices without a range test, so they must come from
  // selected_by_group for the selection as it is now.
  const int nlisted = positions ? static_cast<int>(positions->size()) : nsel;
  for (int j = 1; j <= nlisted; ++j) {
    const int i = positions ? (*positions)[static_cast<std::size_t>(j - 1)] : j;
    const int k = r.indcsr(i);
    // The range of k is tested first because the tests after it read tables at k. The group test
    // holds for both ways of walking, so a position from another group does no more than get
    // skipped.
    if (k < 1 || k > ncsr || r.itcsr(4, k) != g || !restraint_evaluable(run, k)) continue;
    Contribution c;
    const int na = r.itcsr(5, k), np = r.itcsr(6, k);
    // Without atoms or parameters the pointer is null and the start index is not used, so users of
    // the view have to look at the counts first.
    c.view = RestraintView{r.itcsr(1, k), r.itcsr(2, k), r.itcsr(3, k),
                           na > 0 ? &r.indatm(r.iatm(k)) : nullptr, na,
                           np > 0 ? &r.pcsr(r.ipcsr(k)) : nullptr, np};
    c.group = g;
    c.position = i;
    c.index = k;
    c.section = 1;
    fn(c);
  }

  // 2. The solvent term of the selected atoms.
  if (g == GRP_SOLVENT && top.l(DYNAMIC_SOLVENT)) {
    const int nreal = std::min(m.natsel[0], m.indats.extent(1));
    for (int i = 1; i <= nreal; ++i) {
      const int a = m.indats(i, 1);
      if (a < 1 || a > m.natm) continue;
      const int cls = m.iatta(a);
      // An atom without a class has no solvent restraint. The two callers want different wording,
      // chosen by warn, and the scan goes on with the next atom.
      if (cls < 1) {
        if (warn == ClassWarning::Message)
          wrtmsg(570, "rms_profile", {.I = {a}});
        else
          log_line(fmt_line("(a,2i5)", "wrviol___W> unknown atom type for atom: ", a));
        continue;
      }
      // A class beyond the table, or one whose library restraint library_view refuses, is passed
      // over without a message.
      if (cls > r.iarsr.extent(1)) continue;
      Contribution c;
      c.atoms[0] = a;
      if (!library_view(r, r.iarsr(cls), 1, c)) continue;
      // Here the position counts selected atoms, and in the pair terms below it counts pairs;
      // neither is a position among the restraints.
      c.position = i;
      c.section = 2;
      fn(c);
    }
  }

  // 3-6. The terms of the dynamic pairs.
  const int section = g == GRP_SOFT_SPHERE && top.l(DYNAMIC_SPHERE)      ? 3
                      : g == GRP_COULOMB && top.l(DYNAMIC_COULOMB)       ? 4
                      : g == GRP_LENNARD_JONES && top.l(DYNAMIC_LENNARD) ? 5
                      : g == GRP_STAT_PAIR && top.l(DYNAMIC_TESSARIN)    ? 6
                                                                         : 0;
  // A group has at most one pair term, so one section number serves the whole loop.
  if (section == 0) return;
  const int npairs = std::min(r.npairs, r.iapairs.extent(2));
  const int natm = std::min(m.natm, m.iattyp.extent(1));
  constexpr int n = lib_common::MATTYP;
  for (int p = 1; p <= npairs; ++p) {
    const int a1 = r.iapairs(1, p), a2 = r.iapairs(2, p);
    if (a1 < 1 || a1 > natm || a2 < 1 || a2 > natm) continue;
    Contribution c;
    c.atoms[0] = a1;
    c.atoms[1] = a2;
    c.position = p;
    c.section = section;
    if (section == 3) {
      const float r1 = soltab_of(run, a1), r2 = soltab_of(run, a2);
      // Written with a negation so that a NaN is refused as well. For an accepted pair the lower
      // bound is the sum of the two values: 1.5 and 1.75 give 3.25.
      if (!(r1 >= 1.0e-4f) || !(r2 >= 1.0e-4f)) continue;
      c.params[0] = r1 + r2;
      c.params[1] = top.r(SPHERE_STDV);
      pair_view(c, FORM_LOWER_BOUND, GRP_SOFT_SPHERE);
    } else if (section == 4) {
      c.params[0] = m.charge(a1);
      c.params[1] = m.charge(a2);
      pair_view(c, FORM_COULOMB, GRP_COULOMB);
    } else if (section == 5) {
      const int t1 = m.iattyp(a1), t2 = m.iattyp(a2);
      if (t1 >= 1 && t1 <= n && t2 >= 1 && t2 <= n) {
        // The pair tables are flat, with the first type running fastest: types 3 and 2 give cell 2
        // + n.
        const int cell = (t1 - 1) + n * (t2 - 1);
        c.params[0] = run.lib.pairtab1[cell];
        c.params[1] = run.lib.pairtab2[cell];
      }
      pair_view(c, FORM_LENNARD_JONES, GRP_LENNARD_JONES);
    } else {
      const int c1 = m.iatta(a1), c2 = m.iatta(a2);
      if (c1 < 1 || c2 < 1) {
        if (warn == ClassWarning::Message)
          wrtmsg(572, "rms_profile", {.I = {a1, a2}});
        else
          log_line(fmt_line("(a,2i5)", "wrviol___W> unknown atom types for atoms: ", a1, a2));
        continue;
      }
      if (c1 > r.iarsr2.extent(1) || c2 > r.iarsr2.extent(2)) continue;
      if (!library_view(r, r.iarsr2(c1, c2), 2, c)) continue;
    }
    fn(c);
  }
}

float contribution_energy(EvalContext& ctx, const Contribution& c) {
  // The evaluators of the dynamic terms are given this local array, so the group energies stored
  // in the run, which the summary prints, are not the ones passed.
  std::array<float, 34> unused{};
  const RestraintView& v = c.view;
  switch (c.section) {
    case 1: {
      Grad none;
      // A group number outside 1..33 has no factor, and its energy is scaled by 0.0.
      const float scale = c.group >= 1 && c.group <= 33 ? ctx.factor[c.group] : 0.0f;
      return featpdf2(false, scale, v.form, v.modality, v.feat, v.atoms, v.natoms, v.params,
                      v.nparams, ctx.settings, ctx.coords, none);
    }
    case 2:
      return featpdf_dynamic_solvent(ctx, false, c.atoms[0], false, unused);
    default: {
      // Only the term of this section.
      EvalContext one = ctx;
      // The flags are set on a copy, so the caller's context keeps its own. With the flags of the
      // run, a pair subject to both a sphere and a Coulomb term would count the sum of the two in
      // each group.
      one.sphere = c.section == 3;
      one.coulomb = c.section == 4;
      one.lennard = c.section == 5;
      one.stat = c.section == 6;
      return featpdf_non_bonded(one, false, c.atoms[0], c.atoms[1], false, unused);
    }
  }
}

// ----------------------------------------------------------------------------
// Listings of the violated restraints.

namespace {

// The group name in its 40 columns.
std::string name40(std::string_view name) {
  std::string s(name.substr(0, std::min<std::size_t>(name.size(), 40)));
  s.resize(40, ' ');
  return s;
}

// The state kept between the callbacks of one listing. The context is built once for all
// restraints, and the counter doubles as the sign that a section has not printed its head yet.
struct Listing {
  Run& run;
  EvalContext ctx;
  bool detailed;
  int counter = 0;  // restraints printed in the current section
  int section = -1;
};

// The one-line form of a violated restraint (wrt_viol_short).
void wrt_viol_short(Listing& L, const Contribution& c, float cutoff, const std::string& name) {
  Run& run = L.run;
  const model_common& m = run.model;
  const RestraintView& v = c.view;
  const Coords& co = L.ctx.coords;
  const EvalSettings& s = L.ctx.settings;
  if (v.natoms < 1) return;  // nothing to name it by
  // The head appears with the first violated restraint, so a section without violations prints
  // nothing.
  if (L.counter == 0) {
    log_line("");
    log_line(std::string(97, '-'));
    log_line("");
    log_line("Feature " + fmt_i(c.group, 2) + std::string(27, ' ') + ": " + name40(name));
    log_line("List of the RVIOL violations larger than   : " + fmt_f(cutoff, 12, 4));
    log_line("");
    log_line("    #   ICSR  RESNO1/2 ATM1/2   INDATM1/2    FEAT"
             "   restr    viol   rviol   RESTR    VIOL   RVIOL");
  }
  const ViolationMeasures vm = violation_measures(v, co, s);
  // Lower-case names refer to the nearest minimum, upper-case ones to the best value, as in the
  // legend of the listing.
  float viol = vm.vmin, VIOL = vm.vheavy, restr = vm.rsrmin, rviol = vm.rvmin;
  float RESTR = vm.rsrheavy, RVIOL = vm.rvheavy;
  float f[2] = {0.0f, 0.0f};
  feature(co, v.atoms, v.natoms, v.feat, f);
  const bool angle = isangle(v.feat);
  // The relative violations are left out of the conversion because they carry no angle unit.
  if (angle) {
    viol = degrees(viol), VIOL = degrees(VIOL), restr = degrees(restr), RESTR = degrees(RESTR);
    f[0] = degrees(f[0]), f[1] = degrees(f[1]);
  }
  ++L.counter;
  auto residue = [&](int a) { return m.iresatm(a); };
  // A residue outside the table is passed on as type 0 instead of being looked up.
  auto code = [&](int a) {
    const int res = m.iresatm(a);
    const int type = res >= 1 && res <= m.irestyp.extent(1) ? m.irestyp(res) : 0;
    return std::string(1, int2chr(run.residues, type));
  };
  auto atom_name = [&](int a) { return std::string(m.atmnam(a).view()); };
  // With a single atom the columns of the second one repeat the first, so the row keeps its
  // layout.
  const int a1 = v.atoms[0], a2 = v.natoms >= 2 ? v.atoms[1] : a1;
  // The numbers are f8.2 fields without blanks between them: one that fills
  // its field is set off by a blank, one too large for it is written in E
  // form, so that a row always splits into its columns.
  std::string row =
      fmt_line("(i5,i7,2(i4,a1),1x,2a4,2i5)", L.counter, c.index, residue(a1), code(a1),
               residue(a2), code(a2), atom_name(a1), atom_name(a2), a1, a2);
  for (float x : {f[0], restr, viol, rviol, RESTR, VIOL, RVIOL}) put_spaced(row, fmt_f_full(x, 8, 2));
  log_line(row);
  // A restraint on two features gets a second row with the same number; the second feature starts
  // at the fifth atom. The 16 blanks stand for the viol and rviol fields of 8 columns each, so the
  // last value comes out under RESTR.
  if (numbfeat(v.feat) == 2) {
    const float restr2 = degrees(rsrmin92(v, co)), RESTR2 = degrees(rsrheavy92(v, co));
    const int a5 = v.atoms[4], a6 = v.atoms[5];
    row = fmt_line("(i5,7x,2(i4,a1),1x,2a4,2i5)", L.counter, residue(a5), code(a5), residue(a6),
                   code(a6), atom_name(a5), atom_name(a6), a5, a6);
    for (float x : {f[1], restr2}) put_spaced(row, fmt_f_full(x, 8, 2));
    log_line(row + std::string(16, ' ') + fmt_f_full(RESTR2, 8, 2));
  }
}

}  // namespace

void wrt_restraints(Run& run, bool detailed) {
  top_common& top = run.top;
  const int step = top.i(SCHEDULE_STEP);
  Listing L{run, eval_context(run, step), detailed};
  if (detailed) {
    for (const std::string& l :
         fmt_lines("(//a//)", "Detailed listing of all violated selected restraints:"))
      log_line(l);
  } else {
    for (const std::string& l : fmt_lines(
             "(///3(a/),/,11(a/))", "List of the violated restraints:",
             "   A restraint is violated when the relative difference",
             "   from the best value (RVIOL) is larger than CUTOFF.",
             "   ICSR   ... index of a restraint in the current set.",
             "   RESNO  ... residue numbers of the first two atoms.",
             "   ATM    ... IUPAC atom names of the first two atoms.",
             "   FEAT   ... the value of the feature in the model.",
             "   restr  ... the mean of the basis restraint with the smallest",
             "              difference from the model (local minimum).",
             "   viol   ... difference from the local minimum.",
             "   rviol  ... relative difference from the local minimum.",
             "   RESTR  ... the best value (global minimum).",
             "   VIOL   ... difference from the best value.",
             "   RVIOL  ... relative difference from the best value."))
      log_line(l);
  }
  // Kept within the 34 lists of selected_by_group, which are indexed by group below.
  const int ngroups = std::clamp(run.restr.nphycns, 0, 33);
  const std::vector<std::vector<int>> by_group = selected_by_group(run.restr);
  for (int g = 1; g <= ngroups; ++g) {
    const float cutoff = top.r(VIOL_REPORT_CUT, g);
    const std::string& name = run.restr.grpnam[g];
    // No section has the number -1, so the first contribution of each group resets the counter,
    // even when two groups in a row come from the same section.
    L.section = -1;
    scan_group(run, g, ClassWarning::Line, [&](const Contribution& c) {
      if (c.section != L.section) {
        L.section = c.section;
        L.counter = 0;
      }
      // The filter runs before either form is printed, so the counter of the short form numbers
      // violated restraints and not scanned ones.
      if (!violrsr(cutoff, c.view, L.ctx.coords, L.ctx.settings)) return;
      if (detailed)
        wrt_viol_long(run, c, name);
      else
        wrt_viol_short(L, c, cutoff, name);
    }, &by_group[static_cast<std::size_t>(g)]);
  }
  if (detailed) {
    log_line("");
    log_line(std::string(87, '-'));
  }
}

// Prints the atoms first and then the parameters, whose layout depends on the form. It builds its
// own context from the current schedule step and therefore needs nothing from the Listing.
void wrt_viol_long(Run& run, const Contribution& c, const std::string& group_name) {
  const model_common& m = run.model;
  const RestraintView& v = c.view;
  const EvalContext ctx = eval_context(run, run.top.i(SCHEDULE_STEP));
  const Coords& co = ctx.coords;
  const EvalSettings& s = ctx.settings;
  log_lines(fmt_lines("(/)"));
  float f[2] = {0.0f, 0.0f};
  feature(co, v.atoms, v.natoms, v.feat, f);

  std::vector<int> atoms(v.atoms, v.atoms + v.natoms);
  std::vector<std::string> names, types, resnames, resnums;
  const std::span<const int> typ(m.iattyp.data(), static_cast<std::size_t>(m.iattyp.size()));
  for (int a : atoms) {
    const int res = m.iresatm(a);
    names.emplace_back(m.atmnam(a).view());
    std::string t = atmchm(run.radii, a, m.natm, typ);
    // Types are filled up to 4 characters so that short ones start in the same column of the
    // 9-wide fields.
    t.resize(std::max<std::size_t>(t.size(), 4), ' ');
    types.push_back(t);
    // A residue outside the model is shown as blanks, which keeps the five rows of atom data
    // aligned.
    const bool known = res >= 1 && res <= std::min(m.nres, m.resnam.extent(1));
    resnames.emplace_back(known ? m.resnam(res).view() : std::string_view("    "));
    resnums.emplace_back(known ? m.resnum(res).view() : std::string_view("     "));
  }
  log_lines(fmt_lines("(a,i9,1x,i9,1x,a)", "Csr, sel indices: ", c.index, c.position,
                    name40(group_name)));
  log_lines(fmt_lines("(3x,a,99(i9,1x))", "Atom indices : ", atoms));
  log_lines(fmt_lines("(3x,a,99(a9,1x))", "IUPAC atoms  : ", names));
  log_lines(fmt_lines("(3x,a,99(a9,1x))", "CHARMM atoms : ", types));
  log_lines(fmt_lines("(3x,a,99(a9,1x))", "Residue names: ", resnames));
  log_lines(fmt_lines("(3x,a,99(a9,1x))", "Residue numbs: ", resnums));

  const bool angle = isangle(v.feat);
  const float* p = v.params;
  const int n = v.modality;
  // Use deg for positions on the circle and deg2 for spreads such as standard deviations, which
  // must not be wrapped. Both return the value unchanged when the feature is no angle.
  auto deg = [&](float x) { return angle ? degrees(x) : x; };
  auto deg2 = [&](float x) { return angle ? degrees2(x) : x; };
  // Each value in F9.4 and a blank; one too large for F9.4 in E form.
  auto values = [&](std::string_view label, const std::vector<float>& vals) {
    std::vector<std::string> fields;
    for (float x : vals) fields.push_back(fmt_f_full(x, 9, 4));
    log_lines(fmt_lines("(3X,A,99(A,1X))", label, fields));
  };
  auto labelled = [&](std::string_view angle_label, std::string_view other) {
    return angle ? angle_label : other;
  };
  // The energies printed here are unscaled, unlike those of contribution_energy for stored
  // restraints, which carry the factor of the group. The scale is printed beside the energy.
  const float scale = 1.0f;
  const float fv[2] = {f[0], f[1]};
  auto energy = [&] { return featpdf(scale, fv, v.form, v.modality, v.feat, p, v.nparams, s); };
  switch (v.form) {
    case FORM_LOWER_BOUND:
    case FORM_UPPER_BOUND:
    case FORM_GAUSSIAN: {
      const std::string_view first =
          v.form == FORM_LOWER_BOUND ? labelled("Lower bound o: ", "Lower bound  : ")
          : v.form == FORM_UPPER_BOUND ? labelled("Upper bound o: ", "Upper bound  : ")
                                       : labelled("Mean [o]     : ", "Mean         : ");
      values(first, {deg(p[0])});
      values(labelled("Stand dev [o]: ", "Stand dev    : "), {deg2(p[1])});
      // The force constant is computed from the stored deviation, not from the value converted to
      // degrees.
      values(labelled("Force cns [r]: ", "Force cns    : "), {st2for(p[1])});
      values("Rel.violation: ", {rvmin(v, co, s)});
      values("Feature, Ener: ", {deg(f[0]), energy(), scale});
      break;
    }
    case FORM_MULTI_GAUSSIAN: {
      std::vector<float> w, mean, sd, fc, rv;
      // The parameters lie in three blocks of n. For n = 2 these are the weights p[0..1], the
      // means p[2..3] and the deviations p[4..5], so k = 2 reads p[1], p[3] and p[5].
      for (int k = 1; k <= n; ++k) {
        w.push_back(p[k - 1]);
        mean.push_back(deg(p[n + k - 1]));
        sd.push_back(deg2(p[2 * n + k - 1]));
        fc.push_back(st2for(p[2 * n + k - 1]));
        rv.push_back(rvmin4i(v, co, k));
      }
      values("Weights      : ", w);
      values(labelled("Means [o]    : ", "Means        : "), mean);
      values(labelled("Stand devs o : ", "Stand devs   : "), sd);
      values("Force cns [r]: ", fc);
      values("Rel.violation: ", rv);
      values("Feature, Ener: ", {deg(f[0]), energy(), scale});
      break;
    }
    case FORM_LENNARD_JONES: {
      values("A, B                     : ", {p[0], p[1]});
      // Converts the two stored parameters to well depth and zero-energy distance: eps = 0.25
      // (B/A)^12, and rho = A / (4 eps)^(1/12), which equals A / (B/A). A = 3 and B = 6 give a
      // ratio of 2, eps = 1024 and rho = 1.5.
      const float q = p[1] / p[0];
      const float eps = static_cast<float>(0.25 * std::pow(static_cast<double>(q), 12));
      const float rho = p[0] / std::pow(4.0f * eps, 0.0833333358f);
      values("Eps, rho(E=0)            : ", {eps, rho});
      values("Best distance, difference: ", {rsrmin(v, co, s), vmin(v, co, s)});
      values("Distance, Energy         : ", {f[0], energy(), scale});
      break;
    }
    case FORM_COULOMB:
      values("Charges 1 and 2             : ", {p[0], p[1]});
      values("Relative dielectric const   : ", {run.top.r(RELATIVE_DIELECTRIC)});
      values("Distance, Energy            : ", {f[0], energy(), scale});
      break;
    case FORM_COSINE:
      // For this form the modality field holds the periodicity, and p[1] is already a force
      // constant, so it is printed without st2for.
      log_lines(fmt_lines("(3X,A,99(I4,1X))", "Periodicity  : ", v.modality));
      values(labelled("Phase [o]    : ", "Phase        : "), {deg(p[0])});
      values("Force cns [r]: ", {p[1]});
      values("Ngh. minimum : ", {deg(rsrmin(v, co, s))});
      values("Violation    : ", {deg(vmin(v, co, s))});
      values("Feature, Ener: ", {deg(f[0]), energy(), scale});
      break;
    case FORM_INERT:
      break;
    case FORM_MULTI_BINORMAL: {
      std::vector<float> w, m1, m2, s1, s2, fc1, fc2, rho;
      // Means and deviations are stored in pairs. For n = 2 the weights are p[0..1], the means
      // p[2..5], the deviations p[6..9] and the correlations p[10..11]; k = 2 reads the means p[4]
      // and p[5], the deviations p[8] and p[9] and the correlation p[11].
      for (int k = 1; k <= n; ++k) {
        w.push_back(p[k - 1]);
        m1.push_back(deg(p[n + 2 * k - 2]));
        m2.push_back(deg(p[n + 2 * k - 1]));
        s1.push_back(deg2(p[3 * n + 2 * k - 2]));
        s2.push_back(deg2(p[3 * n + 2 * k - 1]));
        fc1.push_back(st2for(p[3 * n + 2 * k - 2]));
        fc2.push_back(st2for(p[3 * n + 2 * k - 1]));
        rho.push_back(p[5 * n + k - 1]);
      }
      values("Weights      : ", w);
      values(labelled("Means [o]    : ", "Means        : "), m1);
      values(labelled("Means [o]    : ", "Means        : "), m2);
      values(labelled("Stand devs o : ", "Stand devs   : "), s1);
      values(labelled("Stand devs o : ", "Stand devs   : "), s2);
      values("Force cns [r]: ", fc1);
      values("Force cns [r]: ", fc2);
      values("Correlations : ", rho);
      values("Rel.violation: ", {rvmin(v, co, s)});
      values("Features, Ener: ", {deg(f[0]), deg(f[1]), energy(), scale});
      break;
    }
    case FORM_CUBIC_SPLINE:
      // For a spline the best value found by rsrheavy is printed in place of the parameters.
      values("Minimum [o]  : ", {deg(rsrheavy(v, co, s))});
      values("Rel.violation: ", {rvheavy(v, co, s)});
      values("Feature, Ener: ", {deg(f[0]), energy(), scale});
      break;
    default:
      wrtmsg(309, "dispcsr", {.I = {v.form, c.index}});
      break;
  }
}

// ----------------------------------------------------------------------------
// Symmetry, gradient and contacts.

void symmetry_report(Run& run) {
  const symmetry_common& sym = run.symmetry;
  const model_common& m = run.model;
  const float cutoff = run.top.r(DEVIATION);
  for (const std::string& l :
       fmt_lines("(/a/a,f10.5//4a6,6a8/999a1)",
                 "report__> Symmetry breaking contribution to -Ln[Molec.pdf]:",
                 "          All Diff larger than cutoff are reported: ", cutoff, "Atm1A", "Atm2A",
                 "Atm1B", "Atm2B", "WghA", "WghB", "DistA", "DistB", "Diff", "Term",
                 std::vector<std::string>(72, "-")))
    log_line(l);
  const int npairs = std::min(sym.nsymat, sym.iatsym1.extent(1));
  const int ngroups = std::clamp(sym.nsymseg, 0, symmetry_common::MSEGSYM);
  const int natmps = std::min(m.natmps, m.x.extent(1));
  auto dist = [&](int a, int b) {
    return dist1(m.x(a), m.y(a), m.z(a), m.x(b), m.y(b), m.z(b));
  };
  for (int k = 1; k <= ngroups; ++k) {
    // isymseg holds the first pair of each segment, and a segment ends just before the next one
    // starts; the last runs to npairs. Starts of 1 and 5 with 9 pairs give the ranges 1..4 and
    // 5..9.
    const int first = std::max(sym.isymseg[k], 1);
    const int last = k == ngroups ? npairs : std::min(sym.isymseg[k + 1] - 1, npairs);
    // Each two pairs p < q of a segment are compared once: the distance between their first atoms
    // against the distance between their second atoms. Pairs from different segments are not
    // combined.
    for (int p = first; p < last; ++p)
      for (int q = p + 1; q <= last; ++q) {
        const int a1 = sym.iatsym1(p), a2 = sym.iatsym1(q);
        const int b1 = sym.iatsym2(p), b2 = sym.iatsym2(q);
        if (std::min({a1, a2, b1, b2}) < 1 || std::max({a1, a2, b1, b2}) > natmps) continue;
        const float da = dist(a1, a2), db = dist(b1, b2);
        const float diff = da - db;
        // The negated test also drops a difference that is NaN.
        if (!(std::fabs(diff) > cutoff)) continue;
        const float wp = sym.wghsym(p), wq = sym.wghsym(q);
        // The last column is the weighted square: weights 1.0 and 0.5 with distances 5.0 and 4.5
        // give 0.5 * 0.25 = 0.125.
        log_line(fmt_line("(4i6,6f8.3)", a1, a2, b1, b2, wp, wq, da, db, diff,
                          wp * wq * diff * diff));
      }
  }
}

void gradient_column(Run& run) {
  model_common& m = run.model;
  const opt_common& opt = run.opt;
  const int natm = std::min({m.natm, m.biso.extent(1), opt.dvx.extent(1)});
  for (int i = 1; i <= natm; ++i) {
    // The length of the gradient vector of the atom replaces its B value: components 3, 4 and 0
    // give 5. It reads the gradient left by the last evaluation, so that evaluation must have
    // succeeded.
    const float s = opt.dvx(i) * opt.dvx(i) + opt.dvy(i) * opt.dvy(i) + opt.dvz(i) * opt.dvz(i);
    // Sums at or below about the smallest normal float are stored as 0.0.
    m.biso(i) = s > 1.2e-38f ? std::sqrt(s) : 0.0f;
  }
}

namespace {

// Calls fn(i, j, d) for every pair i < j of atoms 1..natm that lies nearer
// than `radius` (and possibly for farther pairs): through a grid of cells of
// that size when every coordinate is a finite number of sensible size, else
// for every pair. Returns true when every pair was visited.
template <class Fn>
bool near_pairs(const model_common& m, int natm, float radius, Fn fn) {
  auto dist = [&](int a, int b) { return dist1(m.x(a), m.y(a), m.z(a), m.x(b), m.y(b), m.z(b)); };
  // The comparison is false for NaN and infinity too, so these also lead to the plain double loop.
  // The limit keeps the cell numbers within the key: at radius 5.0 they stay within 200000 of the
  // origin, well below the offset of 2^20. A much smaller radius would need a smaller limit.
  bool gridded = true;
  for (int a = 1; a <= natm && gridded; ++a)
    for (float v : {m.x(a), m.y(a), m.z(a)}) gridded = gridded && std::fabs(v) < 1.0e6f;
  if (!gridded) {
    for (int i = 1; i < natm; ++i)
      for (int j = i + 1; j <= natm; ++j) fn(i, j, dist(i, j));
    return true;
  }
  // Cells keyed by their three indices; two atoms nearer than the cell size
  // lie in the same or in neighbouring cells.
  constexpr long long kOff = 1LL << 20;
  // The offset makes every cell number positive, so that each fits its 21 bits of the key without
  // touching its neighbour. With radius 5.0, -7.0 lies in cell floor(-1.4) = -2, stored as
  // 1048574.
  auto cell = [&](float v) { return static_cast<long long>(std::floor(v / radius)) + kOff; };
  auto key = [](long long cx, long long cy, long long cz) { return (cx << 42) | (cy << 21) | cz; };
  std::vector<std::pair<long long, int>> sorted;
  sorted.reserve(static_cast<std::size_t>(natm));
  for (int a = 1; a <= natm; ++a) sorted.push_back({key(cell(m.x(a)), cell(m.y(a)), cell(m.z(a))), a});
  // Sorts by cell and then by atom number; the search below relies on both.
  std::sort(sorted.begin(), sorted.end());
  for (int i = 1; i < natm; ++i) {
    const long long cx = cell(m.x(i)), cy = cell(m.y(i)), cz = cell(m.z(i));
    for (long long dx = -1; dx <= 1; ++dx)
      for (long long dy = -1; dy <= 1; ++dy)
        for (long long dz = -1; dz <= 1; ++dz) {
          const long long k = key(cx + dx, cy + dy, cz + dz);
          // The search starts at atom i + 1 inside the cell, so atoms up to i are skipped and each
          // pair is visited once, with the smaller index first. Over the 27 cells around atom i
          // this finds every later atom nearer than the radius.
          auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair<long long, int>{k, i + 1});
          for (; it != sorted.end() && it->first == k; ++it) fn(i, it->second, dist(i, it->second));
        }
  }
  return false;
}

}  // namespace

void contact_analysis(Run& run, bool histogram) {
  const model_common& m = run.model;
  const int natm = std::min({m.natm, m.x.extent(1), m.iattyp.extent(1)});
  const std::span<const int> types(m.iattyp.data(), static_cast<std::size_t>(natm));
  const std::span<const int> residues(m.iresatm.data(), static_cast<std::size_t>(natm));
  const int undf = run.special.iundf;
  auto candidate = [&](int i, int j) {
    return gethash(run.hash, i, j, types, residues, undf) == 1;
  };

  // The candidate pairs nearer than 5.0: enough for the clashes (below 2.3),
  // the printed bins (below 3.5) and the minimal distances (from 4.98 on
  // they share the last bin).
  constexpr int kBins = 150;
  // Marks an atom without a near partner. It is compared for equality below, so it must be
  // assigned unchanged.
  constexpr float kFar = 8.5e37f;
  struct Clash {
    int i, j;
    float d;
  };
  std::vector<Clash> clashes;
  std::array<int, 17> bins{};
  std::vector<float> least(static_cast<std::size_t>(natm) + 1, kFar);
  const bool every_pair = near_pairs(m, natm, 5.0f, [&](int i, int j, float d) {
    if (!candidate(i, j)) return;
    if (d < 2.3f) clashes.push_back({i, j, d});
    // Bins are 0.1 wide from 2.0 on: 2.35 gives t = 3.5 and bin 4. Anything shorter than 2.1 falls
    // into bin 1, and 3.5 or more into bin 16, which is not printed. The NaN test has to precede
    // the conversion to int, which is undefined for a NaN.
    const float t = std::max(d - 2.0f, 0.0f) / 0.1f;
    ++bins[t >= 15.0f || std::isnan(t) ? 16 : static_cast<int>(t) + 1];
    // Recorded for the atom with the smaller index only, and a NaN distance leaves the value as it
    // is.
    least[i] = std::min(least[i], d);
  });
  // The grid delivers pairs in the order of cells, so the list is sorted to print by atom numbers.
  std::sort(clashes.begin(), clashes.end(),
            [](const Clash& a, const Clash& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });

  for (const std::string& l :
       fmt_lines("(//a/)", "report______> Distribution of short non-bonded contacts:"))
    log_line(l);
  for (const Clash& c : clashes)
    log_line(fmt_line("(a,2i5,f8.3)", "  serious non-bonded atom clash: ", c.i, c.j, c.d));
  // The first lower edge is 0.0 because bin 1 also takes all shorter distances. The upper edges
  // run from 2.1 to 3.5.
  std::vector<float> lower{0.0f}, upper;
  for (int k = 1; k <= 14; ++k) lower.push_back(2.0f + 0.1f * static_cast<float>(k));
  for (int k = 1; k <= 15; ++k) upper.push_back(2.0f + 0.1f * static_cast<float>(k));
  const std::vector<int> counts(bins.begin() + 1, bins.begin() + 16);
  for (const std::string& l : fmt_lines("(/a,999f5.2)", "DISTANCE1: ", lower)) log_line(l);
  log_line(fmt_line("( a,999f5.2)", "DISTANCE2: ", upper));
  log_line(fmt_line("( a,999i5)", "FREQUENCY: ", counts));
  for (const std::string& l : fmt_lines("(/)")) log_line(l);
  if (!histogram) return;

  // Each atom's smallest distance to the candidate partners after it; an
  // atom without a near one goes to the last bin when it has any at all.
  std::array<int, kBins + 1> minbins{};
  for (int i = 1; i < natm; ++i) {
    float m_i = least[i];
    // When the grid skipped far pairs, a missing near partner does not mean that there is none.
    // One later candidate is enough: 5.0 gives t = 150 and so the last bin. When every pair was
    // visited, the marker already proves that the atom has no partner, and it is not counted.
    if (m_i == kFar && !every_pair)
      for (int j = i + 1; j <= natm; ++j)
        if (candidate(i, j)) {
          m_i = 5.0f;
          break;
        }
    if (m_i == kFar) continue;
    // These bins are 0.02 wide: 2.05 gives t = 2.5 and bin 3, and distances from about 4.98 on
    // share bin 150.
    const float t = std::max(m_i - 2.0f, 0.0f) / 0.02f;
    ++minbins[t >= 149.0f || std::isnan(t) ? kBins : static_cast<int>(t) + 1];
  }
  double weighted = 0.0;
  long long total = 0;
  for (int b = 1; b <= kBins; ++b) {
    // The average is taken from the bin centres, not from the distances themselves: bin 3 counts
    // as 2.05, and the last bin as 4.99 however far its atoms are.
    weighted += minbins[b] * (2.0 + (b - 0.5) * 0.02);
    total += minbins[b];
  }
  // Without any counted atom the divisor is 1 and the average is 0.0.
  const float average = static_cast<float>(weighted / static_cast<double>(std::max(total, 1LL)));
  std::string text = fmt_line("(a, f8.3)", "# AVERAGE: ", average) + "\n";
  // Each line of the file carries the upper edge of its bin, so the first one reads 2.020.
  for (int b = 1; b <= kBins; ++b)
    text += fmt_line("(f8.3, i6)", 2.0f + 0.02f * static_cast<float>(b), minbins[b]) + "\n";
  Units& units = *log_state().units;
  int compressed = 0;
  // If the plot file cannot be opened, only the file is lost; the contact listing has already been
  // logged.
  if (openf4(units, kPlotUnit, "dmin.plox", "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1, compressed,
             true) != kOpened)
    return;
  if (UnitFile* f = units.get(kPlotUnit)) f->write_text(text);
  close_written(units, kPlotUnit, "energy");
}

// Walks each segment for neighbouring residues whose CA atoms lie too far apart and joins nearby
// breaks into stretches. Residues that are not of types 1 to 20, or lack a CA with coordinates,
// cannot be judged, and their links are passed over.
std::vector<BrokenStretch> broken_links(const model_common& m) {
  std::vector<BrokenStretch> out;
  const int nres = std::min({m.nres, m.iatmr1.extent(1), m.irestyp.extent(1), m.chain.extent(1)});
  const int natm = std::min(m.natm, m.x.extent(1));
  // The CA atom of residue i with coordinates (0 when none, or no amino acid).
  auto ca = [&](int i) {
    if (m.irestyp(i) < 1 || m.irestyp(i) > 20) return 0;
    // A residue ends one atom before the next begins; the last residue of the model has no
    // successor and runs to the last atom.
    const int last = i < m.nres ? m.iatmr1(i + 1) - 1 : natm;
    for (int a = std::max(m.iatmr1(i), 1); a <= std::min(last, natm); ++a)
      if (trim_both(m.atmnam(a).view()) == "CA") return undefined_r(m.x(a)) ? 0 : a;
    return 0;
  };
  // The segments as residue ranges; a model without any is one segment.
  std::vector<std::array<int, 2>> segments;
  for (int k = 0; k < std::min(m.nsegm, model_common::MAXSEG); ++k)
    segments.push_back({std::max(m.iress1[k], 1), std::min(m.iress2[k], nres)});
  if (segments.empty()) segments.push_back({1, nres});
  for (const auto& [from, to] : segments) {
    for (int i = from; i < to; ++i) {
      // A segment may hold several chains, and the step from one chain to the next is no link.
      if (m.chain(i) != m.chain(i + 1)) continue;
      const int a = ca(i), b = ca(i + 1);
      if (a == 0 || b == 0) continue;
      const double dx = m.x(a) - m.x(b), dy = m.y(a) - m.y(b), dz = m.z(a) - m.z(b);
      const float d = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
      if (!(d > kMaxLinkCaCa)) continue;
      // A break joins the previous stretch when it starts at most kStretchGap residues after that
      // stretch's end. The test against from keeps a stretch of an earlier segment from being
      // extended into this one. links counts the broken links alone, so a stretch may also span
      // intact ones.
      if (!out.empty() && out.back().last >= from && i <= out.back().last + kStretchGap) {
        out.back().last = i + 1;
        ++out.back().links;
        out.back().largest = std::max(out.back().largest, d);
      } else {
        out.push_back({i, i + 1, 1, d});
      }
    }
  }
  return out;
}

void report_broken_links(const model_common& m) {
  constexpr int kListed = 20;
  const std::vector<BrokenStretch> stretches = broken_links(m);
  const int n = static_cast<int>(stretches.size());
  // At most 20 stretches get a message of their own; the rest are given as a number, so 23
  // stretches end with a message that counts 3.
  for (int k = 0; k < std::min(n, kListed); ++k) {
    const BrokenStretch& s = stretches[static_cast<std::size_t>(k)];
    wrtmsg(865, "energy",
           {.I = {s.links}, .R = {s.largest},
            .S = {rnumchn(m.resnum(s.first).view(), m.chain(s.first)),
                  rnumchn(m.resnum(s.last).view(), m.chain(s.last))}});
  }
  if (n > kListed) wrtmsg(866, "energy", {.I = {n - kListed}});
}
