// Reading the shipped force field as READ_TOPOLOGY and READ_PARAMETERS read
// it: the residue topology library with the submodel library after it, and
// the parameter library in its two passes with the sizing between them. The
// start-up libraries they build on (residue types, radii, atom classes) are
// read once beforehand. Prints the fastest and the median of 50 reads.
// Run: build/bench/force_field_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/log.h"
#include "residues/atom_classes.h"
#include "residues/radii.h"
#include "residues/residue_types.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/rdmsg.h"
#include "state/run.h"
#include "topology/parameters_read.h"
#include "topology/topology_read.h"

namespace {

constexpr const char* kLib = TESSARIN_SOURCE_DIR "/lib/";

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string lib(const char* name) { return std::string(kLib) + name; }

}  // namespace

int main() {
  auto run = std::make_unique<Run>();
  attach_log(*run);
  log_state().out = std::fopen("/dev/null", "w");
  run->top.i(topvar::STOP_ON_ERROR) = 1;
  for (int k = 1; k <= 4; ++k) run->top.i(topvar::OUTPUT_CONTROL, k) = 1;
  rdmsg(lib("messages.lib"), run->top);
  inialloc(*run, 0);
  read_restyp_lib(run->residues, 11, lib("restyp.lib"));
  radii_common& r = run->radii;
  rdvdw(11, lib("radii.lib"), r.typnam, r.radtyp, r.ntyp, r.nmod);
  read_atom_classes(run->atmcls, 11, lib("atmcls.lib"), true);
  update_mattmod_mgrpatm(*run, 0, 0, 0);
  read_atom_classes(run->atmcls, 11, lib("atmcls.lib"), false);

  std::vector<double> topology, parameters, both;
  for (int rep = 0; rep < 50; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    read_topology(11, lib("topology.lib"), false, run->topol, run->residues, run->radii);
    rdmodtop(11, lib("submodels.lib"), run->topol, run->residues);
    const double t_top = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    restr_common& rs = run->restr;
    const int nacsr = rs.nacsr, nattcsr = rs.nattcsr, nprmacns = rs.nprmacns;
    read_parameters(11, lib("parameters.lib"), false, run->param, rs, run->atmcls, run->radii, true);
    update_maxacns(*run, 0, 0, 0, 0);
    rs.nacsr = nacsr, rs.nattcsr = nattcsr, rs.nprmacns = nprmacns;
    read_parameters(11, lib("parameters.lib"), false, run->param, rs, run->atmcls, run->radii, false);
    const double t_par = ms_since(t0);
    topology.push_back(t_top);
    parameters.push_back(t_par);
    both.push_back(t_top + t_par);
  }
  auto report = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-28s fastest %6.2f ms   median %6.2f ms\n", what, v.front(), v[v.size() / 2]);
  };
  std::printf("shipped force field: %d entries, %d bond %d angle %d dihedral %d improper rows\n",
              run->topol.ntres, run->param.nbndpf, run->param.nangpf, run->param.ndihpf,
              run->param.nimppf);
  report("topology + submodels", topology);
  report("parameters (two passes)", parameters);
  report("both libraries", both);
  std::fclose(log_state().out);
  log_state() = LogState{};
  return 0;
}
