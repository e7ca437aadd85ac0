// The top.ini reader (command words and variable definitions).
#include "fuzz/support.h"
#include "interpreter/variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run* run = &fuzz_run_changing<&Run::top>();
  const std::string& path = fuzz_input_file(data, size);
  fuzz_guarded([&] { rditop(run->top, run->units, 11, path, 0); });
  return 0;
}
