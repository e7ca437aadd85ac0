// The main-chain class angle reader.
#include "fuzz/support.h"
#include "residues/mainchain_classes.h"

// Parses the input with rdclass against the residue types loaded at start-up; results go to static
// tables, so no run record is listed for restoring.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(FuzzStart::residues), [](Run& run, const std::string& path) {
    static ClassAngles means, spreads;
    static ClassCorrelations corr;
    int ncls = 0;
    rdclass(run.residues, 11, path, means, spreads, corr, ncls);
  });
}
