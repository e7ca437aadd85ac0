// Support for the fuzz targets: a fresh run whose log goes nowhere, the input
// written to a private file, and the ends of a run caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/run_end.h"
#include "interpreter/run.h"

// A fresh run: every record as a new run has it, with the message library of
// the source tree loaded, the output levels on and STOP_ON_ERROR at 1, as
// after start-up; the log is discarded. The same run object is handed out
// again, reset, for every input.
Run& fuzz_fresh_run();

// A fresh run as above, with the command words and variables of the shipped
// top.ini defined, as a script finds them.
Run& fuzz_fresh_run_with_topini();

// A fresh run as above, with the residue types of the shipped library read,
// as the start-up libraries that name residues find them.
Run& fuzz_fresh_run_with_residues();

// A fresh run ready for commands: top.ini's variables defined, the residue
// types read and every array allocated, as after start-up.
Run& fuzz_fresh_run_for_commands();

// Writes the fuzz input to this process's private scratch file; returns its path.
const std::string& fuzz_input_file(const uint8_t* data, size_t size);

// Runs f; the orderly end and the immediate stop are normal outcomes.
template <class F>
void fuzz_guarded(F&& f) {
  try {
    f();
  } catch (const RunEnded&) {
  }
}

// One execution of a reader target: the input is written to the scratch file
// and read(run, path) runs on it; files the reader left open are closed.
template <class F>
int fuzz_reader(const uint8_t* data, size_t size, Run& run, F&& read) {
  const std::string& path = fuzz_input_file(data, size);
  fuzz_guarded([&] { read(run, path); });
  run.units.close_all();
  return 0;
}
