// The residue topology reader, then the library it made written back, and
// reduced to a submodel: the same input read as the submodel library (its
// ATOM lines give words) makes the submodels.
#include "fuzz/support.h"
#include "residues/radii.h"
#include "topology/submodels.h"
#include "topology/topology_read.h"
#include "topology/topology_write.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The radius table names the atom types; it is read once.
  Run& run = fuzz_run_prepared<&Run::topol>(FuzzStart::residues, [](Run& r) {
    rdvdw(11, TESSARIN_SOURCE_DIR "/lib/radii.lib", r.radii.typnam, r.radii.radtyp, r.radii.ntyp,
          r.radii.nmod);
  });
  run.top.i(topvar::STOP_ON_ERROR) = 100;  // read on after errors
  return fuzz_reader(data, size, run, [](Run& r, const std::string& path) {
    read_topology(11, path, false, r.topol, r.residues, r.radii);
    topology_text(r.topol, r.radii, "fuzz");
    rdmodtop(11, path, r.topol, r.residues);
    make_topology_model(2, r.topol);
  });
}
