// The restraint-file reader, native and USER forms, with its counting pass,
// on a small real model (for the atom identifiers of the USER form).
#include "fuzz/support.h"
#include "residues/model_commands.h"
#include "restraints/restraint_file.h"
#include "state/growth.h"
#include "state/top_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The model is read and the restraint arrays sized once; each input then
  // starts from an empty restraint set, no excluded pairs and no pseudo atoms.
  Run& run = fuzz_run_prepared<>(FuzzStart::commands, [](Run& r) {
    r.top.s(topvar::FILE) = TESSARIN_SOURCE_DIR "/restraints/tests/data/ubq12.pdb";
    act34(r);
    // Room for a few thousand restraints of a handful of atoms.
    update_maxcns(r, 0, 4000);
  });
  run.top.i(topvar::STOP_ON_ERROR) = 99;
  return fuzz_reader(data, size, run, [](Run& r, const std::string& path) {
    const RsrFileRecords rec{r.restr, r.pseudo, r.model};
    read_restraints(11, path, false, true, rec);
    r.restr.ncsr = 0;
    read_restraints(11, path, false, false, rec);
  });
}
