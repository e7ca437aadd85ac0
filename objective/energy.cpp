/*
 * Evaluates the objective function once for the current model and turns the outcome into reports.
 * The entry point prepares and evaluates first, then calls rms_profile for one physical group
 * after another; each call scans the contributions again, fills its own column of the shared
 * ProfileTables and returns the counts that summary_row prints. When a profile is asked for,
 * profile_output then completes the tables, so it has to follow the last group. The listings,
 * symmetry, gradient and contact reports come afterwards, and an evaluation that was refused ends
 * the command before any of these.
 */
#include "objective/energy.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/angles.h"
#include "foundation/files.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/units.h"
#include "foundation/words.h"
#include "objective/energy_reports.h"
#include "objective/objfunc.h"
#include "objective/preppdf.h"
#include "objective/report.h"
#include "residues/atom_specs.h"
#include "restraints/features.h"
#include "restraints/rsr_checks.h"
#include "state/run.h"

using namespace topvar;

namespace {

// The contact plot of contact_analysis uses the same unit number; profile_output closes the unit
// before that report can open it.
constexpr int kProfileUnit = 17;

// The profile file of the command: written line by line when it could be
// opened, nothing otherwise (the opening has reported why).
struct ProfileFile {
  UnitFile* file = nullptr;
  void line(const std::string& l) {
    if (file) file->write_line(l);
  }
};

// Spreads one contribution over the residues of its atoms (update_profile):
// e / n per atom for the energy profile, |rv| per atom for the violations
// profile.
void update_profile(bool energy_profile, float rv, float e, ProfileTables& t, int g,
                    const model_common& m, const int* atoms, int n) {
  // The shares of an energy add up to the whole: 6.0 over 4 atoms adds 1.5 per atom, so a residue
  // holding two of them receives 3.0. A violation is not divided, so each atom adds all of it. The
  // caller guarantees n >= 1.
  const float value = energy_profile ? e / static_cast<float>(n) : std::fabs(rv);
  for (int k = 0; k < n; ++k) {
    const int i = m.iresatm(atoms[k]);
    // An atom whose residue lies outside the table is left out, so its share is missing from the
    // sum over residues.
    if (i < 1 || i > t.rows) continue;
    t.v(i, g) += value;
    t.c(i, g) += 1;
  }
}

// The legend and column head of the violation summary.
void summary_head() {
  log_lines({"", "", "Summary of the restraint violations: ", "",
             "   NUM     ... number of restraints.",
             "   NUMVI   ... number of restraints with RVIOL > VIOL_REPORT_CUT[i].",
             "   RVIOL   ... relative difference from the best value.",
             "   NUMVP   ... number of restraints with -Ln(pdf) > VIOL_REPORT_CUT2[i].",
             "   RMS_1   ... RMS(feature, minimally_violated_basis_restraint, NUMB).",
             "   RMS_2   ... RMS(feature, best_value, NUMB).",
             "   MOL.PDF ... scaled contribution to -Ln(Molecular pdf).", ""});
  // The widths add up to 102, the length of the dashed line and of a normal row from summary_row.
  // Change the three together.
  log_line(fmt_line("(A2,1X,A35,2X,A7,1X,2A7,2A8,1X,A15,1X,A7)", "#", "RESTRAINT_GROUP", "NUM",
                    "NUMVI", "NUMVP", "RMS_1", "RMS_2", "MOL.PDF", "S_i"));
  log_line(std::string(102, '-'));
}

// The profile output after the summary: the TOTAL column, the file and the
// B values of the residues' atoms.
void profile_output(Run& run, bool energy_profile, float objective, ProfileTables& t) {
  top_common& top = run.top;
  model_common& m = run.model;
  const int nres = t.rows, ngroups = t.cols - 1, total = t.cols;
  const bool normalised = top.l(PROFILE_FLAG) != 0;
  if (energy_profile && normalised) wrtmsg(492, "energy");
  for (int i = 1; i <= nres; ++i) {
    float sum = 0.0f;
    int count = 0;
    for (int g = 1; g <= ngroups; ++g) {
      sum += t.v(i, g);
      count += t.c(i, g);
    }
    // TOTAL is formed from the raw sums, before the group columns are divided below. Normalised
    // group sums of 6.0 from 3 incidences and 4.0 from 1 give a TOTAL of 10.0 / 4 = 2.5, not the
    // sum of the group means 2.0 and 4.0.
    t.c(i, total) = count;
    if (!normalised) {
      t.v(i, total) = sum;
      continue;
    }
    // The lower limit of 1 keeps a residue without contributions at 0.0 instead of dividing by
    // zero.
    t.v(i, total) = sum / static_cast<float>(std::max(1, count));
    for (int g = 1; g <= ngroups; ++g) t.v(i, g) /= static_cast<float>(std::max(1, t.c(i, g)));
  }
  log_lines({"", "", ""});

  Units& units = *log_state().units;
  const std::string name(trim_both(top.s(topvar::FILE)));
  int compressed = 0;
  ProfileFile file;
  if (openf4(units, kProfileUnit, name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1, compressed,
             true) == kOpened)
    file.file = units.get(kProfileUnit);
  auto both = [&](const std::string& l) {
    log_line(l);
    file.line(l);
  };
  both((energy_profile ? "# Energy of each residue is written to: "
                       : "# Heavy relative violation of each residue is written to: ") +
       name);
  both(normalised ? "# The profile IS normalized by the number of restraints."
                  : "# The profile is NOT normalized by the number of restraints.");
  // Undivided energy shares should add up to the objective function. The test has to come before
  // the smoothing, which changes the column sums. With an objective of 100.0, a sum of 98.5 is off
  // by more than 1.0 and gives message 573.
  if (energy_profile && !normalised) {
    float s = 0.0f;
    for (int i = 1; i <= nres; ++i) s += t.v(i, total);
    if (0.01f * objective < std::fabs(objective - s)) wrtmsg(573, "energy", {.R = {objective, s}});
  }
  // The half-width follows from the window by integer division: 10 gives h = 4, which averages 9
  // rows. A window below 4 gives h = 0 and leaves the profiles unsmoothed.
  int h = top.i(SMOOTHING_WINDOW) / 2 - 1;
  if (h < 0) h = 0;
  top.i(SMOOTHING_WINDOW) = 2 * h + 1;
  both(fmt_line("('# The profiles are smoothed over a window of residues: ', I4)",
                top.i(SMOOTHING_WINDOW)));
  // TOTAL is smoothed too, so the B values set below are smoothed ones. The incidence counts stay
  // as they were.
  if (h >= 1)
    for (int g = 1; g <= total; ++g) smth(t.column(g), h);

  std::string columns = "#COLUMNS S S  ";
  for (int g = 1; g <= total; ++g) columns += "N ";
  file.line(columns);
  // The group numbers, as many as the library has groups.
  std::string head = "# RESID  RES ";
  for (int g = 1; g <= ngroups; ++g) head += fmt_i(g, 12);
  head += " " + fmt_a("TOTAL", 9);
  file.line(head);
  file.line("");
  std::vector<float> row(static_cast<std::size_t>(total));
  // Limited by the size of biso as well, since the loop below writes to it.
  const int natm = std::min(m.natm, m.biso.extent(1));
  const std::span<const int> first(m.iatmr1.data(), static_cast<std::size_t>(m.iatmr1.size()));
  for (int i = 1; i <= nres; ++i) {
    for (int g = 1; g <= total; ++g) row[g - 1] = t.v(i, g);
    file.line(fmt_line("(2x,a5,1x,a4,1x,999g12.2)", m.resnum(i).view(), m.resnam(i).view(), row));
    const int a1 = std::max(m.iatmr1(i), 1);
    const int a2 = std::min(iatmr2(first, nres, m.natm, i), natm);
    // Every atom of a residue gets the same value, the residue's TOTAL, in place of its former B
    // value.
    for (int a = a1; a <= a2; ++a) m.biso(a) = t.v(i, total);
  }
  if (file.file) close_written(units, kProfileUnit, "energy");
}

// A dihedral angle of atoms on a line has no value: it adds nothing to the
// objective function and no deviation to the RMS of its group.
bool undefined_dihedral(const RestraintView& v, const Coords& c) {
  // Other features return here without being evaluated. The second value matters for a pair of
  // dihedrals alone, where one undefined angle is enough.
  if (v.feat != FEAT_DIHEDRAL && v.feat != FEAT_DIHEDRAL_PAIR) return false;
  float x[2] = {0.0f, 0.0f};
  feature(c, v.atoms, v.natoms, v.feat, x);
  return undefined_r(x[0]) || (v.feat == FEAT_DIHEDRAL_PAIR && undefined_r(x[1]));
}

}  // namespace

