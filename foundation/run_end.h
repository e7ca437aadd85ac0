// How a run ends: the orderly end and the immediate stop both print what they
// must and then throw RunEnded; main() catches it, closes what is open and
// returns its exit status: 0 for a run that ended normally (STOP or the end
// of the script), 1 for a run ended by an error. Tests can assert that a
// path ends the run with EXPECT_THROW.
#pragma once

#include <string>
#include <string_view>

struct RunEnded {
  bool orderly = true;   // false for the immediate stop
  std::string text;      // the immediate stop's own text
  int status = 0;        // exit status of the process
};

// Immediate stop: standard error receives " STOP " and the text, all open
// files are closed, the orderly end does not run; the exit status is 1.
[[noreturn]] void immediate_stop(std::string_view text);
