// The position-score matrix file of the block aligner.
#include <vector>

#include "aligners/block_align.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(), [](Run&, const std::string& path) {
    static std::vector<float> sc;
    int l1 = 0, l2 = 0;
    read_score_matrix(11, path, 300, sc, l1, l2);
  });
}
