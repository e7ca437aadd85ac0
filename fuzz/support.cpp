#include "fuzz/support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "foundation/log.h"
#include "interpreter/rdmsg.h"

namespace {

std::FILE* null_log() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

std::string make_scratch() {
  char name[] = "/dev/shm/tessarin-fuzz-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

}  // namespace

std::unique_ptr<Run> fuzz_fresh_run() {
  auto run = std::make_unique<Run>();
  attach_log(*run);
  LogState& st = log_state();
  st.memory_total = {};
  st.out = null_log();
  for (int n = 1; n <= 5; ++n) run->top.i(topvar::OUTPUT_CONTROL, n) = 1;
  run->top.i(topvar::STOP_ON_ERROR) = 1;
  run->top.i(topvar::ERROR_STATUS) = 0;
  // The message library is read once per process; every fresh run gets a
  // copy of its table.
  static const top_common messages = [] {
    top_common top;
    fuzz_guarded([&] { rdmsg(TESSARIN_SOURCE_DIR "/lib/messages.lib", top); });
    return top;
  }();
  run->top.msg_pool = messages.msg_pool;
  run->top.msg_start = messages.msg_start;
  run->top.msg_length = messages.msg_length;
  run->top.msg_level = messages.msg_level;
  run->top.msg_stop = messages.msg_stop;
  return run;
}

const std::string& fuzz_input_file(const uint8_t* data, size_t size) {
  static const std::string path = make_scratch();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}
