// The built-in statements of TOP, the language itself: control of the
// script's flow, RESET, arithmetic and strings, a script's own files and
// the shell.
#include "interpreter/builtins.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/toptext.h"
#include "foundation/units.h"
#include "interpreter/assign.h"
#include "interpreter/codes.h"
#include "interpreter/compile.h"
#include "interpreter/execute.h"
#include "interpreter/script_io.h"
#include "interpreter/variables.h"
#include "state/file_names.h"
#include "state/run.h"

using namespace toptext;

// Control statements: STOP, GO_TO, DO and ENDDO, CALL, SUBROUTINE,
// END_SUBROUTINE, RETURN, IF and IF_STRING.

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

// The OPERATION words of the statements that take one.
std::string_view operation_words(int code) {
  switch (code) {
    case CODE_IF: return "EQ NE GT LT GE LE";
    case CODE_IF_STRING: return "EQ NE INDEX";
    case CODE_OPERATE: return "SUM MULTIPLY DIVIDE POWER MOD";
    default: return "CONCATENATE";
  }
}

// Whether OPERATION holds one of the words of the statement with the code;
// any other word is reported, with the words the statement knows.
bool operation_known(const top_common& top, int code, std::string_view word, std::string_view routine) {
  const std::string_view words = operation_words(code);
  for (size_t at = 0; at < words.size();) {
    size_t end = std::min(words.find(' ', at), words.size());
    if (words.substr(at, end - at) == word) return true;
    at = end + 1;
  }
  wrtmsg(945, routine, {.S = {rtrim(top.comwords[code]), word, words}});
  return false;
}

// Whether a statement with the code can run as THEN_COMMAND or ELSE_COMMAND.
// DO, ENDDO, SUBROUTINE and END_SUBROUTINE find their loop or block from the
// statement's position, which a nested command does not have; INCLUDE, LABEL
// and the declarations act only where they stand, when the script is read
// and compiled, so nested they would do nothing.
bool runs_nested(int code) {
  switch (code) {
    case CODE_DO: case CODE_ENDDO: case CODE_SUBROUTINE: case CODE_END_SUBROUTINE:
    case CODE_INCLUDE: case CODE_LABEL:
    case CODE_DEFINE_INTEGER: case CODE_DEFINE_REAL: case CODE_DEFINE_STRING: case CODE_DEFINE_LOGICAL:
      return false;
    default:
      return true;
  }
}

