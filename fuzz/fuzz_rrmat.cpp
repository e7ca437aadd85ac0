// The residue-residue matrix reader.
#include "fuzz/support.h"
#include "residues/rr_matrix.h"

// Parses the input with rdrrwght against the start-up residue types; the matrix is static and
// outlives the input, while sense restarts at 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(FuzzStart::residues), [](Run& run, const std::string& path) {
    static ResidueMatrix matrix;
    float sense = 0;
    rdrrwght(run.residues, 11, path, matrix, sense);
  });
}
