/*
 * Turns the state of a prepared run into a labelled text block in the log, and formats one energy
 * as a fixed-width remark line. report_items copies the settings, counts and energies out of the
 * run into a plain record; a caller may then fill the record's optional fields, and report writes
 * it line by line without looking at the run again. The snapshot belongs after preppdf, which sets
 * the search routine and contact shell and may alter switches that are shown here.
 * objective_remark stands apart: it returns its line and logs nothing.
 */
#include "objective/report.h"

#include <string_view>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "state/run.h"

using namespace topvar;

namespace {

// A label of the report: the name in 50 columns, then ": ".
std::string label(std::string_view name) {
  std::string s(name);
  // Resizing cuts as well as pads, so a name beyond 50 characters loses its end. The longest in
  // use, the non-bonded pairs label, is exactly 50; values therefore start in column 53.
  s.resize(50, ' ');
  return s + ": ";
}

// The label is the first value the format consumes, so each format needs an "a" before the fields
// for values. One call can log several lines, since a slash in the format ends a line.
template <class... Args>
void line(std::string_view format, std::string_view name, const Args&... values) {
  for (const std::string& l : fmt_lines(format, label(name), values...)) log_line(l);
}

// The line of each pair-search routine.
constexpr std::string_view kRoutines[] = {
    "1, NATM x NATM double loop",         "2, NATM x NATM cell sorting",
    "3, 1 x NATM_SEL single loop",        "4, NATM_SEL x NATM_SEL double loop",
    "5, NATM_SEL x NATM double loop",     "6, nothing (NATMS=1 & NONBONDED_SEL_ATOMS>1)",
};

}  // namespace

ReportItems report_items(Run& run, float energy) {
  top_common& top = run.top;
  const model_common& m = run.model;
  const restr_common& r = run.restr;
  ReportItems it;
  it.id1 = top.i(ID1);
  it.id2 = top.i(ID2);
  it.nres = m.nres;
  it.natm = m.natm;
  it.natsel = m.natsel[0];
  // Pseudo atoms are numbered after the real ones, and the selection list has the same layout, so
  // both counts are differences: natm 100 and natmps 103 give 3.
  it.npseudo = m.natmps - m.natm;
  it.npseudo_sel = m.natselp - m.natsel[0];
  it.ncsr = r.ncsr;
  it.nindcsr = r.nindcsr;
  it.covalent_cys = top.l(COVALENT_CYS) != 0;
  it.nonbonded_sel_atoms = top.i(NONBONDED_SEL_ATOMS);
  // preppdf resets this to 0, so a snapshot taken before the first list build shows no pairs.
  it.npairs = r.npairs;
  it.ipairrt = run.opt.ipairrt;
  it.update_dynamic = top.r(UPDATE_DYNAMIC);
  // preppdf widens an empty range in TOP itself, so a range given as 8.0, 8.0 is reported as 8.0,
  // 8.5.
  it.lennard_jones_switch = {top.r(LENNARD_JONES_SWITCH, 1), top.r(LENNARD_JONES_SWITCH, 2)};
  it.coulomb_jones_switch = {top.r(COULOMB_JONES_SWITCH, 1), top.r(COULOMB_JONES_SWITCH, 2)};
  it.residue_span = {r.nrspan[1], r.nrspan[2]};
  it.nlogn_use = top.i(NLOGN_USE);
  // The shell that preppdf worked out and the pair search uses, which can differ from the TOP
  // variable CONTACT_SHELL although the line carries that name.
  it.contact_shell = run.opt.contact_shell;
  it.dynamic_pairs = top.l(DYNAMIC_PAIRS) != 0;
  it.sphere = top.l(DYNAMIC_SPHERE) != 0;
  it.coulomb = top.l(DYNAMIC_COULOMB) != 0;
  it.lennard = top.l(DYNAMIC_LENNARD) != 0;
  it.tessarin = top.l(DYNAMIC_TESSARIN) != 0;
  it.schedule_step = top.i(SCHEDULE_STEP);
  it.n_schedule = top.i(N_SCHEDULE);
  it.sphere_stdv = top.r(SPHERE_STDV);
  it.radii_factor = top.r(RADII_FACTOR);
  it.energy = energy;
  // Taken from the run while energy comes from the caller, so both must stem from the same
  // evaluation for the report to be consistent.
  it.symterm = run.symmetry.symterm;
  return it;
}

