// The log state of the current run, reached through one accessor because
// every routine may write a message.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

struct top_common;
struct Units;

struct LogState {
  top_common* top = nullptr;      // OUTPUT_CONTROL, STOP_ON_ERROR, ERROR_STATUS, messages
  Units* units = nullptr;         // open files, closed by the orderly end
  std::string start_time;         // 24-character date and time of the start
  double cpu_start = 0.0;         // processor time at the start, seconds
  std::function<void()> memory_total;  // memory report at level 1 under "finish"
  std::FILE* out = stdout;        // the log (unit 6); tests may point it elsewhere
  long errors = 0;                // errors counted by the recovery so far
};

LogState& log_state();

// Writes one line (a newline is added) to the log.
void log_line(std::string_view line);

// Processor time used by the process so far, in seconds.
double cpu_seconds();
