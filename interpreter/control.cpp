// Control statements: STOP, GO_TO, DO and ENDDO, CALL, SUBROUTINE,
// END_SUBROUTINE, RETURN, IF and IF_STRING.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/messages.h"
#include "foundation/toptext.h"
#include "interpreter/assign.h"
#include "interpreter/builtins.h"
#include "interpreter/codes.h"
#include "interpreter/compile.h"
#include "interpreter/execute.h"
#include "interpreter/variables.h"
#include "state/run.h"

using namespace toptext;

namespace {

constexpr double LOOP_TOL = 1.0e-5;
constexpr double CMP_TOL = 1.0e-10;

// The j-th slot of a loop (1 variable, 2 start, 3 end, 4 step) as a real;
// in double precision, so that INTEGER values are exact.
double selct(top_common& top, const top_common::Loop& loop, int j) {
  int slot = loop.slot[j - 1];
  return loop.kind[j - 1] == 'I' ? top.i(slot) : top.rx(slot);
}

// Sets the loop variable to x (rounded for an INTEGER variable). False when
// an INTEGER variable cannot hold x.
bool set_loop_variable(top_common& top, const top_common::Loop& loop, double x) {
  if (loop.kind[0] == 'I') {
    if (!fits_int(x)) return false;
    top.i(loop.slot[0]) = nint(x);
  } else {
    top.set_r(loop.slot[0], 1, x);
  }
  return true;
}

// Whether a loop goes on with the variable at x.
bool within(double x, double end, double step) {
  return step > 0 ? x - LOOP_TOL <= end : x + LOOP_TOL >= end;
}

// A loop whose variable or bounds were not found at compile time.
bool unusable(const top_common::Loop& loop) {
  for (int j = 0; j < 4; ++j)
    if (loop.slot[j] == 0) return true;
  return false;
}

// The routine named by element 1 of ROUTINE_NAME; 0 when there is none.
int find_routine(top_common& top) {
  std::string_view name = rtrim(top.s(topvar::ROUTINE_NAME));
  for (int r = 1; r < static_cast<int>(top.routines.size()); ++r)
    if (!name.empty() && indexw(top.routines[r].name, name) > 0) return r;
  return 0;
}

void return_to_caller(top_common& top, std::string_view routine) {
  if (top.call_depth <= 1) {
    wrtmsg(546, routine);
    return;
  }
  --top.call_depth;
  top.pc = top.call_stack[top.call_depth];
}

// Runs THEN_COMMAND or ELSE_COMMAND as a nested statement.
void run_branch(Run& run, bool holds, std::string_view routine) {
  top_common& top = run.top;
  std::string text = top.s(holds ? topvar::THEN_COMMAND : topvar::ELSE_COMMAND);
  int code = indact(top, text);
  if (code < 2) return;
  if (code == CODE_DO || code == CODE_ENDDO || code == CODE_SUBROUTINE || code == CODE_END_SUBROUTINE) {
    // These find their loop or block from the statement's position, which a
    // nested command does not have.
    wrtmsg(593, routine, {.S = {rtrim(text)}});
    return;
  }
  // An IF whose command is an IF again (itself, through its own variables)
  // would nest without end.
  if (top.if_depth >= top_common::MAXIF) {
    wrtmsg(847, routine, {.I = {top_common::MAXIF}, .S = {rtrim(text)}});
    return;
  }
  struct Nesting {
    int& depth;
    explicit Nesting(int& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(top.if_depth);
  cmdexec(run, code, text);
}

}  // namespace

void act3(Run&) {
  wrtmsg(529, "act3");
  finish();
}

void act5(Run& run) {
  top_common& top = run.top;
  std::string_view s = top.stmt;
  int end = indexwr(s, top.comwords[CODE_GO_TO]);
  std::string_view label = strip(end > 0 ? s.substr(static_cast<size_t>(end)) : s);
  for (int k = 1; k < static_cast<int>(top.labels.size()); ++k) {
    if (indexw(top.labels[k].name, label) > 0) {
      top.pc = top.labels[k].stmt;
      return;
    }
  }
  wrtmsg(550, "act5", {.S = {label}});
}

// Whether a REAL loop variable can move by step all the way from start to
// the end (with its tolerance): a step below the precision of the values it
// passes would leave the variable standing.
bool real_loop_advances(double start, double end, double step) {
  // The largest magnitude the variable passes, at least the loop tolerance.
  const double far = std::max({std::fabs(start), std::fabs(end), LOOP_TOL});
  return top_common::as_stored(far + std::fabs(step)) != top_common::as_stored(far);
}

void act9(Run& run) {
  top_common& top = run.top;
  int L = top.pc >= 1 && top.pc <= top.nact() ? top.stmt_loop[top.pc] : 0;
  if (L == 0) return;
  const top_common::Loop& loop = top.loops[L];
  bool skip = true;
  if (!unusable(loop)) {
    const double start = selct(top, loop, 2);
    const double end = selct(top, loop, 3);
    const double step = selct(top, loop, 4);
    if (step == 0) {
      // A loop that does not move would run for ever (or never).
      wrtmsg(848, "act9", {.S = {rtrim(top.stmt)}});
    } else if (!set_loop_variable(top, loop, start) ||
               (loop.kind[0] == 'R' && !real_loop_advances(start, end, step))) {
      wrtmsg(849, "act9", {.S = {rtrim(top.stmt)}});
    } else {
      skip = !within(start, end, step);
    }
  }
  // A loop without ENDDO skips the rest of the script.
  if (skip) top.pc = loop.enddo_stmt > 0 ? loop.enddo_stmt : top.nact();
}

void act8(Run& run) {
  top_common& top = run.top;
  if (top.pc < 1 || top.pc > top.nact()) return;
  for (int k = 0; k < top.unmatched_enddo[top.pc]; ++k) wrtmsg(552, "indenddo");
  int L = top.stmt_loop[top.pc];
  if (L == 0) return;
  const top_common::Loop& loop = top.loops[L];
  if (unusable(loop)) return;
  const double old = selct(top, loop, 1);
  const double step = selct(top, loop, 4);  // read now: the body may change it
  const double x = old + step;
  // An INTEGER variable is tested on x before its rounding, a REAL one on the
  // value it holds. A value an INTEGER variable cannot hold is not stored:
  // the variable keeps its last value.
  const bool stored = set_loop_variable(top, loop, x);
  const double now = loop.kind[0] == 'I' ? x : selct(top, loop, 1);
  if (step != 0 && !within(now, selct(top, loop, 3), step)) return;  // the loop ends
  if (step == 0 || !stored || selct(top, loop, 1) == old) {
    // The variable does not move: the loop would never end.
    wrtmsg(849, "act8", {.S = {rtrim(top.actions[loop.do_stmt])}});
    return;
  }
  top.pc = loop.do_stmt;
}

void act10(Run& run) {
  top_common& top = run.top;
  int r = find_routine(top);
  if (r == 0) {
    wrtmsg(551, "act10");
    return;
  }
  if (top.call_depth > top_common::MAXCALL) {
    wrtmsg(543, "act10", {.I = {top_common::MAXCALL}, .S = {top.routines[r].name}});
    return;
  }
  top.call_stack[top.call_depth] = top.pc;
  ++top.call_depth;
  top.pc = top.routines[r].first;
}

void act17(Run& run) {
  top_common& top = run.top;
  if (top.call_depth > 1) {
    wrtmsg(555, "act17");
    return;
  }
  assgn(top, CODE_SUBROUTINE, top.stmt, 1, true);
  int r = find_routine(top);
  if (r > 0 && top.routines[r].first == top.pc) {
    top.pc = top.routines[r].last;
    return;
  }
  if (r == 0) wrtmsg(551, "act17");
  // Pass over the block all the same: up to its END_SUBROUTINE.
  for (int q = top.pc + 1; q <= top.nact(); ++q) {
    if (top.codes[q] == CODE_END_SUBROUTINE) {
      top.pc = q;
      return;
    }
  }
  top.pc = top.nact();
}

void act18(Run& run) { return_to_caller(run.top, "act18"); }

void act20(Run& run) { return_to_caller(run.top, "act20"); }

void act24(Run& run) {
  top_common& top = run.top;
  std::string& op = top.s(topvar::OPERATION);
  op = upcase(op);
  // In double precision: whole numbers compare exactly.
  const double a = top.rx(topvar::ARGUMENTS, 1), b = top.rx(topvar::ARGUMENTS, 2);
  std::string_view w = rtrim(op);
  bool holds = false;
  if (w == "NE") holds = std::fabs(a - b) > CMP_TOL;
  else if (w == "EQ") holds = std::fabs(a - b) < CMP_TOL;
  else if (w == "GT") holds = a > b;
  else if (w == "LT") holds = a < b;
  else if (w == "GE") holds = a >= b - CMP_TOL;
  else if (w == "LE") holds = a <= b + CMP_TOL;
  run_branch(run, holds, "act24");
}

void act28(Run& run) {
  top_common& top = run.top;
  std::string& op = top.s(topvar::OPERATION);
  op = upcase(op);
  std::string_view s1 = rtrim(top.s(topvar::STRINGS, 1)), s2 = rtrim(top.s(topvar::STRINGS, 2));
  std::string_view w = rtrim(op);
  bool holds = false;
  if (w == "NE") holds = s1 != s2;
  else if (w == "EQ") holds = s1 == s2;
  else if (w == "INDEX") holds = s1.find(s2) != std::string_view::npos;
  run_branch(run, holds, "act28");
}
