// The topology submodel reader, on the shipped topology library, then a
// reduction to the first submodel.
#include "fuzz/support.h"
#include "residues/radii.h"
#include "topology/submodels.h"
#include "topology/topology_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The submodel reader rewrites every submodel word and the count; the
  // library itself is read once and kept (a reduction is undone below).
  Run& run = fuzz_run_changing<&Run::lib>(true);
  static topol_common library;
  if (run.radii.ntyp == 0) {
    rdvdw(11, TESSARIN_SOURCE_DIR "/lib/radii.lib", run.radii.typnam, run.radii.radtyp,
          run.radii.ntyp, run.radii.nmod);
    read_topology(11, TESSARIN_SOURCE_DIR "/lib/topology.lib", false, run.topol, run.residues,
                  run.radii);
    library = run.topol;
  }
  run.top.i(topvar::STOP_ON_ERROR) = 100;
  return fuzz_reader(data, size, run, [](Run& r, const std::string& path) {
    r.topol = library;
    rdmodtop(11, path, r.topol, r.residues);
    make_topology_model(1, r.topol);
  });
}
