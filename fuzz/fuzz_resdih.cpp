// The residue dihedral-angle library reader.
#include "fuzz/support.h"
#include "residues/dihedral_library.h"

// Loads the input into the dihedral library using the start-up residue types; only the library is
// listed for restoring between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::dihlib>(FuzzStart::residues), [](Run& run, const std::string& path) {
    rdrdih(run.dihlib(), run.residues, 11, path);
  });
}