// Runs THEN_COMMAND or ELSE_COMMAND as a nested statement.
void run_branch(Run& run, bool holds, std::string_view routine) {
  top_common& top = run.top;
  std::string text = top.s(holds ? topvar::THEN_COMMAND : topvar::ELSE_COMMAND);
  int code = indact(top, text);
  if (code < 2) return;
  if (!runs_nested(code)) {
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
    wrtmsg(551, "act10", {.S = {rtrim(top.s(topvar::ROUTINE_NAME))}});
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
  if (r == 0) wrtmsg(551, "act17", {.S = {rtrim(top.s(topvar::ROUTINE_NAME))}});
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
  std::string_view w = rtrim(op);
  if (!operation_known(top, CODE_IF, w, "act24")) return;
  // Element 2 of a shorter ARGUMENTS is a value left from an earlier
  // statement: nothing to compare with.
  if (const int n = top.lengths[KIND_REAL][topvar::ARGUMENTS]; n < 2) {
    wrtmsg(944, "act24", {.I = {n}});
    return;
  }
  // In double precision: whole numbers compare exactly.
  const double a = top.rx(topvar::ARGUMENTS, 1), b = top.rx(topvar::ARGUMENTS, 2);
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
  if (!operation_known(top, CODE_IF_STRING, w, "act28")) return;
  bool holds = false;
  if (w == "NE") holds = s1 != s2;
  else if (w == "EQ") holds = s1 == s2;
  else if (w == "INDEX") holds = s1.find(s2) != std::string_view::npos;
  run_branch(run, holds, "act28");
}

// RESET: reads the TOP variable defaults again.
void act11(Run& run) { rditop(run.top, run.units, 11, run.top.topini_path, 3); }

// OPERATE and CONCATENATE.

namespace {

// The operations work in double precision on the operands as exactly as the
// REAL elements hold them, so that whole numbers stay exact; a REAL result
// is single precision, an INTEGER one is truncated from the double.
double sumf(const double* x, int n) {
  if (n == 0) wrtmsg(559, "sumf");
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += x[k];
  return s;
}

double prodf(const double* x, int n) {
  if (n == 0) wrtmsg(559, "prodf");
  double p = x[0];
  for (int k = 1; k < n; ++k) p *= x[k];
  return p;
}

double divf(const double* x, int n) {
  if (n != 2) wrtmsg(560, "divf", {.I = {n}});
  if (std::fabs(x[1]) < 1.0e-20) wrtmsg(561, "divf", {.R = {static_cast<float>(x[1])}});
  return x[0] / x[1];
}

double expf_(const double* x, int n) {
  if (n != 2) wrtmsg(564, "expf", {.I = {n}});
  return std::pow(x[0], x[1]);
}

// Remainder of the integer division, with the sign of the dividend. false
// when the divisor rounds to 0.
bool modf_(const double* x, int n, double& result) {
  if (n != 2) wrtmsg(562, "modf", {.I = {n}});
  // Rounded in 64 bits: no operand of a REAL element overflows them.
  auto round64 = [](double v) -> long long {
    if (!(std::fabs(v) < 9.0e18)) return 0;
    return std::llround(v);
  };
  const long long a = round64(x[0]), b = round64(x[1]);
  if (b == 0) {
    wrtmsg(558, "modf", {.R = {static_cast<float>(x[1])}});
    return false;
  }
  result = static_cast<double>(a % b);
  return true;
}

// A number as the messages show it: the shortest text that reads back.
std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

int result_length(top_common& top) {
  int n = top.lengths[KIND_STRING][topvar::RESULT];
  if (n != 1) wrtmsg(549, "act13", {.I = {n}});
  return n;
}

}  // namespace

void act13(Run& run) {
  top_common& top = run.top;
  result_length(top);
  VarRef target = vartyp(top, top.s(topvar::RESULT));
  static const char* const table[] = {"SUM", "MULTIPLY", "DIVIDE", "POWER", "MOD"};
  const std::string word = upcase(top.s(topvar::OPERATION));
  int op = 0;
  for (int k = 0; k < 5 && op == 0; ++k)
    if (indexw(table[k], word) > 0) op = k + 1;
  if (target.kind != KIND_REAL && target.kind != KIND_INTEGER) wrtmsg(556, "act13", {.I = {target.kind}});
  std::array<double, top_common::MRVAL> x;
  for (int e = 1; e <= top_common::MRVAL; ++e) x[e - 1] = top.rx(topvar::ARGUMENTS, e);
  int n = top.lengths[KIND_REAL][topvar::ARGUMENTS];
  double result = 0.0;
  switch (op) {
    case 1: result = sumf(x.data(), n); break;
    case 2: result = prodf(x.data(), n); break;
    case 3: result = divf(x.data(), n); break;
    case 4: result = expf_(x.data(), n); break;
    case 5:
      if (!modf_(x.data(), n, result)) return;
      break;
    default:
      operation_known(top, CODE_OPERATE, rtrim(word), "act13");
      return;
  }
  if (target.kind == KIND_REAL) {
    // A result that a REAL cannot hold (beyond its range, or no number at
    // all) is refused, as in an assignment.
    if (!std::isfinite(static_cast<float>(result))) {
      wrtmsg(850, "act13", {.S = {top.names[KIND_REAL][target.slot], number_text(result), top.stmt}});
      return;
    }
    top.set_r(target.slot, 1, result);
    top.lengths[KIND_REAL][target.slot] = 1;
  } else if (target.kind == KIND_INTEGER) {
    // Truncated toward zero; not-a-number becomes the undefined integer, a
    // value beyond the integer range is refused.
    const double t = std::trunc(result);
    if (!std::isnan(t) && !fits_int(t)) {
      wrtmsg(850, "act13", {.S = {top.names[KIND_INTEGER][target.slot], number_text(result), top.stmt}});
      return;
    }
    top.i(target.slot) = std::isnan(t) ? -999 : static_cast<int>(t);
    top.lengths[KIND_INTEGER][target.slot] = 1;
  }
}

void act14(Run& run) {
  top_common& top = run.top;
  int nres = top.lengths[KIND_STRING][topvar::RESULT];
  if (nres != 1) wrtmsg(549, "act14", {.I = {nres}});
  VarRef target = vartyp(top, top.s(topvar::RESULT));
  bool matched = indexw("CONCATENATE", top.s(topvar::OPERATION)) > 0;
  if (target.kind != KIND_STRING) wrtmsg(557, "act14", {.I = {nres}});
  if (!matched) {
    operation_known(top, CODE_CONCATENATE, rtrim(top.s(topvar::OPERATION)), "act14");
    return;
  }
  int n = top.lengths[KIND_STRING][topvar::STRINGS];
  std::string c(top_common::SLEN, ' ');
  concat3(std::span<const std::string>(top.s_all(topvar::STRINGS).data(), static_cast<size_t>(std::max(n, 1))), n, c);
  subs2(c, "@", " ");
  if (target.kind != KIND_STRING) return;
  set_string(top.s(target.slot), c);
  top.lengths[KIND_STRING][target.slot] = 1;
}

// OPEN, READ, WRITE, CLOSE, WRITE_TOP, INQUIRE and SYSTEM: a script's own
// files and the shell.

namespace {

bool script_unit(int u) {
  return u >= top_common::FIRST_SCRIPT_UNIT && u <= top_common::LAST_SCRIPT_UNIT;
}

// The unit of READ and WRITE, or 0 when the statement may not use it.
int checked_unit(Run& run, std::string_view routine) {
  int u = run.top.i(topvar::IO_UNIT);
  if (!script_unit(u)) {
    wrtmsg(554, routine, {.I = {u}});
    return 0;
  }
  if (run.top.unit_open[u] == 0 || !run.units.is_open(u)) {
    wrtmsg(553, routine, {.I = {u}});
    return 0;
  }
  return u;
}

// A file name of a statement: DEFAULT generated, the output directory put
// in front; written back into the variable. A name that the variable cannot
// hold would name another file once cut: refused (message 223), the
// variable left as it was, and nothing returned.
std::optional<std::string> statement_file(top_common& top, int slot, std::string_view id_code,
                                          std::string_view routine) {
  std::string name = top.s(slot);
  gennam2(top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), id_code, top.i(topvar::ID1),
          top.i(topvar::ID2), name, top.s(topvar::FILE_EXT));
  prefix(top.s(topvar::OUTPUT_DIRECTORY), name);
  if (const std::string_view full = strip(name); full.size() > size_t(top_common::SLEN)) {
    wrtmsg(223, routine, {.I = {static_cast<int>(full.size()), top_common::SLEN}, .S = {"LEN(FNAME)"}});
    return std::nullopt;
  }
  set_string(top.s(slot), name);
  return std::string(strip(top.s(slot)));
}

}  // namespace

