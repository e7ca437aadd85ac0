// The program entry: start-up, the script, the run loop and the orderly end.
#pragma once

#include <string>
#include <string_view>

struct Run;

// Runs the program with its command line; returns the exit status: 0 when
// the run ended normally (or --version was asked), 1 when an error ended it,
// 2 for a command line without exactly one script (the usage text, also for
// --help and -h, is written on standard error).
int tessarin_main(int argc, char** argv);

// The job name of a script name: without a trailing ".top".
std::string job_name_of(std::string_view script);

// The banner on the log.
void head(std::string_view run_date, std::string_view version);

