// Short forms of the text operations that the interpreter uses everywhere,
// on top of the text utilities, word search and number reading of the
// foundation.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/convert.h"
#include "foundation/text.h"
#include "foundation/words.h"

namespace toptext {

// Without trailing blanks; without leading and trailing blanks.
inline std::string_view rtrim(std::string_view s) { return ::trim(s); }
inline std::string_view strip(std::string_view s) { return trim_both(s); }
inline std::string upcase(std::string_view s) { return upper_copy(s); }

// The first word of s (a run of non-delimiters); end receives the 1-based
// position of its last character (0 when s holds no word).
inline std::string_view first_word(std::string_view s, int* end = nullptr) {
  int e = indexb(s);
  if (end) *end = e;
  if (e == 0) return {};
  int b = lenl(s);
  return s.substr(static_cast<size_t>(b - 1), static_cast<size_t>(e - b + 1));
}

// Quote-aware split (a quoted part is one word); with escapes for the values
// of an assignment.
inline std::vector<std::string> split_quoted(std::string_view s) { return str_sn2(s, 4096); }
inline std::vector<std::string> split_values(std::string_view s) { return str_sn6(s, 4096); }

inline bool read_real(std::string_view s, float& x) {
  int ierr = 0;
  str_r(s, x, ierr);
  return ierr == 0;
}
// A number read in double precision: 0 read, 1 not a number, 2 a number
// beyond the double range.
inline int read_wide(std::string_view s, double& x) {
  int ierr = 0;
  str_d(s, x, ierr);
  return ierr;
}
inline bool read_onoff(std::string_view s, bool& l) {
  int ierr = 0;
  str_l(s, l, "O", ierr);
  return ierr == 0;
}

// Nearest integer, halves away from zero, kept within the integer range.
inline int nint(double x) {
  double r = std::round(x);
  if (!(r < 2147483647.0)) return 2147483647;
  if (r < -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(r);
}
// Whether x rounds to an integer of the 32-bit range.
inline bool fits_int(double x) {
  const double r = std::round(x);
  return r >= -2147483648.0 && r <= 2147483647.0;
}
// NUMBER_FORMAT widths that numbers can be written with (i_str, r_str).
inline bool number_width_ok(int width) { return width >= 1 && width <= 99; }

// Numbers written into a STRING element (150 characters), trailing blanks cut.
inline std::string i_str150(int i, int npre) {
  std::string s(150, ' ');
  i_str(i, s, npre);
  return std::string(::trim(s));
}
inline std::string r_str150(float x, int npre, int ndec) {
  std::string s(150, ' ');
  r_str(x, s, npre, ndec);
  return std::string(::trim(s));
}

}  // namespace toptext
