// The program entry: start-up, the script, the run loop and the orderly end.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct Run;

// Runs the program with its command line; returns the exit status: 0 when
// the run ended normally (or --version or --help was asked), 1 when an error
// ended it, 2 for a command line without exactly one script or with an
// unknown option (the usage text then goes to standard error; --help and -h
// write it on standard output).
int tessarin_main(int argc, char** argv);

// What every process of the program does first: standard descriptors that
// are closed get /dev/null (so that no file of the run takes their number),
// and a file-size limit fails a write instead of killing the process.
void prepare_process();

// The start-up of a run up to its script: the library keys, the message
// library, top.ini, the banner and the start-up libraries; `script` is the
// script's name as the run gives it.
void start_program(Run& run, std::string_view script);
// Reads the script named at start-up and compiles it.
void load_script(Run& run);
// Runs `body` (start-up, script, statements) as a run of the program: the
// orderly end after it, and the end by an error for an exception that no
// operation handles. Returns the exit status of the run (0 normal, 1 an
// error ended it); every file of the run is closed.
int run_guarded(Run& run, const std::function<void()>& body);

// The job name of a script name: without a trailing ".top".
std::string job_name_of(std::string_view script);

// The banner on the log.
void head(std::string_view run_date, std::string_view version);

