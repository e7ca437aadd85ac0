#include "topology/topology_commands.h"

#include <string>

#include "foundation/file_names.h"
#include "foundation/messages.h"
#include "foundation/version.h"
#include "sizing/growth.h"
#include "state/run.h"
#include "topology/parameters_read.h"
#include "topology/submodels.h"
#include "topology/topology_read.h"
#include "topology/topology_write.h"

namespace {

constexpr int kInputUnit = 11, kOutputUnit = 14;
constexpr int kReadTopology = 56;  // command code whose has-run flag the others test

// FILE, or the generated name with the command's own id code when FILE holds
// DEFAULT.
std::string command_file(top_common& top, std::string_view id) {
  std::string name = top.s(topvar::FILE);
  gennam2(top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), id, top.i(topvar::ID1),
          top.i(topvar::ID2), name, top.s(topvar::FILE_EXT));
  return name;
}

// The input file of a read command, looked for under its name and with
// ".lib" in DIRECTORY (the run ends when it is not found); the full name is
// written back into FILE.
std::string find_library(top_common& top, std::string_view id) {
  const FoundFile found = fullfn(top.s(topvar::DIRECTORY), command_file(top, id), ":.lib", 1, 0);
  top.s(topvar::FILE) = found.full.substr(0, top_common::SLEN);
  return found.full;
}

}  // namespace

void act56(Run& run) {
  top_common& top = run.top;
  const std::string path = find_library(top, ".T");
  read_topology(kInputUnit, path, top.l(topvar::APPEND_TOPOLOGY) != 0, run.topol, run.residues,
                run.radii);
  rdmodtop(kInputUnit, run.lib.models_lib, run.topol, run.residues);
  if (run.topol.nsubm != run.radii.nmod)
    wrtmsg(585, "act56", {.I = {run.radii.nmod, run.topol.nsubm}});
}

void act57(Run& run) {
  top_common& top = run.top;
  const std::string path = find_library(top, ".toplib");
  const bool append = top.l(topvar::APPEND_PARAMETERS) != 0;
  restr_common& r = run.restr;
  const int nacsr = r.nacsr, nattcsr = r.nattcsr, nprmacns = r.nprmacns;
  read_parameters(kInputUnit, path, append, run.param, r, run.atmcls, run.radii, true);
  update_maxacns(run, top.i(topvar::OUTPUT_CONTROL, 5), 0, 0, 0);
  r.nacsr = nacsr;
  r.nattcsr = nattcsr;
  r.nprmacns = nprmacns;
  read_parameters(kInputUnit, path, append, run.param, r, run.atmcls, run.radii, false);
}

void act58(Run& run) {
  top_common& top = run.top;
  if (!top.com_ran[kReadTopology]) wrtmsg(589, "act58");
  std::string name = command_file(top, ".toplib");
  prefix(top.s(topvar::OUTPUT_DIRECTORY), name);
  top.s(topvar::FILE) = name.substr(0, top_common::SLEN);
  write_topology_model(kOutputUnit, name, run.topol, run.radii, version_text());
}

void act59(Run& run) {
  top_common& top = run.top;
  if (!top.com_ran[kReadTopology]) wrtmsg(589, "act59");
  make_topology_model(top.i(topvar::TOPOLOGY_MODEL), run.topol);
}
