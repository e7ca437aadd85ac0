// The log state of the current run, reached through one accessor because
// every routine may write a message.
#pragma once

#include <functional>
#include <string>

struct top_common;
struct Units;

struct LogState {
  top_common* top = nullptr;      // OUTPUT_CONTROL, STOP_ON_ERROR, ERROR_STATUS, messages
  Units* units = nullptr;         // open files, closed by the orderly end
  std::string start_time;         // 24-character date and time of the start
  double cpu_start = 0.0;         // processor time at the start, seconds
  std::function<void()> memory_total;  // memory report at level 1 under "finish"
};

LogState& log_state();
