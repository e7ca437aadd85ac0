// The loop potentials reader (lib/loopstat.lib). It needs no run: it parses
// text into its own record.
#include <cstdint>
#include <string>
#include <string_view>

#include "loops/loop_potentials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoopPotentials pot;
  std::string why;
  parse_loop_potentials(std::string_view(reinterpret_cast<const char*>(data), size), pot, why);
  return 0;
}
