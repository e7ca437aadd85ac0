// The restraint vocabulary reader (group and feature names).
#include <array>

#include "fuzz/support.h"
#include "residues/feature_names.h"

// Hands the input to rdfeats as a file; names land in a static array kept between inputs, counts
// in locals zeroed each time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(), [](Run&, const std::string& path) {
    static std::array<std::string, 34> grpnam;
    int nmthcns = 0, nfeat = 0, nphycns = 0;
    rdfeats(11, path, grpnam, nmthcns, nfeat, nphycns);
  });
}
