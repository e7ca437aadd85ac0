#include "optimization/optimization_commands.h"

#include <algorithm>
#include <span>
#include <string>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "optimization/optimize.h"
#include "optimization/schedule.h"
#include "optimization/trace.h"
#include "residues/atom_selection.h"
#include "state/file_names.h"
#include "state/growth.h"
#include "state/run.h"

using namespace topvar;

namespace {

constexpr int kInputUnit = 11, kOutputUnit = 14;
constexpr int kReadModel = 34, kBuildModel = 53;

std::span<const float> schedule_scale(top_common& top) {
  return {&top.r(SCHEDULE_SCALE, 1), static_cast<std::size_t>(sched_common::NGROUP)};
}

int groups_in_use(const Run& run) { return std::clamp(run.restr.nphycns, 0, sched_common::NGROUP); }

// All elements of a STRING variable joined by blanks.
std::string joined(top_common& top, int slot) {
  std::string s;
  const int n = std::max(top.len(3, slot), 1);
  for (int e = 1; e <= n; ++e) {
    if (e > 1) s += ' ';
    s += top.s(slot, e);
  }
  return s;
}

}  // namespace

// READ_SCHEDULE: FILE (or the default name with the code "S"), looked up in
// DIRECTORY with the extension ".sch".
void act32(Run& run) {
  top_common& top = run.top;
  std::string name = top.s(topvar::FILE);
  gennam2(top.s(ROOT_NAME), top.s(FILE_ID), "S", top.i(ID1), top.i(ID2), name, top.s(FILE_EXT));
  const FoundFile found = fullfn(top.s(DIRECTORY), name, ":.sch", 0, 0);
  // A file not found is opened under the name given, so that the message
  // names it; FILE keeps what the script set.
  if (!found.not_found) top.s(topvar::FILE) = found.full;
  read_schedule(kInputUnit, found.not_found ? name : found.full, run.sched, top.i(N_SCHEDULE),
                groups_in_use(run), schedule_scale(top));
}

// OPTIMIZE: the pair list sized for the model, the optimisation, the value.
void act39(Run& run) {
  top_common& top = run.top;
  update_mpairs(run, report_level(top), 0);
  optimize(run);
  top.r(OBJECTIVE_VALUE) = run.opt.ecurr;
}

void act42(Run& run) {
  top_common& top = run.top;
  const int k = std::clamp(top.i(topvar::SELECTION_SET), 1, 3);
  top.i(topvar::SELECTION_SET) = k;
  PickOptions opt;
  opt.status = joined(top, topvar::SELECTION_STATUS);
  opt.from = joined(top, topvar::SELECTION_FROM);
  opt.search = joined(top, topvar::SELECTION_SEARCH);
  opt.mode = joined(top, topvar::SELECTION_MODE);
  opt.res_types = joined(top, topvar::RES_TYPES);
  opt.atom_types = joined(top, topvar::ATOM_TYPES);
  opt.central = {top.s(topvar::CENTRAL_ATOM, 1), top.s(topvar::CENTRAL_ATOM, 2)};
  opt.radius = top.r(topvar::SPHERE_RADIUS);
  for (int e = 0; e < 5; ++e) opt.slab[e] = top.r(topvar::SLAB, e + 1);
  opt.segment = {top.s(topvar::SELECTION_SEGMENT, 1), top.s(topvar::SELECTION_SEGMENT, 2)};
  opt.loop_extension = {top.i(topvar::LOOP_EXTENSION, 1), top.i(topvar::LOOP_EXTENSION, 2)};
  opt.max_loop_length = top.i(topvar::MAX_LOOP_LENGTH);
  opt.nseq = top.len(3, topvar::ALIGN_CODES);
  pick_atoms(run.model, k, opt, run.align, run.residues);
  if (k == 1) addpsd(run.model, run.pseudo);
  dispsel(run.model, k);
}

// OPEN_TRACE_FILE: unit 18 on FILE (or the default name with the code ".D").
// The trace open before is closed first, whatever TRACE_OUTPUT holds.
void act46(Run& run) {
  top_common& top = run.top;
  close_trace("act46");
  std::string name = trace_file_name(top, top.s(topvar::FILE));
  top.s(topvar::FILE) = name;
  open_trace(name);
}

// MAKE_SCHEDULE: block LIBRARY_SCHEDULE of the library schedule file, fitted
// to the model; SCHEDULE_STEP is kept within the new schedule.
void act49(Run& run) {
  top_common& top = run.top;
  if (!top.com_ran[kReadModel] && !top.com_ran[kBuildModel]) wrtmsg(586, "act49");
  make_schedule(kInputUnit, run.sched.schlib, top.i(LIBRARY_SCHEDULE), run.sched,
                top.i(N_SCHEDULE), groups_in_use(run), run.model.nres, schedule_scale(top));
  int& step = top.i(SCHEDULE_STEP);
  step = std::min(step, top.i(N_SCHEDULE));
  if (step <= 0) step = 1;
}

// WRITE_SCHEDULE: FILE (or the default name with the code ".S") in
// OUTPUT_DIRECTORY.
void act50(Run& run) {
  top_common& top = run.top;
  std::string name = top.s(topvar::FILE);
  gennam2(top.s(ROOT_NAME), top.s(FILE_ID), ".S", top.i(ID1), top.i(ID2), name, top.s(FILE_EXT));
  prefix(top.s(OUTPUT_DIRECTORY), name);
  top.s(topvar::FILE) = name;
  write_schedule(kOutputUnit, name, run.sched, top.i(N_SCHEDULE), groups_in_use(run));
}

void act71(Run& run) { pick_hot_atoms(run); }

// QUICK_AND_DIRTY changes nothing.
void act90(Run&) {}
