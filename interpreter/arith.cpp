// OPERATE and CONCATENATE.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/toptext.h"
#include "interpreter/builtins.h"
#include "interpreter/variables.h"
#include "state/run.h"

using namespace toptext;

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
  std::string word = upcase(top.s(topvar::OPERATION));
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
      wrtmsg(235, "act13", {.I = {0}});
      return;
  }
  if (target.kind == KIND_REAL) {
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
    wrtmsg(235, "act14", {.I = {0}});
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
