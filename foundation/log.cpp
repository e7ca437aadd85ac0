#include "foundation/log.h"

#include <ctime>

#include "foundation/messages.h"

LogState& log_state() {
  static LogState state;
  return state;
}

void log_line(std::string_view line) {
  if (DeferredLog* d = deferred_log()) {
    d->keep_line(line);
    return;
  }
  std::FILE* out = log_state().out ? log_state().out : stdout;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

void log_lines(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) log_line(l);
}

bool end_log() {
  std::FILE* out = log_state().out ? log_state().out : stdout;
  // The error mark of the stream stays set from the first write that failed.
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  std::fputs("tessarin: the log could not be written to standard output; it is incomplete\n", stderr);
  return false;
}

double cpu_seconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}
