// Support for the fuzz targets: a fresh run whose log goes nowhere, the input
// written to a private file, and the ends of a run caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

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

namespace fuzz_detail {

enum class Setup { plain, topini, residues, commands };

// The run every input works on, and the pristine runs it is reset from.
Run& working();
const Run& pristine(Setup setup);
Run& fresh(Setup setup);
void reset_to(Run& dst, const Run& src);
// The output levels and error limit of start-up, the log discarded.
void start_like_startup(Run& run);

// One record of a run made as the pristine run has it. A copyable record is
// copied: copy-assignment reuses the storage the working run already holds,
// so a reset costs a copy, not the page faults of new allocations. A record
// of resizable arrays (not copyable) is made anew, as a new run has it.
template <class T>
void reset_record(T& dst, const T& src) {
  if constexpr (std::is_copy_assignable_v<T>) {
    dst = src;
  } else {
    dst.~T();
    new (&dst) T();
  }
}

}  // namespace fuzz_detail

// A run for a reader that changes no record but the ones named (besides the
// run's message state): after the first input, which gets the whole fresh
// run, only those records are made again, so that an execution costs the
// reader rather than a copy of every record. With `with_residues` the run
// holds the residue types of the shipped library, as
// fuzz_fresh_run_with_residues().
template <auto... Member>
Run& fuzz_run_changing(bool with_residues = false) {
  using namespace fuzz_detail;
  const Setup setup = with_residues ? Setup::residues : Setup::plain;
  static bool whole = false;
  if (!whole) {
    whole = true;
    return fresh(setup);
  }
  const Run& src = pristine(setup);
  Run& run = working();
  run.units.close_all();
  (reset_record(run.*Member, src.*Member), ...);
  start_like_startup(run);
  return run;
}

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
