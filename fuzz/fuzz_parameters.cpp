// The parameter-library reader as READ_PARAMETERS runs it: counting pass,
// sizing of the class-restraint arrays, storing pass.
#include "fuzz/support.h"
#include "residues/atom_classes.h"
#include "residues/radii.h"
#include "state/groups.h"
#include "state/growth.h"
#include "topology/parameters_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The arrays, the radius table and the atom classes are made once; the
  // parameter rows, the class-restraint library and its sizes come back
  // before every input.
  Run& run = fuzz_run_prepared<&Run::param, &Run::restr, &Run::dynamic_allocation>(
      FuzzStart::residues, [](Run& r) {
        inialloc(r, 0);
        rdvdw(11, TESSARIN_SOURCE_DIR "/lib/radii.lib", r.radii.typnam, r.radii.radtyp,
              r.radii.ntyp, r.radii.nmod);
        read_atom_classes(r.atmcls, 11, TESSARIN_SOURCE_DIR "/lib/atmcls.lib", true);
        update_mattmod_mgrpatm(r, 0, 0, 0);
        read_atom_classes(r.atmcls, 11, TESSARIN_SOURCE_DIR "/lib/atmcls.lib", false);
      });
  run.top.i(topvar::STOP_ON_ERROR) = 100;
  return fuzz_reader(data, size, run, [](Run& r, const std::string& path) {
    restr_common& rs = r.restr;
    read_parameters(11, path, false, r.param, rs, r.atmcls, r.radii, true);
    update_maxacns(r, 0, 0, 0, 0);
    rs.nacsr = rs.nattcsr = rs.nprmacns = 0;
    read_parameters(11, path, false, r.param, rs, r.atmcls, r.radii, false);
  });
}
