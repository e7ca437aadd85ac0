// Execution of statements: the run loop, one statement's five steps, the
// statement echo and the driver's per-statement hooks.
#pragma once

#include <string_view>

struct Run;

// Executes the compiled statements under the program counter.
void run_script(Run& run);
// Executes statements from the one after the program counter on, up to the
// end of the script, or until the statement numbered `stop` (1-based; 0:
// none) is next: true when it stopped there, with the program counter on
// the statement before it, so that a second call goes on from it.
bool run_statements(Run& run, int stop);

// Executes one statement: assignments, topappl1, dispatch on the code, the
// command-has-run flag, topappl2.
void cmdexec(Run& run, int code, std::string_view text);

// The echo of one statement on the log (output level 2).
void wract(long counter, int pc, std::string_view text);

void topappl1(Run& run);
inline void topappl2() {}
