/*
 * Connects the restraint commands of the script to the operations behind them. Each function takes
 * its settings from the TOP variables or the run state and passes on the parts of the run that the
 * operation works on. Commands that add restraints have the arrays sized first, and those that can
 * bring in pseudo atoms finish with psdjob and addpsd, in that order. The file commands also store
 * the name they used back in FILE.
 */
#include "restraints/restraint_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "residues/atom_selection.h"
#include "residues/atom_specs.h"
#include "restraints/make_restraints.h"
#include "restraints/pick_restraints.h"
#include "restraints/restraint_edit.h"
#include "restraints/restraint_file.h"
#include "restraints/spline_restraints.h"
#include "restraints/symmetry_region.h"
#include "state/file_names.h"
#include "state/growth.h"
#include "state/run.h"

using namespace topvar;

namespace {

constexpr int kInputUnit = 11, kOutputUnit = 14;
// The index in com_ran by which act55 tells whether the topology command has run.
constexpr int kGenerateTopology = 54;

// FILE, or the default name with the restraint files' code ".C".
std::string rsr_file_name(top_common& top) {
  return top_file_name(top, topvar::FILE, ".C");
}

// The values of a STRING or REAL TOP variable up to its current length.
std::vector<std::string> string_values(top_common& top, int slot) {
  std::vector<std::string> v;
  // The stored length is clamped to the array's capacity; a negative one gives an empty list.
  const int n = std::clamp(top.len(3, slot), 0, top_common::MSVAL);
  for (int k = 1; k <= n; ++k) v.push_back(top.s(slot, k));
  return v;
}

std::vector<float> real_values(top_common& top, int slot) {
  std::vector<float> v;
  // Real values keep their length in row 1 of len, strings in row 3.
  const int n = std::clamp(top.len(1, slot), 0, top_common::MRVAL);
  for (int k = 1; k <= n; ++k) v.push_back(top.r(slot, k));
  return v;
}

}  // namespace

// READ_RESTRAINTS: a counting pass sizes the restraint arrays, the reading
// pass fills them; the pseudo atoms of the file join the model and set 1.
void act31(Run& run) {
  top_common& top = run.top;
  if (run.model.natm <= 0) wrtmsg(594, "act31");
  const FoundFile found = fullfn(top.s(topvar::DIRECTORY), rsr_file_name(top), ":.rsr", 1, 0);
  // The name as found replaces FILE, so later uses of the variable see the full name.
  top.s(topvar::FILE) = found.full;
  const bool append = top.l(topvar::APPEND_RESTRAINTS) != 0;
  const RsrFileRecords rec{run.restr, run.pseudo, run.model};
  // The count before the counting pass is put back before the reading pass. Otherwise the second
  // pass would start from a count that already includes the file's restraints, while the arrays
  // between the two passes are sized from the counted total.
  const int held = run.restr.ncsr;
  read_restraints(kInputUnit, found.full, append, true, rec);
  update_maxcns(run, report_level(top), 0);
  run.restr.ncsr = held;
  read_restraints(kInputUnit, found.full, append, false, rec);
  psdjob(run.model, run.pseudo);
  addpsd(run.model, run.pseudo);
}

// WRITE_RESTRAINTS: the selected restraints in the form RESTRAINT_FORMAT names.
void act33(Run& run) {
  top_common& top = run.top;
  std::string name = rsr_file_name(top);
  // The output directory is put before the name first, so FILE ends up holding the name that is
  // really written.
  prefix(top.s(topvar::OUTPUT_DIRECTORY), name);
  top.s(topvar::FILE) = name;
  write_restraints(kOutputUnit, name, top.s(topvar::RESTRAINT_FORMAT),
                   {run.restr, run.pseudo, run.model});
}

// MAKE_RESTRAINTS.
void act55(Run& run) {
  // Message 591 is given when the topology command has not run.
  if (!run.top.com_ran[kGenerateTopology]) wrtmsg(591, "act55");
  update_maxcns(run, report_level(run.top), 0);
  make_restraints(run, make_restraints_options(run));
}

// Collects the thresholds of the 33 physical groups, group g in element g - 1, and takes the
// residue span from nrspan[1] and nrspan[2]. The settings only view the cutoff vector, which must
// therefore outlive the call. No threads are passed, so pick_restraints decides on its own.
void act63(Run& run) {
  top_common& top = run.top;
  std::vector<float> cutoff(33);
  for (int g = 1; g <= 33; ++g) cutoff[g - 1] = top.r(RESTRAINT_SD_CUTOFF, g);
  PickSettings s{cutoff, top.i(RESTRAINT_SEL_ATOMS), top.l(APPEND_RESTRAINTS) != 0,
                 run.restr.nrspan[1], run.restr.nrspan[2]};
  pick_restraints(run.restr, run.model, s);
}

void act66(Run& run) {
  top_common& top = run.top;
  update_maxcns(run, report_level(top), 0);
  const std::vector<float> v = real_values(top, topvar::RESTRAINT_PARAMETERS);
  const std::vector<std::string> ids = string_values(top, topvar::ATOM_IDS);
  // The edit code knows only the restraint arrays, so it asks for more room through this callback,
  // which reaches the whole run.
  const RsrGrow grow = [&run](int restraints, int atoms, int params) {
    ensure_restraint_room(run, restraints, atoms, params);
  };
  if (add_restraint(run.restr, run.pseudo, v, ids, model_view(run.model), grow) ==
      AddedItem::pseudo_atom) {
    // The new pseudo atom joins the model's atoms and selection set 1, as
    // after reading a restraint file.
    psdjob(run.model, run.pseudo);
    addpsd(run.model, run.pseudo);
  }
}

// Only the identifiers matter here: the restraints to drop are found by their atoms.
void act65(Run& run) {
  const std::vector<std::string> ids = string_values(run.top, topvar::ATOM_IDS);
  delete_restraint(run.restr, ids, model_view(run.model));
}

void act64(Run& run) { condense_restraints(run.restr); }

// Presents MODEL2 as a view on its own arrays, without copying them, and lets the restraints be
// renumbered from its atoms to those of the model.
void act72(Run& run) {
  const model2_common& m2 = run.model2;
  StructView second{};
  second.resnum = {m2.res2num.data(), static_cast<std::size_t>(m2.res2num.size())};
  second.chain = {m2.chain2.data(), static_cast<std::size_t>(m2.chain2.size())};
  second.iatmr1 = {m2.katmr1.data(), static_cast<std::size_t>(m2.katmr1.size())};
  second.atmnam = {m2.atm2nam.data(), static_cast<std::size_t>(m2.atm2nam.size())};
  second.natm = m2.natm2;
  second.nres = m2.nres2;
  reindex_restraints(run.restr, model_view(run.model), second);
}

// The two elements of SYMMETRY_ADD are separate switches and are passed on as such.
void act93(Run& run) {
  top_common& top = run.top;
  define_symmetry(run.symmetry, run.model, top.l(topvar::SYMMETRY_ADD, 1) != 0,
                  top.l(topvar::SYMMETRY_ADD, 2) != 0, top.r(topvar::SYMMETRY_WEIGHT, 1));
}

void act106(Run& run) {
  top_common& top = run.top;
  make_region(run.model, run.ranlib, top.i(topvar::RAND_SEED), top.r(topvar::REGION_THRESHOLD),
              top.i(topvar::REGION_SIZE));
}
