// The TOP script reader together with compilation. The script is not
// executed: its SYSTEM statements would run shell commands.
//
// Reading and compiling a script changes only the variable store (values,
// lengths, declared variables, the statement, routine, label and loop
// tables), never the message table: each input puts back what it changed
// right after it ran (fuzz_store_reader); with TESSARIN_FUZZ_LOG set
// (fuzz/check-fresh.sh) every input's store is then compared whole with the
// start-up one.
#include "fuzz/support.h"
#include "interpreter/compile.h"
#include "interpreter/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_store_reader(FuzzStart::topini, [&](Run& run) {
    run.top.script_name = fuzz_input_file(data, size);
    getprogram(run);
    compile(run.top);
  });
}
