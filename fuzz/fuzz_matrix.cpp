// The matrix file that DENDROGRAM reads, clustered and drawn.
#include "alignment/dendrogram.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(), [](Run&, const std::string& path) {
    dendrogram(11, 6, path, 60);
  });
}
