// The schedule-file reader, as READ_SCHEDULE and as MAKE_SCHEDULE use it
// (a schedule file, and blocks of a library of schedules).
#include <array>

#include "fuzz/support.h"
#include "optimization/schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::sched>(), [](Run& run, const std::string& path) {
    std::array<float, 33> scale;
    scale.fill(1.5f);
    int n = 1;
    read_schedule(11, path, run.sched, n, 33, scale);
    for (int block = 1; block <= 3; ++block)
      make_schedule(11, path, block, run.sched, n, 33, 40, scale);
  });
}