void act12(Run& run) {
  int u = checked_unit(run, "act12");
  if (u == 0) return;
  top_common& top = run.top;
  std::string line;
  for (int e = 1; e <= top.lengths[KIND_STRING][topvar::TEXT_LINES]; ++e) {
    line.append(strip(top.s(topvar::TEXT_LINES, e)));
    line.push_back(' ');
  }
  // Each line goes out at once, so that a file that cannot take it (a full
  // disk, a file opened read-only) is reported by the statement that wrote;
  // the log's lines before it go out first, for a unit opened on the log.
  std::fflush(log_state().out ? log_state().out : stdout);
  UnitFile* file = run.units.get(u);
  if (!file->write_line(line) || !file->flush()) {
    file->failed = false;  // reported here, not again when the unit is closed
    // A file that could only be opened to be read (an immutable or
    // read-only one) is left as it was; a full disk keeps the lines before.
    wrtmsg(write_failed_message(file), "act12", {.S = {file->name}});
  }
}

void act21(Run& run) {
  // A READ that reads no line (past the end, or on a unit without a file)
  // leaves READ_LINE blank, so that a loop does not take the line read
  // before for a new one.
  int u = checked_unit(run, "act21");
  if (u == 0) {
    set_string(run.top.s(topvar::READ_LINE), "");
    return;
  }
  std::string line;
  if (!run.units.get(u)->read_line(line)) {
    wrtmsg(575, "act21", {.I = {u}});
    set_string(run.top.s(topvar::READ_LINE), "");
    return;
  }
  // A longer line is cut to what READ_LINE holds, and reported as a longer
  // value of a STRING variable is.
  if (const std::string_view text = rtrim(line); text.size() > size_t(top_common::SLEN))
    wrtmsg(786, "act21", {.I = {static_cast<int>(text.size()), top_common::SLEN}, .S = {text.substr(0, 60)}});
  if (line.size() > static_cast<size_t>(top_common::SLEN)) line.resize(top_common::SLEN);
  set_string(run.top.s(topvar::READ_LINE), line);
}

