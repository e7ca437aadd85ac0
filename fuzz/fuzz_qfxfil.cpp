// The feature-table file list reader.
#include <array>

#include "fuzz/support.h"
#include "residues/feature_names.h"

// Passes the input to rdqfxfil, which fills a static table of 11 rows of three strings; only n is
// reset per input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(), [](Run&, const std::string& path) {
    static std::array<std::array<std::string, 3>, 11> files;
    int n = 0;
    rdqfxfil(11, path, files, n);
  });
}
