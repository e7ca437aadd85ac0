#include "interpreter/execute.h"

#include <cstdio>
#include <string>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/toptext.h"
#include "interpreter/assign.h"
#include "interpreter/dispatch.h"
#include "restraints/chk_schedule.h"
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
