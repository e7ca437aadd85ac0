// The topology submodel reader, on the shipped topology library, then a
// reduction to the first submodel.
#include "fuzz/support.h"
#include "residues/radii.h"
#include "topology/submodels.h"
#include "topology/topology_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The radius table and the topology library are read once; the library
  // comes back before every input.
  Run& run = fuzz_run_prepared<&Run::topol>(FuzzStart::residues, [](Run& r) {
    rdvdw(11, TESSARIN_SOURCE_DIR "/lib/radii.lib", r.radii.typnam, r.radii.radtyp, r.radii.ntyp,
          r.radii.nmod);
    read_topology(11, TESSARIN_SOURCE_DIR "/lib/topology.lib", false, r.topol, r.residues,
                  r.radii);
  });
  run.top.i(topvar::STOP_ON_ERROR) = 100;
  return fuzz_reader(data, size, run, [](Run& r, const std::string& path) {
    rdmodtop(11, path, r.topol, r.residues);
    make_topology_model(1, r.topol);
  });
}
