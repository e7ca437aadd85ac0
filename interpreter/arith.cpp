// OPERATE and CONCATENATE.
#include <algorithm>
#include <cmath>
#include <span>
#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "interpreter/builtins.h"
#include "interpreter/run.h"
#include "interpreter/toptext.h"
#include "interpreter/variables.h"

using namespace toptext;

namespace {

float sumf(const float* x, int n) {
  if (n == 0) wrtmsg(559, "sumf");
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += x[k];
  return static_cast<float>(s);
}

float prodf(const float* x, int n) {
  if (n == 0) wrtmsg(559, "prodf");
  double p = x[0];
  for (int k = 1; k < n; ++k) p *= x[k];
  return static_cast<float>(p);
}

float divf(const float* x, int n) {
  if (n != 2) wrtmsg(560, "divf", {.I = {n}});
  if (std::fabs(x[1]) < 1.0e-20f) wrtmsg(561, "divf", {.R = {x[1]}});
  return x[0] / x[1];
}

float expf_(const float* x, int n) {
  if (n != 2) wrtmsg(564, "expf", {.I = {n}});
  return static_cast<float>(std::pow(static_cast<double>(x[0]), static_cast<double>(x[1])));
}

// Remainder of the integer division, with the sign of the dividend. false
// when the divisor rounds to 0.
bool modf_(const float* x, int n, float& result) {
  if (n != 2) wrtmsg(562, "modf", {.I = {n}});
  int a = nint(x[0]), b = nint(x[1]);
  if (b == 0) {
    wrtmsg(558, "modf", {.R = {x[1]}});
    return false;
  }
  result = b == -1 ? 0.0f : static_cast<float>(a % b);
  return true;
}

// A real truncated toward zero into an integer, kept within the integer
// range; not-a-number becomes the undefined integer.
int truncate(float x) {
  if (std::isnan(x)) return -999;
  if (x >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (x <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(x);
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
  const float* x = &top.r(topvar::ARGUMENTS, 1);
  int n = top.lengths[KIND_REAL][topvar::ARGUMENTS];
  float result = 0.0f;
  switch (op) {
    case 1: result = sumf(x, n); break;
    case 2: result = prodf(x, n); break;
    case 3: result = divf(x, n); break;
    case 4: result = expf_(x, n); break;
    case 5:
      if (!modf_(x, n, result)) return;
      break;
    default:
      wrtmsg(235, "act13", {.I = {0}});
      return;
  }
  if (target.kind == KIND_REAL) {
    top.r(target.slot) = result;
    top.lengths[KIND_REAL][target.slot] = 1;
  } else if (target.kind == KIND_INTEGER) {
    top.i(target.slot) = truncate(result);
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
  concat3(std::span<const std::string>(&top.s(topvar::STRINGS, 1), static_cast<size_t>(std::max(n, 1))), n, c);
  subs2(c, "@", " ");
  if (target.kind != KIND_STRING) return;
  set_string(top.s(target.slot), c);
  top.lengths[KIND_STRING][target.slot] = 1;
}