std::string summary_row(int g, std::string_view name, const GroupStatistics& st, float contribution,
                        float factor) {
  std::string numvp = fmt_i(st.numvp, 7);
  // A count of 123456 still has its leading blank in the 7 columns; 1234567 has none and gets one,
  // which makes the row one column wider.
  if (numvp[0] != ' ') numvp.insert(0, 1, ' ');
  std::string group(name);
  group.resize(40, ' ');  // its first 35 characters, left-aligned
  return fmt_line("(I2,1X,A35,': ',I7,1X,I7,A,2(1X,F7.3),1X,G15.5,1X,F7.3)", g, group, st.num,
                  st.numvi, numvp, st.rms1, st.rms2, contribution, factor);
}

// The weight falls by 0.1 per row from the centre. For the values 1, 2, 6 with h = 1, row 2 gets
// (0.1 + 0.4 + 0.6) / 0.4 = 2.75; row 1 has no left neighbour and gets (0.2 + 0.2) / 0.3 = 1.33,
// because the weights are summed over the rows really used.
float average(std::span<const float> v, int i, int h) {
  const int n = static_cast<int>(v.size());
  const int lo = std::max(1, i - h), hi = std::min(n, i + h);
  float sum = 0.0f, weights = 0.0f;
  for (int k = lo; k <= hi; ++k) {
    const float w = 0.1f * static_cast<float>(h + 1 - std::abs(k - i));
    sum += w * v[k - 1];
    weights += w;
  }
  return sum / std::max(0.1f, weights);
}

