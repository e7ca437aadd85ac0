// The loop library's header and section check, on an image in memory (the
// reader maps the file and checks it the same way).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loops/loop_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The sections are read as aligned integers: the image gets the alignment
  // a mapping has.
  std::vector<std::uint64_t> image((size + 7) / 8 + 1);
  std::memcpy(image.data(), data, size);
  LoopLibrary lib;
  std::string why;
  const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
  if (parse_loop_library(bytes, size, lib, why) == LoopLibraryStatus::ok) {
    // Touch every section as a search does.
    unsigned sum = 0;
    for (std::uint32_t k = 0; k < lib.nres; ++k)
      sum += unsigned(lib.ca[3 * k]) + unsigned(lib.nc[6 * k + 5]) + lib.aa[k] + lib.flags[k];
    for (std::uint32_t k = 0; k < lib.nchain; ++k) sum += lib.chains[k].length;
    if (sum == 0xdeadbeef) std::abort();
  }
  lib.chains = nullptr;  // the image is not a mapping: nothing to unmap
  return 0;
}
