#include "interpreter/execute.h"

#include <cstdio>
#include <string>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/toptext.h"
#include "interpreter/assign.h"
#include "interpreter/dispatch.h"
#include "restraints/chk_schedule.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/run.h"

using namespace toptext;

namespace {

// A right-adjusted integer field of width w, asterisks when it does not fit.
std::string int_field(long v, int w) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%*ld", w, v);
  return n > w ? std::string(static_cast<size_t>(w), '*') : std::string(buf);
}

// Whether the command of a code never reaches the arrays sized by MAXATM or
// MAXIMP: SET, WRITE_ALIGNMENT and ALIGN3D, which work on the alignment and
// the structures of its entries. A growth they cause leaves those arrays'
// storage deferred, so that aligning two structures and writing the
// alignment neither obtains nor touches the storage of a model's atoms.
bool leaves_atom_arrays(int code) {
  constexpr int SET = 2, WRITE_ALIGNMENT = 61, ALIGN3D = 75;
  return code == SET || code == WRITE_ALIGNMENT || code == ALIGN3D;
}

// The command's mark on the run (Run::atom_arrays_idle) for as long as it
// runs; any other command first has every deferred array given its storage.
class AtomArraysScope {
 public:
  AtomArraysScope(Run& run, int code) : run_(run), saved_(run.atom_arrays_idle) {
    run.atom_arrays_idle = leaves_atom_arrays(code);
    if (!run.atom_arrays_idle && run.storage_deferred) {
      provide_deferred_storage(run);
      run.storage_deferred = false;
    }
  }
  ~AtomArraysScope() { run_.atom_arrays_idle = saved_; }
  AtomArraysScope(const AtomArraysScope&) = delete;
  AtomArraysScope& operator=(const AtomArraysScope&) = delete;

 private:
  Run& run_;
  bool saved_;
};

}  // namespace

void wract(long counter, int pc, std::string_view text) {
  constexpr size_t PIECE = 57;
  text = rtrim(text);
  if (text.empty()) text = " ";
  std::string line = "TOP_________>" + int_field(counter, 6) + int_field(pc, 5) + " ";
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    std::string_view piece = text.substr(at, PIECE);
    at += piece.size();
    if (!first) line.assign(22, ' ');
    line.append(piece);
    line.push_back(at < text.size() ? ';' : ' ');
    log_line(line);
    first = false;
  }
  log_line("");
}

void topappl1(Run& run) {
  top_common& top = run.top;
  update_maxseq(run, report_level(top), 0);
  for (int e = 1; e <= 2; ++e) {
    int span = top.i(topvar::RESIDUE_SPAN_RANGE, e);
    if (span != -999) {
      run.restr.nrspan[e] = span;
      continue;
    }
    int& step = top.i(topvar::SCHEDULE_STEP);
    chk_schedule(step, top.i(topvar::N_SCHEDULE), "top_tes");
    // With no valid step (N_SCHEDULE 0 or less) the span is left as it was.
    if (step >= 1 && step <= sched_common::MSTEP) run.restr.nrspan[e] = run.sched.irngsch[step][e];
  }
}

void cmdexec(Run& run, int code, std::string_view text) {
  top_common& top = run.top;
  const AtomArraysScope atom_arrays(run, code);
  std::string_view saved = top.stmt;
  top.stmt = text;
  assgn(top, code, text, 1, true);
  topappl1(run);
  if (const Command* c = command(code)) {
    c->handler(run);
    top.com_ran[code] = 1;
  } else {
    wrtmsg(235, "cmdexec", {.I = {code}});
  }
  topappl2();
  top.stmt = saved;
}

void run_script(Run& run) {
  top_common& top = run.top;
  top.pc = 0;
  top.call_depth = 1;
  top.executed = 0;
  run_statements(run, 0);
}

bool run_statements(Run& run, int stop) {
  top_common& top = run.top;
  for (;;) {
    ++top.pc;
    if (top.pc > top.nact() || top.pc < 1) return false;
    if (top.pc == stop) {
      --top.pc;
      return true;
    }
    ++top.executed;
    const std::string& text = top.actions[top.pc];
    if (wrt_level(2) && text.compare(0, 10, "SUBROUTINE") != 0) wract(top.executed, top.pc, text);
    // The log so far goes out before each statement runs, so that a log file
    // shows the run's progress while a long statement runs (a flush with
    // nothing to write costs nothing).
    std::fflush(log_state().out);
    cmdexec(run, top.codes[top.pc], text);
  }
}
