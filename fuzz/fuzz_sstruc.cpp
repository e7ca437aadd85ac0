// The secondary-structure reference reader.
#include "fuzz/support.h"
#include "residues/sstruc_resgrp.h"

// Reads the input into run.sstruc, the only record listed as changing, so each input meets the
// same starting contents.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::sstruc>(), [](Run& run, const std::string& path) {
    rdsslib(run.sstruc, 11, path);
  });
}
