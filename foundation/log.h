// The log state of the current run, reached through one accessor because
// every routine may write a message.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Units;

// The message library of a run: every message's text (lines split by '\r'
// in one pool), its 1-based start in the pool (0: undefined), length, level
// and stop flag.
struct MessageTable {
  static constexpr int MMSG = 1000;
  std::string pool;
  std::array<int, MMSG + 1> start{};
  std::array<int, MMSG + 1> length{};
  std::array<int, MMSG + 1> level{};
  std::array<int, MMSG + 1> stop{};
  bool operator==(const MessageTable&) const = default;
};

struct LogState {
  // The run's message table and the TOP variables the message writer obeys
  // (null before a run is attached: nothing is written then).
  const MessageTable* messages = nullptr;
  const int* output_control = nullptr;  // OUTPUT_CONTROL, five levels
  int* error_status = nullptr;          // ERROR_STATUS
  const int* stop_on_error = nullptr;   // STOP_ON_ERROR
  Units* units = nullptr;         // open files, closed by the orderly end
  std::string start_time;         // 24-character date and time of the start
  double cpu_start = 0.0;         // processor time at the start, seconds
  std::function<void()> memory_total;  // memory report at level 1 under "finish"
  std::FILE* out = stdout;        // the log (unit 6); tests may point it elsewhere
  long errors = 0;                // errors counted by the recovery so far
  // The first error message written to the log, its lines each ended by a
  // newline ("" while there is none).
  std::string first_error;
  // Set where the caller words the end of a run itself (the one-command
  // model): the end by an error then says nothing on standard error.
  bool silent_end = false;
};

LogState& log_state();

// Writes one line (a newline is added) to the log.
void log_line(std::string_view line);
// Writes each line in turn to the log.
void log_lines(const std::vector<std::string>& lines);
// Sends the log's buffered text out at the end of a run. False when any of
// the log could not be written (a full disk, standard output closed or a
// device that refuses it); standard error then says that the log is lost.
bool end_log();

// The name of the file the log goes to, when it is a regular file whose
// name the system gives; "" for a terminal, a pipe or a file of no name.
std::string log_file_name(std::FILE* log);
// Says on standard error that the run ended by an error: the first error
// message (when there was one) and the log's file, or "see the log".
void report_error_end(std::string_view first_error, std::string_view log_name);

// Processor time used by the process so far, in seconds.
double cpu_seconds();
