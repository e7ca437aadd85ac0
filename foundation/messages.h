// Numbered messages, the error recovery and the orderly end.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/run_end.h"

// Placeholder arguments of one message: integers I1-I5, reals R1-R4, texts
// S1-S4, logicals L1-L4 and arrays i1-i3, r1-r3, s1-s3, l1-l3. Pass only what
// the text needs, by name:
//   wrtmsg(223, "rdpdb", {.err = 0, .I = {n, maxatm}, .S = {"MAXATM"}});
struct MsgArgs {
  std::optional<int> err{};  // error value handed to the recovery (errors only)
  std::array<std::optional<int>, 5> I{};
  std::array<std::optional<float>, 4> R{};
  std::array<std::optional<std::string_view>, 4> S{};
  std::array<std::optional<bool>, 4> L{};
  std::array<std::optional<std::span<const int>>, 3> i{};
  std::array<std::optional<std::span<const float>>, 3> r{};
  std::array<std::optional<std::span<const std::string>>, 3> s{};
  std::array<std::optional<std::span<const int>>, 3> l{};  // logicals as 0/1
};

void wrtmsg(int n, std::string_view routine, const MsgArgs& args = {});

// The numbered messages and log lines of work done on another thread than
// the one that writes the log, kept in the order they came so that the
// writing thread can send them out later, in an order of its choosing. A
// kept message has not been written nor counted by the recovery yet; write()
// does both, as wrtmsg would have (and may end the run as it would).
class DeferredLog {
 public:
  bool empty() const { return entries_.empty(); }
  // Writes what was kept, in order, and empties the store.
  void write();
  void clear() { entries_.clear(); }

  void keep_line(std::string_view line);
  void keep_message(int n, std::string_view routine, const MsgArgs& args);

 private:
  // One message (n >= 1, the routine in text) or one log line (n = 0, the
  // line in text): the arguments held by value, and copies of the texts and
  // arrays the others pointed at.
  struct Entry {
    int n = 0;
    std::string text;
    MsgArgs args;
    std::array<std::optional<std::string>, 4> S;
    std::array<std::optional<std::vector<int>>, 3> i, l;
    std::array<std::optional<std::vector<float>>, 3> r;
    std::array<std::optional<std::vector<std::string>>, 3> s;
  };
  std::vector<Entry> entries_;
};

// While it lives, the messages and log lines of the thread that made it go
// into `log` instead of the log.
class DeferLog {
 public:
  explicit DeferLog(DeferredLog& log);
  ~DeferLog();
  DeferLog(const DeferLog&) = delete;
  DeferLog& operator=(const DeferLog&) = delete;

 private:
  DeferredLog* before_;
};

// The store the current thread's messages go to, or null (log.cpp reads it).
DeferredLog* deferred_log();
bool wrt_level(int n);
bool wrt_msg(int n);
// Whether message n is in the message library read (false before it is).
bool message_known(int n);
bool recover(int err);
// The orderly end; exit_status 0 for a normal end, 1 for an end by an error.
// It ends the run by throwing RunEnded with the exit status of the process.
[[noreturn]] void finish(int exit_status = 0);
// The same orderly end (the closing lines of the log, the files closed), for
// the caller that ends the run itself: returns the exit status of the
// process instead of throwing it.
int orderly_end(int exit_status = 0);

// How many errors have counted so far (error values of 1 or more handed to
// the recovery). An operation compares it before and after a step to learn
// whether the step itself reported an error, whatever came before it.
long errors_counted();

// Whether an error has counted since it was made: `failed()` is true after an
// error of the step that made it, whatever errors came before (a run that
// goes on after an error carries them).
class ErrorsSince {
 public:
  bool operator()() const { return errors_counted() != before_; }

 private:
  long before_ = errors_counted();
};