void smth(std::span<float> v, int h) {
  std::vector<float> smoothed(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    smoothed[i] = average(v, static_cast<int>(i) + 1, h);
  std::copy(smoothed.begin(), smoothed.end(), v.begin());
}

GroupStatistics rms_profile(Run& run, int g, float cut, float cut2, bool energy_profile,
                            bool violations_profile, ProfileTables& tables,
                            const std::vector<int>* positions) {
  top_common& top = run.top;
  const model_common& m = run.model;
  const bool profile = energy_profile || violations_profile;
  // The column is cleared even when no profile is wanted, so that nothing from an earlier use of
  // the tables remains.
  for (int i = 1; i <= tables.rows; ++i) {
    tables.v(i, g) = 0.0f;
    tables.c(i, g) = 0;
  }
  EvalContext ctx = eval_context(run, top.i(SCHEDULE_STEP));
  GroupStatistics st;
  double s1 = 0.0, s2 = 0.0;
  int measured = 0;  // contributions in the RMS sums
  int feat = 0;      // the feature type noted last
  scan_group(run, g, ClassWarning::Message, [&](const Contribution& c) {
    const RestraintView& v = c.view;
    // One feature type decides the unit of the whole group's RMS values below.
    if (c.section == 1) feat = v.feat;
    const ViolationMeasures vm = violation_measures(v, ctx.coords, ctx.settings);
    const float dm = vm.vmin, dh = vm.vheavy, rv = vm.rvheavy;
    const float e = contribution_energy(ctx, c);
    if (profile && v.natoms >= 1)
      update_profile(energy_profile, rv, e, tables, g, m, v.atoms, v.natoms);
    // Dihedrals can only come from stored restraints: the dynamic terms use distances or one-atom
    // features. An undefined one still counts in st.num, which is why the divisor of the RMS is
    // kept apart in measured.
    if (c.section != 1 || !undefined_dihedral(v, ctx.coords)) {
      s1 += static_cast<double>(dm) * dm;
      s2 += static_cast<double>(dh) * dh;
      ++measured;
    }
    ++st.num;
    if (std::fabs(rv) > cut) ++st.numvi;
    if (e > cut2) ++st.numvp;
  }, positions);
  // A dynamic term notes its feature type when it starts, after the stored
  // restraints, also when it has nothing to scan.
  if (g == GRP_SOLVENT && top.l(DYNAMIC_SOLVENT)) feat = FEAT_ATOM_VALUE;
  if ((g == GRP_SOFT_SPHERE && top.l(DYNAMIC_SPHERE)) ||
      (g == GRP_COULOMB && top.l(DYNAMIC_COULOMB)) ||
      (g == GRP_LENNARD_JONES && top.l(DYNAMIC_LENNARD)) ||
      (g == GRP_STAT_PAIR && top.l(DYNAMIC_TESSARIN)))
    feat = FEAT_DISTANCE;
  // With nothing measured both RMS values stay 0.0 and no division by zero occurs. Deviations of 3
  // and 4 give sqrt(25 / 2) = 3.54.
  if (measured >= 1) {
    st.rms1 = static_cast<float>(std::sqrt(s1 / measured));
    st.rms2 = static_cast<float>(std::sqrt(s2 / measured));
    // A root mean square is no direction: converted, not wrapped.
    if (isangle(feat)) {
      st.rms1 = degrees2(st.rms1);
      st.rms2 = degrees2(st.rms2);
    }
  }
  return st;
}

float energy(Run& run) {
  top_common& top = run.top;
  model_common& m = run.model;
  const restr_common& r = run.restr;
  // selected_by_group returns lists for groups up to 33, and the loop below indexes them by group
  // number.
  const int ngroups = std::clamp(r.nphycns, 0, 33);
  // Limited by the arrays that profile_output reads for each residue. The extra column of the
  // tables is TOTAL.
  const int nres = std::clamp(m.nres, 0, std::min({m.resnum.extent(1), m.resnam.extent(1),
                                                   m.iatmr1.extent(1)}));
  ProfileTables tables(nres, ngroups + 1);

  log_lines(fmt_lines("(//2a)", ">> ENERGY; ",
                      "Differences between the model's features and restraints:"));
  preppdf(run, top.i(OPTIMIZATON_METHOD));
  float e = -999.0f;
  objfunc(run, true, true, e);
  m.remark = objective_remark(e);

  const std::string& output = top.s(OUTPUT);
  // When both words are given, the energy profile wins, because update_profile and profile_output
  // test for it first.
  const bool ep = strgin(output, "ENERGY_PROFILE");
  const bool vp = strgin(output, "VIOLATIONS_PROFILE");
  // A refused evaluation (an error pending) leaves the group energies, the
  // symmetry term and the gradient of the evaluation before: none of them
  // is reported as this one's.
  const bool refused = run.opt.refusal_reported;
  ReportItems items = report_items(run, e);
  if (refused) items.symterm = UNDEFINED_R;
  report(items);
  if (refused) {
    // The chain breaks depend on the coordinates alone, so they can be reported without a valid
    // evaluation.
    report_broken_links(m);
    log_lines(fmt_lines("(/a)", "<< end of ENERGY."));
    return e;
  }

  summary_head();
  const int step = top.i(SCHEDULE_STEP);
  const bool step_ok = step >= 1 && step <= sched_common::MSTEP;
  // Built once, so that the scan of each group need not walk the whole selection.
  const std::vector<std::vector<int>> by_group = selected_by_group(r);
  for (int g = 1; g <= ngroups; ++g) {
    const GroupStatistics st =
        rms_profile(run, g, top.r(VIOL_REPORT_CUT, g), top.r(VIOL_REPORT_CUT2, g), ep, vp, tables,
                    &by_group[static_cast<std::size_t>(g)]);
    // A schedule step outside 1..MSTEP has no row of factors; the summary then shows 0.0.
    const float factor = step_ok ? run.sched.scfsch[step][g] : 0.0f;
    // The symmetry term is no restraint, but it is part of the objective:
    // its row shows it.
    const float contribution =
        run.opt.ephy[g] + (g == GRP_SYMMETRY ? run.symmetry.symterm : 0.0f);
    log_line(summary_row(g, r.grpnam[g], st, contribution, factor));
  }
  if (ep || vp) profile_output(run, ep, e, tables);
  if (strgin(output, "LONG")) wrt_restraints(run, false);
  if (strgin(output, "VERY_LONG")) wrt_restraints(run, true);
  if (strgin(output, "SYMMETRY")) symmetry_report(run);
  // This writes to the B column after profile_output, so with both reports requested the column
  // ends up with the gradient.
  if (strgin(output, "GRADIENT")) gradient_column(run);
  if (top.l(DYNAMIC_PAIRS)) contact_analysis(run, top.l(CONTACT_ANALYSIS) != 0);
  report_broken_links(m);
  log_lines(fmt_lines("(/a)", "<< end of ENERGY."));
  return e;
}
