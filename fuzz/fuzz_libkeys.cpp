// The library-key file reader.
#include <cstdlib>

#include "fuzz/support.h"
#include "interpreter/lib_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader only assigns the file names of the keys it finds and reads
  // none of them, so no record needs to come back between inputs.
  Run* run = &fuzz_run_changing<>();
  const std::string& path = fuzz_input_file(data, size);
  setenv("LIBS_LIB6v1", path.c_str(), 1);
  fuzz_guarded([&] { inienv(*run); });
  return 0;
}
