// The atom-type radius table reader.
#include "fuzz/support.h"
#include "residues/radii.h"

// Reads the input into the name and radius arrays of run.radii, which is restored between inputs;
// both counts stay in locals.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::radii>(), [](Run& run, const std::string& path) {
    int ntyp = 0, ncol = 0;
    rdvdw(11, path, run.radii.typnam, run.radii.radtyp, ntyp, ncol);
  });
}
