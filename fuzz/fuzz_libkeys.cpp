// The library-key file reader.
#include <cstdlib>

#include "fuzz/support.h"
#include "interpreter/lib_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run* run = &fuzz_fresh_run();
  const std::string& path = fuzz_input_file(data, size);
  setenv("LIBS_LIB6v1", path.c_str(), 1);
  fuzz_guarded([&] { inienv(*run); });
  return 0;
}
