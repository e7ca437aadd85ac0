// The atom equivalence reader.
#include "fuzz/support.h"
#include "residues/sigma_equiv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The member named in fuzz_run_changing is the one rdatmeqv receives; change both together.
  return fuzz_reader(data, size, fuzz_run_changing<&Run::equiv>(), [](Run& run, const std::string& path) {
    rdatmeqv(run.equiv, 11, path);
  });
}
