#include "fuzz/support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "foundation/log.h"
#include "interpreter/rdmsg.h"
#include "interpreter/variables.h"
#include "residues/residue_types.h"
#include "sizing/groups.h"

namespace fuzz_detail {

namespace {

std::FILE* null_log() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// The scratch file lives in memory: writing the input to disk for every
// execution would cost more than the reader itself.
std::string make_scratch() {
  char name[] = "/dev/shm/tessarin-fuzz-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

template <auto... Member>
void assign_records(Run& dst, const Run& src) {
  (reset_record(dst.*Member, src.*Member), ...);
}

}  // namespace

void start_like_startup(Run& run) {
  attach_log(run);
  LogState& st = log_state();
  st.memory_total = {};
  st.out = null_log();
  for (int n = 1; n <= 5; ++n) run.top.i(topvar::OUTPUT_CONTROL, n) = 1;
  run.top.i(topvar::STOP_ON_ERROR) = 1;
  run.top.i(topvar::ERROR_STATUS) = 0;
}

void reset_to(Run& dst, const Run& src) {
  dst.units.close_all();
  assign_records<&Run::top, &Run::dynamic_allocation, &Run::model, &Run::model2, &Run::align,
                 &Run::align2, &Run::qfx_dat, &Run::mem, &Run::mkilst, &Run::intcr,
                 &Run::restr, &Run::hash, &Run::symmetry, &Run::opt, &Run::sched, &Run::md,
                 &Run::atmcls, &Run::cmpcsr, &Run::seqsearch, &Run::pdbnam, &Run::ranlib,
                 &Run::residues, &Run::dihlib, &Run::resgrp, &Run::radii, &Run::special,
                 &Run::sstruc, &Run::sigma, &Run::equiv, &Run::pseudo, &Run::topol, &Run::param,
                 &Run::lib,
                 &Run::qfx_qfx, &Run::qfx_rd>(dst, src);
  start_like_startup(dst);
}

// A pristine run made from another by one more start-up step.
template <class Step>
std::unique_ptr<Run> derived(const Run& from, Step&& step) {
  auto run = std::make_unique<Run>();
  reset_to(*run, from);
  fuzz_guarded([&] { step(*run); });
  run->units.close_all();
  return run;
}

void read_residue_types(Run& run) {
  read_restyp_lib(run.residues, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
}

const Run& pristine(Setup setup) {
  static const std::unique_ptr<Run> plain = [] {
    auto run = std::make_unique<Run>();
    start_like_startup(*run);
    fuzz_guarded([&] { rdmsg(TESSARIN_SOURCE_DIR "/lib/messages.lib", run->top); });
    return run;
  }();
  static const std::unique_ptr<Run> topini = derived(*plain, [](Run& run) {
    rditop(run.top, run.units, 11, TESSARIN_SOURCE_DIR "/lib/top.ini", 0);
  });
  static const std::unique_ptr<Run> residues = derived(*plain, read_residue_types);
  static const std::unique_ptr<Run> commands = derived(*topini, read_residue_types);
  switch (setup) {
    case Setup::topini: return *topini;
    case Setup::commands: return *commands;
    case Setup::residues: return *residues;
    default: return *plain;
  }
}

Run& working() {
  static const std::unique_ptr<Run> run = std::make_unique<Run>();
  return *run;
}

Run& fresh(Setup setup) {
  Run& run = working();
  reset_to(run, pristine(setup));
  return run;
}

}  // namespace fuzz_detail

using fuzz_detail::Setup;

Run& fuzz_fresh_run() { return fuzz_detail::fresh(Setup::plain); }

Run& fuzz_fresh_run_with_topini() { return fuzz_detail::fresh(Setup::topini); }

Run& fuzz_fresh_run_with_residues() { return fuzz_detail::fresh(Setup::residues); }

Run& fuzz_fresh_run_for_commands() {
  Run& run = fuzz_detail::fresh(Setup::commands);
  // The records of resizable arrays were made anew: allocate them as
  // start-up does.
  fuzz_guarded([&] { inialloc(run, 0); });
  return run;
}

const std::string& fuzz_input_file(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_detail::make_scratch();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}