void act22(Run& run) {
  top_common& top = run.top;
  int u = top.i(topvar::IO_UNIT);
  if (!script_unit(u)) {
    wrtmsg(554, "act22", {.I = {u}});
    return;
  }
  // A failed open leaves no file on the unit: the file it held before (the
  // previous item's, in a loop) is closed, so that READ and WRITE do not go
  // on with it under the new name.
  auto drop_previous = [&] {
    if (run.units.is_open(u)) close_written(run.units, u, "act22");
  };
  const std::optional<std::string> file = statement_file(top, topvar::OPEN_FILE, "TOP", "act22");
  if (!file) {
    // As a failed open: the unit counts as opened, with no lines.
    drop_previous();
    top.unit_open[u] = 1;
    top.i(topvar::NUMBER_OF_LINES) = 0;
    return;
  }
  const std::string& name = *file;
  std::string status(top.s(topvar::FILE_STATUS)), access(top.s(topvar::FILE_ACCESS));
  // Only a file that must exist (OLD) may be read from its ".Z" form; with
  // any other status the named file is opened, and created when missing.
  const bool must_exist = indexw(upcase(status), "OLD") > 0;
  auto open = [&](const std::string& st) {
    int compressed = 0;
    return must_exist ? openf4(run.units, u, name, st, access, "FORMATTED", 3, 1, compressed)
                      : openf5(run.units, u, nozfnam(without_leading_blanks(name)), st, access,
                               "FORMATTED", 3, 1);
  };
  int ierr = open(status);
  if (ierr != kOpened) drop_previous();
  top.unit_open[u] = 1;
  int lines = 0;
  if (ierr == kOpened) {
    std::string line;
    while (run.units.get(u)->read_line(line)) ++lines;
    run.units.close(u);
    // Opened again so that the script reads from the first line; a NEW file
    // exists by now and is opened as an existing one.
    bool is_new = indexw(upcase(status), "NEW") > 0;
    open(is_new ? std::string("OLD") : status);
  }
  top.i(topvar::NUMBER_OF_LINES) = lines;
}

void act23(Run& run) {
  top_common& top = run.top;
  int u = top.i(topvar::IO_UNIT);
  if (!script_unit(u) || top.unit_open[u] == 0) {
    wrtmsg(571, "act23", {.I = {u}});
    return;
  }
  close_written(run.units, u, "act23");
}

void act25(Run& run) {
  top_common& top = run.top;
  const std::optional<std::string> name = statement_file(top, topvar::FILE, "top", "act25");
  if (!name) return;
  constexpr int unit = 14;
  int compressed = 0;
  if (openf4(run.units, unit, *name, "UNKNOWN", top.s(topvar::FILE_ACCESS), "FORMATTED", 3, 1,
             compressed, true) != kOpened)
    return;
  UnitFile* file = run.units.get(unit);
  for (int p = 1; p <= top.nact(); ++p) file->write_line(rtrim(top.actions[p]));
  close_written(run.units, unit, "act25");
}

void act26(Run& run) {
  std::string command(strip(run.top.s(topvar::SHELL_COMMAND)));
  std::fflush(log_state().out);
  std::fflush(stdout);
  if (command.empty()) return;
  const int status = std::system(command.c_str());
  // The program waits with SIGINT and SIGQUIT ignored, so a Ctrl-C at the
  // terminal ends the command alone: a command ended by one of them ends the
  // run by the same signal, as the user asked, instead of the script going
  // on and the run ending as if it had finished.
  if (status != -1 && WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT))
    std::raise(WTERMSIG(status));
}

void act27(Run& run) {
  top_common& top = run.top;
  const std::optional<std::string> name = statement_file(top, topvar::FILE, ".B", "act27");
  top.i(topvar::FILE_EXISTS) = name && filexs(*name) ? 1 : 0;
}
