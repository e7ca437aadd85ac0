// The distance-matrix reader of PRINCIPAL_COMPONENTS, on the text of the
// input; it changes no record of the run.
#include <string_view>

#include "coordinates/principal_components.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run& run = fuzz_run_changing<>();
  run.top.i(topvar::STOP_ON_ERROR) = 99;
  fuzz_guarded([&] {
    DistanceMatrix m;
    if (rddist(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", m) &&
        m.n <= 200)
      get_metric(m);
  });
  return 0;
}
