#include "restraints/restraint_commands.h"

#include <string>

#include "foundation/file_names.h"
#include "foundation/messages.h"
#include "objective/pseudo.h"
#include "optimization/atom_selection.h"
#include "restraints/restraint_file.h"
#include "sizing/growth.h"
#include "state/run.h"

namespace {

constexpr int kInputUnit = 11, kOutputUnit = 14;

// FILE, or the default name with the restraint files' code ".C".
std::string rsr_file_name(top_common& top) {
  std::string name = top.s(topvar::FILE);
  gennam2(top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), ".C", top.i(topvar::ID1),
          top.i(topvar::ID2), name, top.s(topvar::FILE_EXT));
  return name;
}

}  // namespace

// READ_RESTRAINTS: a counting pass sizes the restraint arrays, the reading
// pass fills them; the pseudo atoms of the file join the model and set 1.
void act31(Run& run) {
  top_common& top = run.top;
  if (run.model.natm <= 0) wrtmsg(594, "act31");
  const FoundFile found = fullfn(top.s(topvar::DIRECTORY), rsr_file_name(top), ":.rsr", 1, 0);
  top.s(topvar::FILE) = found.full;
  const bool append = top.l(topvar::APPEND_RESTRAINTS) != 0;
  const RsrFileRecords rec{run.restr, run.pseudo, run.model};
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
  prefix(top.s(topvar::OUTPUT_DIRECTORY), name);
  top.s(topvar::FILE) = name;
  write_restraints(kOutputUnit, name, top.s(topvar::RESTRAINT_FORMAT),
                   {run.restr, run.pseudo, run.model});
}
