// The residue-type library reader.
#include "fuzz/support.h"
#include "residues/residue_types.h"

// Fills run.residues from the input; that table is the reader's own output, so it is restored
// rather than preloaded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::residues>(), [](Run& run, const std::string& path) {
    read_restyp_lib(run.residues, 11, path);
  });
}
