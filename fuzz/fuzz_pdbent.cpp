// The PDB entry list: counted, the list sized, then stored.
#include "fuzz/support.h"
#include "interpreter/startup_libraries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::lib>(FuzzStart::commands), [](Run& run, const std::string& path) {
    run.lib.pdbent_lib = path;
    read_pdb_entry_list(run, 0);
  });
}
