// The main-chain class weights by residue type.
#include "fuzz/support.h"
#include "residues/mainchain_classes.h"

// Reads the input as a weight table through rdrwgh1, which needs the residue types; the static
// table carries over between inputs, ncls does not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(FuzzStart::residues), [](Run& run, const std::string& path) {
    static FixedTable<float, 6, 150> w;
    int ncls = 0;
    rdrwgh1(run.residues, 11, w, ncls, path);
  });
}
