// Execution of statements: the run loop, one statement's five steps, the
// statement echo and the driver's per-statement hooks.
#pragma once

#include <string_view>

struct Run;

// Executes the compiled statements under the program counter.
void run_script(Run& run);

// Executes one statement: assignments, topappl1, dispatch on the code, the
// command-has-run flag, topappl2.
void cmdexec(Run& run, int code, std::string_view text);

// The echo of one statement on the log (output level 2).
void wract(long counter, int pc, std::string_view text);

void topappl1(Run& run);
inline void topappl2() {}
