// The message library reader on arbitrary input.
#include "fuzz/support.h"
#include "state/rdmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run* run = &fuzz_run_changing<&Run::top>();
  const std::string& path = fuzz_input_file(data, size);
  fuzz_guarded([&] { rdmsg(path, run->top); });
  return 0;
}
