/*
 * Replaces near-zero divisors, reporting each by message, and exchanges fixed-length texts.
 */
#include "foundation/undefined.h"

#include <cmath>

#include "foundation/messages.h"

float divide(float x, int& ierr) {
  ierr = 0;
  // NaN fails this test too and comes back as 1e-15.
  if (std::fabs(x) >= DIVISION_GUARD) return x;
  ierr = 1;
  MsgArgs args;
  args.R[0] = x;
  wrtmsg(213, "divide", args);
  return divide3(x);
}

void swap_c(std::string& a, std::string& b) {
  const std::size_t len_a = a.size(), len_b = b.size();
  std::swap(a, b);
  a.resize(len_a, ' ');
  b.resize(len_b, ' ');
}
