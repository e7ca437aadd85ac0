// Test support: a run whose log goes to memory, with the message library of
// the source tree loaded and the output levels and error limit of start-up.
// Only test sources include this (they define TESSARIN_SOURCE_DIR).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "state/rdmsg.h"
#include "state/run.h"

#ifdef TESSARIN_SOURCE_DIR
// Points the run at the start-up libraries of the source tree, as the
// library keys and top.ini do for the program.
inline void shipped_library_paths(Run& run) {
  auto lib = [](const char* name) { return std::string(TESSARIN_SOURCE_DIR "/lib/") + name; };
  run.top.s(topvar::RESIDUE_TYPE_LIB, 1) = lib("restyp.lib");
  run.top.s(topvar::ATOM_CLASSES_FILE, 1) = lib("atmcls.lib");
  run.dihlib().dihfil = lib("resdih.lib");
  run.resgrp.grpfil = lib("resgrp.lib");
  run.sigma.amod_lib = lib("modprm.lib");
  run.qfx_qfx.qfx_lib = TESSARIN_BINARY_DIR "/lib/qfx.lib";
  run.qfx_qfx.qfx_ini = lib("qfx.ini");
  run.equiv.atmeqv_lib = lib("atmeqv.lib");
  run.radii.radfil = lib("radii.lib");
  run.radii.rad14fil = lib("radii14.lib");
  run.sstruc.ssfil = lib("sstruc.lib");
  run.lib.feats_lib = lib("feats.lib");
  run.qfx_qfx.mnchdef_lib = lib("mnchdef.lib");
  run.cmpcsr.mnch_lib = lib("mnch.lib");
  run.cmpcsr.mnch1_lib = lib("mnch1.lib");
  run.cmpcsr.mnch2_lib = lib("mnch2.lib");
  run.cmpcsr.mnch3_lib = lib("mnch3.lib");
  run.qfx_dat.rr_mat = lib("rrmat.lib");
  run.lib.pdbent_lib = lib("pdbent.lib");
  run.sched.schlib = lib("sched.lib");
}
#endif

// Log lines of message n in a log, whatever their level.
inline int count_message(const std::string& log, int n) {
  int count = 0;
  for (const char* mark : {"_> ", "W> ", "E> "}) {
    const std::string tag = std::to_string(n) + mark;
    for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
      ++count;
  }
  return count;
}

// The numbers of the messages in a log, in order: a message line has the
// routine in columns 1-7, the number in 8-11 and its mark ending in column 13.
inline std::vector<int> numbers(const std::string& log) {
  std::vector<int> n;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.size() >= 13 && line[12] == '>') {
      std::string digits;
      for (char c : line.substr(7, 4))
        if (c >= '0' && c <= '9') digits += c;
      if (!digits.empty()) n.push_back(std::stoi(digits));
    }
    start = end + 1;
  }
  return n;
}

class TestRun {
 public:
  explicit TestRun(bool load_messages = true) : run_(std::make_unique<Run>()) {
    attach_log(*run_);
    LogState& st = log_state();
    st.memory_total = {};
    st.start_time = "2000/01/01  00:00:00.000";
    st.out = open_memstream(&buf_, &size_);
    for (int n = 1; n <= 5; ++n) run_->top.i(topvar::OUTPUT_CONTROL, n) = 1;
    run_->top.i(topvar::STOP_ON_ERROR) = 1;
    run_->top.i(topvar::ERROR_STATUS) = 0;
#ifdef TESSARIN_SOURCE_DIR
    if (load_messages) rdmsg(TESSARIN_SOURCE_DIR "/lib/messages.lib", run_->top);
#endif
  }
  ~TestRun() {
    LogState& st = log_state();
    if (st.out && st.out != stdout) std::fclose(st.out);
    std::free(buf_);
    st = LogState{};
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  Run& run() { return *run_; }
  top_common& top() { return run_->top; }

  // Everything written to the log so far.
  std::string log() {
    std::fflush(log_state().out);
    return std::string(buf_ ? buf_ : "", size_);
  }
  // Everything written to the log since the last call of take_log().
  std::string take_log() {
    std::string all = log();
    std::string fresh = all.substr(taken_);
    taken_ = all.size();
    return fresh;
  }

 private:
  std::unique_ptr<Run> run_;
  char* buf_ = nullptr;
  size_t size_ = 0;
  size_t taken_ = 0;
};
