// The TOP script reader together with compilation. The script is not
// executed: its SYSTEM statements would run shell commands.
#include "fuzz/support.h"
#include "interpreter/compile.h"
#include "interpreter/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run* run = &fuzz_run_changing<&Run::top>(FuzzStart::topini);
  run->top.script_name = fuzz_input_file(data, size);
  fuzz_guarded([&] {
    getprogram(*run);
    compile(run->top);
  });
  return 0;
}
