// The top.ini reader (command words and variable definitions). It changes
// only the variable store, which is put back after each input.
#include "fuzz/support.h"
#include "interpreter/variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_store_reader(FuzzStart::plain, [&](Run& run) {
    rditop(run.top, run.units, 11, fuzz_input_file(data, size), 0);
  });
}
