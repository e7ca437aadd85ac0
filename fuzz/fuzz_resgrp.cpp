// The residue group reader.
#include "fuzz/support.h"
#include "residues/sstruc_resgrp.h"

// Reads the input into run.resgrp, listed as changing so that groups from one input do not reach
// the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::resgrp>(), [](Run& run, const std::string& path) {
    rdresgrp(run.resgrp, 11, path);
  });
}
