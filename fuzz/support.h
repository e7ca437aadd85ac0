// Support for the fuzz targets: the run every input starts from, the input
// written to a private file, and the ends of a run caught.
//
// Every input must find the run as the first input of a fresh process finds
// it, so that a finding reproduces from its input file alone. Making a whole
// run anew per input would cost far more than most readers, so each process
// builds the start-up state once (message library, top.ini, residue types,
// the arrays at their start-up sizes, and whatever a target prepares) and
// before each input copies back only the records the target's reader may
// change. Copy-assignment reuses the storage the working run already holds,
// so a record whose arrays kept their sizes costs a copy of its bytes, and no
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/run_end.h"
#include "state/run.h"

// The start-up states a target's run can begin from.
enum class FuzzStart {
  plain,     // the message library read, output levels on, STOP_ON_ERROR 1
  topini,    // and the command words and variables of the shipped top.ini
  residues,  // plain, and the residue types of the shipped library
  commands,  // top.ini, the residue types and every array allocated, as after start-up
};

// The harness's own work (putting the run back, the storage pool) is left
// out of the coverage instrumentation: its branches are not the reader's,
// and its comparison hooks would cost more than the copying.
#define FUZZ_HARNESS __attribute__((no_sanitize("coverage")))

namespace fuzz_detail {

// The run every input works on.
Run& working();
// The pristine start-up state, made once per process.
const Run& pristine(FuzzStart start);
// A copy of `from` after one more preparation step.
template <class Step>
std::unique_ptr<Run> derived(const Run& from, Step&& step);
// Every record of src copied into dst.
void reset_to(Run& dst, const Run& src);
// The records holding the arrays the dimensions size, and the dimensions.
void reset_sized_records(Run& dst, const Run& src);
// The output levels and error limit of start-up, the message state cleared,
// the log discarded (or kept, see fuzz_input_file).
void start_like_startup(Run& run);
// The log of each input written to `path`, after a line "==== input HASH".
void begin_input_log(const char* path, const uint8_t* data, size_t size);
// Whether the working run holds a whole copy of `base`; records it.
bool working_copies(const Run& base);
// The variable store made equal to `start` again after a reader that changes
// nothing else of it (values, declared variables, command words, the
// statement, routine, label and loop tables); the message table is left as
// it is. Only what differs is copied, so the storage an input grew is freed
// within the same execution.
void put_back_store(top_common& top, const top_common& start);
// With TESSARIN_FUZZ_LOG set (fuzz/check-fresh.sh), ends the process when
// the store differs from `start` in anything.
void check_store_put_back(const top_common& top, const top_common& start);

// The working run made ready for the next input from `base`.
template <auto... Member>
FUZZ_HARNESS Run& restore(const Run& base, bool sized) {
  Run& run = working();
  run.units.close_all();
  // A reader that changes the dimensions grows arrays of every record.
  sized = sized || ((static_cast<const void*>(&(run.*Member)) == &run.dynamic_allocation) || ...);
  if (!working_copies(base)) {
    reset_to(run, base);
  } else {
    if (sized) reset_sized_records(run, base);
    ((run.*Member = base.*Member), ...);
  }
  start_like_startup(run);
  return run;
}

template <class F>
void guarded(F&& f) {
  try {
    f();
  } catch (const RunEnded&) {
  }
}

template <class Step>
std::unique_ptr<Run> derived(const Run& from, Step&& step) {
  auto run = std::make_unique<Run>();
  reset_to(*run, from);
  start_like_startup(*run);
  guarded([&] { step(*run); });
  run->units.close_all();
  return run;
}

}  // namespace fuzz_detail

// The run for one input of a reader that changes no record but the ones
// named (besides the message state): the start-up state `start`, of which
// only the named records are copied back before each input. With
// FuzzStart::commands, or when &Run::dynamic_allocation is named, the records
// of the sized arrays and the dimensions are copied back too, since a reader
// that sizes grows arrays of every record.
template <auto... Member>
Run& fuzz_run_changing(FuzzStart start = FuzzStart::plain) {
  return fuzz_detail::restore<Member...>(fuzz_detail::pristine(start),
                                         start == FuzzStart::commands);
}

// As fuzz_run_changing, from the start-up state `start` after `prepare(run)`
// has run on it once (libraries a reader needs, a model to read restraints
// for); the records named are copied back from that prepared state.
template <auto... Member, class Prepare>
Run& fuzz_run_prepared(FuzzStart start, Prepare&& prepare) {
  static const std::unique_ptr<Run> base = fuzz_detail::derived(fuzz_detail::pristine(start), prepare);
  return fuzz_detail::restore<Member...>(*base, start == FuzzStart::commands);
}

// The whole start-up state `start`, every record copied back: for readers
// that change records of every kind (the message library, top.ini).
Run& fuzz_fresh_run(FuzzStart start = FuzzStart::plain);

// One execution of a reader that changes nothing of the run but its
// variable store (top.ini, scripts): read(run) runs on the start-up state
// `start`, and right after it what it changed in the store is put back
// (cheaper than copying the whole store, 26,000 strings and the message
// pool, before every input).
template <class F>
int fuzz_store_reader(FuzzStart start, F&& read) {
  static const top_common& base = fuzz_detail::pristine(start).top;
  static Run& run = fuzz_fresh_run(start);
  fuzz_detail::start_like_startup(run);
  fuzz_guarded([&] { read(run); });
  run.units.close_all();
  fuzz_detail::put_back_store(run.top, base);
  fuzz_detail::check_store_put_back(run.top, base);
  return 0;
}

// A new empty scratch file of this process, in memory, its name holding
// `what`; removed when the process ends normally (a crash leaves it).
std::string fuzz_scratch_file(const char* what);

// Writes the fuzz input to this process's private scratch file; returns its
// path. With TESSARIN_FUZZ_LOG set, the logs of the inputs are written to
// that file, each after a line "==== input HASH" (fuzz/check-fresh.sh uses them
// to check that an input behaves alike whatever ran before it).
const std::string& fuzz_input_file(const uint8_t* data, size_t size);

// Runs f; the orderly end and the immediate stop are normal outcomes.
template <class F>
void fuzz_guarded(F&& f) {
  fuzz_detail::guarded(f);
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
