// The standard-deviation model reader.
#include "fuzz/support.h"
#include "residues/sigma_equiv.h"

// Runs rdamod straight into run.sigma, the one record listed as changing, so each input starts
// from its start-up values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::sigma>(), [](Run& run, const std::string& path) {
    rdamod(run.sigma, 11, path);
  });
}