void report(const ReportItems& it) {
  line("(//a,2i8)", "ID1, ID2", it.id1, it.id2);
  line("(a,i8)", "Number of all residues in MODEL", it.nres);
  line("(a,2i8)", "Number of all, selected real atoms", it.natm, it.natsel);
  line("(a,2i8)", "Number of all, selected pseudo atoms", it.npseudo, it.npseudo_sel);
  line("(a,2i8)", "Number of all static, selected restraints", it.ncsr, it.nindcsr);
  line("(a,l8)", "COVALENT_CYS", it.covalent_cys);
  line("(a,i8)", "NONBONDED_SEL_ATOMS", it.nonbonded_sel_atoms);
  line("(a,i8)", "Number of non-bonded pairs (excluding 1-2,1-3,1-4)", it.npairs);
  // Routine codes count from 1 and the table from 0; a code outside 1..6 would index past the
  // table, so message 569 takes the place of the line.
  if (it.ipairrt >= 1 && it.ipairrt <= 6)
    log_line(label("Dynamic pairs routine") + std::string(kRoutines[it.ipairrt - 1]));
  else
    wrtmsg(569, "report", {.I = {it.ipairrt}});
  if (it.method) line("(a,i8)", "Optimization method (OPTIMIZATON_METHOD)", *it.method);
  line("(a,f8.3)", "Atomic shift for contacts update (UPDATE_DYNAMIC)", it.update_dynamic);
  line("(a,2f8.3)", "LENNARD_JONES_SWITCH", it.lennard_jones_switch);
  line("(a,2f8.3)", "COULOMB_JONES_SWITCH", it.coulomb_jones_switch);
  if (it.min_atom_shift)
    line("(a,f8.3)", "Atomic shift for convergence (MIN_ATOM_SHIFT)", *it.min_atom_shift);
  if (it.max_iterations)
    line("(a,i8)", "Maximal number of iterations (MAX_ITERATIONS)", *it.max_iterations);
  line("(a,2i8)", "RESIDUE_SPAN_RANGE", it.residue_span);
  line("(a,i8)", "NLOGN_USE", it.nlogn_use);
  line("(a,f8.3)", "CONTACT_SHELL", it.contact_shell);
  line("(a,5l8)", "DYNAMIC_PAIRS,_SPHERE,_COULOMB,_LENNARD,_TESSARIN", it.dynamic_pairs,
       it.sphere, it.coulomb, it.lennard, it.tessarin);
  line("(a,2i8)", "SCHEDULE_STEP, N_SCHEDULE", it.schedule_step, it.n_schedule);
  line("(a,f8.3)", "SPHERE_STDV", it.sphere_stdv);
  line("(a,f8.3)", "RADII_FACTOR", it.radii_factor);
  if (it.groups) {
    std::string header = label("All restraint types and their scaling factors");
    // Drops the blank after the colon, as no value follows on this line.
    header.pop_back();
    log_line(header);
    const auto& g = *it.groups;
    // Stops at the shorter of the two lists, so a name without a factor is left out; the printed
    // numbers start at 1.
    for (std::size_t k = 0; k < g.names.size() && k < g.factors.size(); ++k)
      log_line(fmt_line("((2X,I2,1X,A44,' : ',F8.4))", static_cast<int>(k + 1),
                        padded(g.names[k], 40), g.factors[k]));
  }
  // Energies of 1e11 and more do not fit f16.4: they are written in E form,
  // so that the line still ends in the value.
  if (it.einit)
    line("(2a)", "Initial value of energy before optimization", fmt_f_full(*it.einit, 16, 4));
  line("(2a)", "Current energy", fmt_f_full(it.energy, 16, 4));
  line("(2a)", "Symmetry term within energy", fmt_f_full(it.symterm, 16, 4));
  if (it.exit_status) line("(a,i8)", "Optimizer exit status", *it.exit_status);
  if (it.counters) {
    const auto& c = *it.counters;
    // Each slash ends a line, so this single format yields four. Index 3 is printed before index 2
    // because the pair list counts rebuilds in icount(4) and kept lists in icount(3), counted from
    // 1.
    for (const std::string& l :
         fmt_lines("(3(a,i8/),a,i8)", label("Number of iterations"), c[0],
                   label("Number of calls to energy function"), c[1],
                   label("Number of updates of dynamic contacts"), c[3],
                   label("Number of non-updates of dynamic contacts"), c[2]))
      log_line(l);
  }
  if (it.shfmax) line("(a,f8.3)", "Final maximal atomic shift", *it.shfmax);
  if (it.temperature) line("(a,f8.3)", "TEMPERATURE", *it.temperature);
  if (it.equilibrate) line("(a,i8)", "EQUILIBRATE", *it.equilibrate);
  // The test asks whether the field is set, not whether it is true: a set false is still printed.
  if (it.init_velocities) line("(a,l8)", "INIT_VELOCITIES", *it.init_velocities);
  if (it.rand_seed) line("(a,i8)", "Seed for the random number generator (RAND_SEED)", *it.rand_seed);
  if (it.md_time_step)
    line("(a,f8.3)", "Molecular dynamics time step (MD_TIME_STEP)", *it.md_time_step);
  if (it.cap_atom_shift) line("(a,f8.3)", "CAP_ATOM_SHIFT", *it.cap_atom_shift);
  if (it.md) {
    const auto& md = *it.md;
    line("(a,f16.4,i8)", "Maximal energy, step", md.emax, md.istmax);
    line("(a,f16.4,i8)", "Minimal energy, step", md.emin, md.istmin);
    line("(a,2f16.4)", "Average energy, stand.dev.", md.eave, md.esd);
    line("(a,f8.3)", "Average atomic shift along one axis", md.shfave);
  }
  if (it.md_return) line("(2a)", "MODEL returned", trim(*it.md_return));
  for (const std::string& l : fmt_lines("(//)")) log_line(l);
}

std::string objective_remark(float value) {
  // The value follows the colon in f15.4; one of 1e9 or more, which fills or
  // overflows the field, is set off by a blank (and from 1e10 written in E
  // form), so that the last word of the line is always the value.
  std::string remark = "REMARK TESSARIN OBJECTIVE FUNCTION:";
  put_spaced(remark, fmt_f_full(value, 15, 4));
  // The text fills 35 columns and an ordinary value 15, so 50 columns are padded to the 80 of a
  // PDB record.
  return padded(remark, 80);
}
