// Topology generation and building from internal coordinates on sequences
// of 250, 500, 1,000 and 2,000 residues: atoms per second of
// GENERATE_TOPOLOGY + BUILD_MODEL (INTERNAL_COORDINATES, INITIALIZE_XYZ), with
// the shipped all-atom library and with its heavy-atom submodel. The time
// per atom should not grow with the length.
//
//   model_building_bench [repetitions]
//
// The sequence is hen egg-white lysozyme (129 residues) repeated and cut to
// length, one chain, with the default terminal patches.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/log.h"
#include "interpreter/variables.h"
#include "residues/atom_classes.h"
#include "residues/dihedral_library.h"
#include "residues/radii.h"
#include "residues/residue_types.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/rdmsg.h"
#include "state/run.h"
#include "topology/build.h"
#include "topology/generate.h"
#include "topology/parameters_read.h"
#include "topology/submodels.h"
#include "topology/topology_read.h"

namespace {

// The letters are one-letter residue codes, which set_sequence translates through the residue
// library. The two literals join into one string.
constexpr const char* kLysozyme =
    "KVFGRCELAAAMKRHGLDNYRGYSLGNWVCAAKFESNFNTQATNRNTDGSTDYGILQINSRWWCNDGRTPGSRN"
    "LCNIPCSALLSSDITASVNCAKKIVSDGNGMNAWVAWRNRCKGTDVQAWIRGCRL";

std::string lib(const char* name) { return std::string(TESSARIN_SOURCE_DIR "/lib/") + name; }

// Processor time of the calling thread in seconds, so time spent waiting or in other processes is
// not counted. Only differences between two calls mean anything.
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// The residue types are read first because the dihedral, topology, submodel and parameter readers
// are all handed run.residues. A submodel of 0 leaves the topology library as read.
void load_libraries(Run& run, int submodel) {
  top_common& top = run.top;
  for (int n = 1; n <= 5; ++n) top.i(topvar::OUTPUT_CONTROL, n) = 0;
  top.i(topvar::STOP_ON_ERROR) = 99;
  top.i(topvar::TOPOLOGY_MODEL) = 3;
  inialloc(run, 0);
  read_restyp_lib(run.residues, 11, lib("restyp.lib"));
  radii_common& r = run.radii;
  rdvdw(11, lib("radii.lib"), r.typnam, r.radtyp, r.ntyp, r.nmod);
  // The loop does not stop at a match, so the last type whose name begins with UNDF sets iundf;
  // with no match iundf keeps its value.
  for (int t = 1; t <= r.ntyp; ++t)
    if (r.typnam[t].rfind("UNDF", 0) == 0) run.special.iundf = t;
  // The same file is read twice, with true before update_mattmod_mgrpatm and false after it. The
  // parameter file below follows the same pattern around update_maxacns.
  read_atom_classes(run.atmcls, 11, lib("atmcls.lib"), true);
  update_mattmod_mgrpatm(run, 0, 0, 0);
  read_atom_classes(run.atmcls, 11, lib("atmcls.lib"), false);
  rdrdih(run.dihlib(), run.residues, 11, lib("resdih.lib"));
  read_topology(11, lib("topology.lib"), false, run.topol, run.residues, run.radii);
  rdmodtop(11, lib("submodels.lib"), run.topol, run.residues);
  if (submodel > 0) make_topology_model(submodel, run.topol);
  restr_common& rs = run.restr;
  read_parameters(11, lib("parameters.lib"), false, run.param, rs, run.atmcls, run.radii, true);
  update_maxacns(run, 0, 0, 0, 0);
  // Both passes over the parameter file share rs, so these counts are cleared for the second pass
  // to start from zero.
  rs.nacsr = rs.nattcsr = rs.nprmacns = 0;
  read_parameters(11, lib("parameters.lib"), false, run.param, rs, run.atmcls, run.radii, false);
}

// The alignment of one entry, the sequence of n residues.
void set_sequence(Run& run, int n) {
  std::string seq;
  while (static_cast<int>(seq.size()) < n) seq += kLysozyme;
  // Whole copies are appended until the length is reached, then cut: for n = 250, two copies give
  // 258 letters and the last 8 are dropped.
  seq.resize(n);
  top_common& top = run.top;
  top.len(KIND_STRING, topvar::ALIGN_CODES) = 1;
  // This code must match the sequence_code that main puts in GenerateOptions.
  top.s(topvar::ALIGN_CODES, 1) = "target";
  update_maxseq(run, 0, 3);
  align_common& a = run.align;
  a.naln = n;
  update_maxres_maxatm(run, 0, n + 10, 0, 1.0f);
  a.noaln = 0;
  for (int p = 1; p <= n; ++p) {
    a.caln(p, 1) = seq[p - 1];
    // There are no gaps, so position p and residue p coincide and ialn and invaln are both the
    // identity. The arrays count from 1, the string from 0.
    a.ialn(p, 1) = p;
    a.invaln(p, 1) = p;
    // The type comes from the loaded residue library, so load_libraries has to run before this.
    a.irestypn(p, 1) = ichr2int(run.residues, seq[p - 1]);
  }
  a.nresn(1) = n;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number makes atoi return 0, which is raised to one repetition.
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  for (int submodel : {0, 3}) {
    // Each library gets a new Run, so the submodel's changes to the topology never mix with the
    // all-atom figures.
    auto run = std::make_unique<Run>();
    attach_log(*run);
    log_state().out = std::fopen("/dev/null", "w");
    rdmsg(TESSARIN_SOURCE_DIR "/lib/messages.lib", run->top);
    load_libraries(*run, submodel);
    std::printf("%s library\n", submodel == 0 ? "all-atom" : "heavy-atom (submodel 3)");
    std::printf("%9s %8s %12s %12s %14s %12s\n", "residues", "atoms", "generate s", "build s",
                "atoms/second", "us/atom");
    double first = 0.0;
    for (int n : {250, 500, 1000, 2000}) {
      set_sequence(*run, n);
      // Room for the model, as the command's own sizing gives it.
      update_maxres_maxatm(*run, 0, n + 10, 25 * n + 200, 1.0f);
      double gen = 1e300, build = 1e300;
      for (int k = 0; k < reps; ++k) {
        GenerateOptions o;
        o.sequence_code = "target";
        const double t0 = thread_seconds();
        generate_topology(*run, o);
        const double t1 = thread_seconds();
        // This is constructed after t1 is taken, so its cost counts towards the build time.
        BuildRecords b{run->model, run->intcr, run->param, run->radii, run->special, run->ranlib,
                       run->top.i(topvar::RAND_SEED)};
        build_model(b, true);
        const double t2 = thread_seconds();
        // The two minima are kept separately and may come from different repetitions; the fastest
        // one is the least disturbed by other load.
        gen = std::min(gen, t1 - t0);
        build = std::min(build, t2 - t1);
      }
      const int atoms = run->model.natm;
      // Microseconds per atom: 0.002 s plus 0.003 s over 2,000 atoms gives 2.5.
      const double per_atom = (gen + build) / atoms * 1e6;
      // Zero marks that no length has been timed yet, so the 250-residue figure becomes the base
      // of the printed ratio, separately for each library. A ratio staying near 1 means the time
      // grows linearly.
      if (first == 0.0) first = per_atom;
      std::printf("%9d %8d %12.4f %12.4f %14.0f %12.3f  (x%.2f of 250)\n", n, atoms, gen, build,
                  atoms / (gen + build), per_atom, per_atom / first);
    }
  }
  return 0;
}
