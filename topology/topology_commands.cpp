#include "topology/topology_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "foundation/words.h"
#include "residues/atom_selection.h"
#include "residues/atom_specs.h"
#include "state/file_names.h"
#include "state/growth.h"
#include "state/run.h"
#include "topology/build.h"
#include "topology/disulfides.h"
#include "topology/generate.h"
#include "topology/model_edits.h"
#include "topology/model_topology.h"
#include "topology/parameters_read.h"
#include "topology/patch.h"
#include "topology/submodels.h"
#include "topology/topology_read.h"
#include "topology/topology_write.h"

namespace {

constexpr int kInputUnit = 11, kOutputUnit = 14;
constexpr int kReadTopology = 56;  // command code whose has-run flag the others test
constexpr int kGenerateCode = 54;

// FILE, or the generated name with the command's own id code when FILE holds
// DEFAULT.
std::string command_file(top_common& top, std::string_view id) {
  return top_file_name(top, topvar::FILE, id);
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

void act47(Run& run) {
  top_common& top = run.top;
  if (!top.com_ran[kGenerateCode] || !top.com_ran[kReadTopology]) wrtmsg(583, "act47");
  const int n = top.len(KIND_STRING, topvar::RESIDUE_IDS);
  std::vector<std::string> ids;
  for (int k = 1; k <= n; ++k) ids.push_back(top.s(topvar::RESIDUE_IDS, k));
  const model_common& m = run.model;
  const std::vector<int> list =
      iresinda(ids, span1(m.resnum), span1(m.chain), m.nres);
  TopologyRecords rec = topology_records(run);
  const std::string_view name = top.s(topvar::RESIDUE_TYPE);
  if (trim_both(name) == "DISU" && !disulfide_residues_fit(rec, list)) return;
  warn_chain_end_patch(rec, list, name);
  patch(rec, list, name);
}

void act53(Run& run) {
  top_common& top = run.top;
  constexpr int kGenerate = 54, kReadParameters = 57;
  if (!top.com_ran[kGenerate] || !top.com_ran[kReadParameters]) wrtmsg(588, "act53");
  const std::string& method = top.s(topvar::BUILD_METHOD);
  const bool initialize = top.l(topvar::INITIALIZE_XYZ) != 0;
  int& seed = top.i(topvar::RAND_SEED);
  model_common& m = run.model;
  if (strgin(method, "INTERNAL_COORDINATES")) {
    BuildRecords b{m, run.intcr, run.param, run.radii, run.special, run.ranlib, seed};
    build_model(b, initialize);
  } else {
    static const std::string kMethods[] = {"3D_INTERPOLATION", "ONE_STICK", "TWO_STICKS"};
    const int k = ifind5word(method, kMethods);
    build_interpolation(initialize, run.ranlib, seed, span1(m.x), span1(m.y), span1(m.z), m.natm,
                        k == 0 ? 1 : k, span1(m.iresatm));
  }
  // The pseudo atoms are discarded, and with them the restraints on them,
  // which would name atoms the model no longer has.
  const int dropped = delete_restraints_on(run.restr, m.natm + 1, m.natmps);
  if (dropped > 0) wrtmsg(743, "act53", {.I = {dropped}});
  m.natmps = m.natm;
  run.pseudo.npsd = 0;
  run.pseudo.natpsd = 0;
  pickall(m);
}

void act54(Run& run) {
  top_common& top = run.top;
  if (!top.com_ran[kReadTopology]) wrtmsg(589, "act54");
  GenerateOptions options;
  options.add_segment = top.l(topvar::ADD_SEGMENT) != 0;
  options.patch_default = top.l(topvar::PATCH_DEFAULT) != 0;
  options.sequence_code = top.s(topvar::SEQUENCE_CODE);
  int residues = 0;
  if (options.add_segment) {
    const int most = std::max({run.model.nres, run.align.naln, top.i(topvar::MIN_RESIDUES)});
    residues = run.model.nres + most + 1;
  }
  update_maxres_maxatm(run, report_level(top), residues, atoms_needed(run, options), 1.0f);
  const AtomNames before = atom_names(run.model);
  const bool generated = generate_topology(run, options);
  // The selection listed the atoms of the model before, whose indices now
  // name other atoms: selection set 1 becomes every atom of the new model,
  // as after READ_MODEL or BUILD_MODEL, and sets 2 and 3 are emptied unless
  // their atoms kept their indices (a segment added). No pseudo atom follows
  // the new atoms until restraints define them again.
  run.model.natmps = run.model.natm;
  pickall(run.model);
  keep_sets23(run.model, before, "act54");
  // A sequence that gives no residue (an alignment entry left empty) leaves
  // the model as it was: an error, so that a run going on after it does not
  // take the model held before for this sequence's.
  if (!generated || run.model.nsegm == 0)
    wrtmsg(590, "act54", {.S = {trim_both(options.sequence_code)}});
}

void act84(Run& run) { patch_ss_model(run); }

void act94(Run& run) { patch_ss_templates(run); }

void act98(Run& run) { iupac_model(run.model); }

void act83(Run& run) { mutate_model(run.model, run.residues, run.top.s(topvar::RESIDUE_TYPE)); }

void act101(Run& run) { unbuild_model(run.model); }
