#include "foundation/convert.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>
#include <version>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "foundation/words.h"

namespace {

constexpr std::size_t kWorkWords = 1024;  // words of one line read by the counting readers
constexpr std::size_t kWorkWordLen = 40;  // characters kept of each of those words
constexpr std::size_t kLogicalWordLen = 255;
constexpr std::string_view kValuesLimit = "MAXVALUES";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal order of magnitude of a mantissa text and an exponent: the
// power of ten of its first non-zero digit. A mantissa of zeros has none.
bool first_digit_order(std::string_view mant, long exp, long& order) {
  const std::size_t point = std::min(mant.find('.'), mant.size());
  for (std::size_t k = 0; k < mant.size(); ++k) {
    if (mant[k] < '1' || mant[k] > '9') continue;
    const long pos = k < point ? static_cast<long>(point - k) - 1 : -static_cast<long>(k - point);
    order = pos + exp;
    return true;
  }
  return false;
}

// Converts sign, mantissa and exponent to a value of type T, rounded
// correctly. A value beyond T's range fails; underflow gives zero.
// The mantissas (at most 24 or 53 bits) and the powers of ten that a float
// or a double holds exactly: one operation on them rounds correctly.
template <class T>
constexpr std::uint64_t kMaxMantissa = std::is_same_v<T, float> ? (std::uint64_t{1} << 24) : (std::uint64_t{1} << 53);
template <class T>
constexpr int kMaxPower = std::is_same_v<T, float> ? 10 : 22;
template <class T>
constexpr T kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a short decimal exactly as a correct rounding gives it: a
// mantissa of at most 24 (53) bits and a power of ten that the type holds
// exactly make one correctly rounded multiplication or division. False for
// the numbers this does not cover.
template <class T>
bool exact_short_value(std::string_view mant, long exp, T& v) {
  std::uint64_t m = 0;
  long fraction = 0;
  bool after_point = false;
  for (char c : mant) {
    if (c == '.') {
      after_point = true;
      continue;
    }
    m = m * 10 + static_cast<std::uint64_t>(c - '0');
    if (m > kMaxMantissa<T>) return false;
    if (after_point) ++fraction;
  }
  if (m == 0) {
    v = 0;
    return true;
  }
  const long e10 = exp - fraction;
  if (e10 < -kMaxPower<T> || e10 > kMaxPower<T>) return false;
  v = e10 < 0 ? static_cast<T>(m) / kPowers<T>[-e10] : static_cast<T>(m) * kPowers<T>[e10];
  return true;
}

// Reads the whole of [first, last) as a T, as from_chars does. A standard
// library without the floating-point from_chars (older releases of libc++)
// reads through strtod and strtof, in the C locale that the program never
// leaves; a value beyond the type's range there is one that rounds to zero or
// to an infinity, as from_chars reports it.
template <class T>
std::from_chars_result read_floating(const char* first, const char* last, T& v) {
#if defined(__cpp_lib_to_chars) || !defined(_LIBCPP_VERSION)
  return std::from_chars(first, last, v);
#else
  const std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  const T r = std::is_same_v<T, float> ? std::strtof(text.c_str(), &end) : std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, std::errc::invalid_argument};
  const char* const stop = first + (end - text.c_str());
  if (errno == ERANGE && (r == T(0) || std::isinf(r))) return {stop, std::errc::result_out_of_range};
  v = r;
  return {stop, std::errc()};
#endif
}

template <class T>
bool to_value(bool neg, std::string_view mant, long exp, T& x) {
  T quick = 0;
  if (exact_short_value(mant, exp, quick)) {
    x = neg ? -quick : quick;
    return true;
  }
  // The number as from_chars reads it: mantissa, 'e', exponent. A stack
  // buffer holds every number of ordinary length.
  char small[96];
  std::string big;
  char* num = small;
  const std::size_t need = mant.size() + 24;
  if (need > sizeof small) {
    big.resize(need);
    num = big.data();
  }
  char* p = std::copy(mant.begin(), mant.end(), num);
  *p++ = 'e';
  p = std::to_chars(p, num + need, exp).ptr;
  T v = 0;
  const auto res = read_floating(num, p, v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small or too large: the order of the first digit tells which.
    long order = 0;
    if (first_digit_order(mant, exp, order) && order >= 0) return false;
    v = 0;
  } else if (res.ec != std::errc() || res.ptr != p || std::isinf(v)) {
    return false;
  }
  x = neg ? -v : v;
  return true;
}

// Skips the digits at k; returns how many.
int skip_digits(std::string_view s, std::size_t& k) {
  const std::size_t b = k;
  while (k < s.size() && is_digit(s[k])) ++k;
  return static_cast<int>(k - b);
}

// An exponent; very long ones are clamped, which still overflows or
// underflows as it should.
long exponent_value(std::string_view digits, bool neg) {
  long e = 0;
  for (char c : digits) {
    e = e * 10 + (c - '0');
    if (e > 100000) break;
  }
  return neg ? -e : e;
}

// Reads [sign] digits [. digits] at k of s; the mantissa text (without the
// sign) goes to mant. False when it holds no digit.
bool read_mantissa(std::string_view s, std::size_t& k, bool& neg, std::string_view& mant) {
  neg = false;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) neg = s[k++] == '-';
  const std::size_t b = k;
  int digits = skip_digits(s, k);
  if (k < s.size() && s[k] == '.') {
    ++k;
    digits += skip_digits(s, k);
  }
  mant = s.substr(b, k - b);
  return digits > 0;
}

// Reads [sign] digits at k of s as an exponent.
bool read_exponent(std::string_view s, std::size_t& k, long& exp) {
  bool neg = false;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) neg = s[k++] == '-';
  const std::size_t b = k;
  if (skip_digits(s, k) == 0) return false;
  exp = exponent_value(s.substr(b, k - b), neg);
  return true;
}

int round_half_away(double x, int& ierr) {
  const double r = std::round(x);
  // Beyond the 32-bit range no integer can be given: a bad word.
  if (!(r >= static_cast<double>(INT_MIN) && r <= static_cast<double>(INT_MAX))) {
    ierr = 1;
    return 0;
  }
  return static_cast<int>(r);
}

void report_full(std::string_view routine, std::size_t needed, std::size_t available) {
  wrtmsg(223, routine,
         {.I = {static_cast<int>(needed), static_cast<int>(available)}, .S = {kValuesLimit}});
}

std::vector<std::string> work_words(std::string_view s) {
  std::vector<std::string> words = str_sn3(s, kWorkWords);
  for (std::string& w : words)
    if (w.size() > kWorkWordLen) w.resize(kWorkWordLen);
  return words;
}

}  // namespace

namespace {

// The common case of read_number in one pass: [sign] digits [. digits] with
// no exponent, ended by a separator or the end of the text, whose value
// exact_short_value's rule gives. False for anything else, which the full
// reading then takes. At most 19 digits are taken here, so that the mantissa
// cannot wrap; it only grows digit by digit, so one check at the end finds
// every mantissa that ever went beyond the exact range.
template <class T>
bool read_plain_decimal(std::string_view s, T& x) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end && ilndsp(*p)) ++p;
  bool neg = false;
  if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
  std::uint64_t m = 0;
  // Adds the digits from p on to m; p ends on the first other character.
  auto take_digits = [&] {
    for (; p < end; ++p) {
      const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (d > 9) break;
      m = m * 10 + d;
    }
  };
  const char* const int_begin = p;
  take_digits();
  std::ptrdiff_t digits = p - int_begin;
  std::ptrdiff_t fraction = 0;
  if (p < end && *p == '.') {
    const char* const frac_begin = ++p;
    take_digits();
    fraction = p - frac_begin;
    digits += fraction;
  }
  if (digits == 0 || digits > 19 || m > kMaxMantissa<T> || fraction > kMaxPower<T>) return false;
  if (p < end && !ilndsp(*p) && *p != ',' && *p != '/') return false;
  const T v = static_cast<T>(m) / kPowers<T>[fraction];
  x = neg ? -v : v;
  return true;
}

// The words read_plain_decimal leaves, read by the rule of str_r; kept
// apart, so that the common case does not pay for this one's frame.
template <class T>
[[gnu::noinline]] void read_general_number(std::string_view s, T& x, int& ierr) {
  ierr = 1;
  const int b = lenl(s);
  if (b == 0 || b > static_cast<int>(s.size())) return;
  std::size_t k = static_cast<std::size_t>(b - 1);
  // Words that a free-format read would take as NaN, an infinity or an
  // empty value are never numbers.
  if (std::string_view("nNdDeEiI,/").find(s[k]) != std::string_view::npos) return;
  bool neg = false;
  std::string_view mant;
  if (!read_mantissa(s, k, neg, mant)) return;
  long exp = 0;
  if (k < s.size() && std::string_view("eEdD").find(s[k]) != std::string_view::npos) {
    ++k;
    if (!read_exponent(s, k, exp)) return;
  }
  // The value ends at a separator or at the end of the text.
  if (k < s.size() && !ilndsp(s[k]) && s[k] != ',' && s[k] != '/') return;
  ierr = to_value(neg, mant, exp, x) ? 0 : 2;
}

// The first word of s read as a number of type T by the rule of str_r.
// ierr: 0 read, 1 not a number, 2 a number beyond T's range. Inline in its
// callers: the library readers call it for every number.
template <class T>
[[gnu::always_inline]] inline void read_number(std::string_view s, T& x, int& ierr) {
  if (read_plain_decimal(s, x))
    ierr = 0;
  else
    read_general_number(s, x, ierr);
}

}  // namespace

void str_r(std::string_view s, float& x, int& ierr) {
  read_number(s, x, ierr);
  if (ierr == 2) ierr = 1;  // too large for a real: no value
}

void str_d(std::string_view s, double& x, int& ierr) { read_number(s, x, ierr); }

int str_i(std::string_view s, int& i, int& ierr) {
  // Read in double precision, so that every 32-bit integer is exact.
  double x = 0.0;
  read_number(s, x, ierr);
  if (ierr == 2) ierr = 1;
  i = ierr == 0 ? round_half_away(x, ierr) : 0;
  return i;
}

void str_l(std::string_view s, bool& l, std::string_view mode, int& ierr) {
  ierr = 0;
  l = false;
  std::string w = str_s(s);
  if (w.size() > kLogicalWordLen) w.resize(kLogicalWordLen);
  upper(w);
  if (text_eq(mode, "o") || text_eq(mode, "O")) {
    if (w == "ON") l = true;
    else if (w != "OFF") ierr = 1;
  } else {
    if (w.starts_with(".T")) l = true;
    else if (!w.starts_with(".F")) ierr = 1;
  }
}

void str_r3(std::string_view s, float& x, int& ierr) {
  ierr = 1;
  std::string w = str_s(s);
  if (w.size() > kWorkWordLen) w.resize(kWorkWordLen);
  if (w.empty()) {  // a blank field reads as zero
    x = 0.0f;
    ierr = 0;
    return;
  }
  std::size_t k = 0;
  bool neg = false;
  std::string_view mant;
  if (!read_mantissa(w, k, neg, mant)) return;
  long exp = 0;
  if (k < w.size()) {
    // The exponent letter may be left out before a sign: 1.5+3.
    if (std::string_view("eEdD").find(w[k]) != std::string_view::npos) ++k;
    else if (w[k] != '+' && w[k] != '-') return;
    if (!read_exponent(w, k, exp) || k != w.size()) return;
  }
  if (to_value(neg, mant, exp, x)) ierr = 0;
}

namespace {
// Reads one value per word of s in turn with read(word, k).
template <class Read>
void read_successive(std::string_view s, std::size_t n, int& ierr, Read read) {
  ierr = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const int end = indexb(s);
    if (end == 0) {
      ierr = 1;
      continue;
    }
    read(s, k);
    s.remove_prefix(static_cast<std::size_t>(end));
  }
}
}  // namespace

void str_rn(std::string_view s, std::span<float> x, int& ierr) {
  read_successive(s, x.size(), ierr, [&](std::string_view t, std::size_t k) { str_r(t, x[k], ierr); });
}

void str_in(std::string_view s, std::span<int> v, int& ierr) {
  read_successive(s, v.size(), ierr, [&](std::string_view t, std::size_t k) { str_i(t, v[k], ierr); });
}

void str_ln(std::string_view s, std::span<int> l, std::string_view mode, int& ierr) {
  read_successive(s, l.size(), ierr, [&](std::string_view t, std::size_t k) {
    bool b = false;
    str_l(t, b, mode, ierr);
    l[k] = b ? 1 : 0;
  });
}

namespace {
// The leading words of s that read without error with read(word, value):
// stored while there is room, counted beyond it for the report.
template <class T, class Read>
void read_leading(std::string_view routine, std::string_view s, std::span<T> out, int& count,
                  int& ierr, Read read) {
  count = 0;
  ierr = 0;
  std::size_t needed = 0;
  for (const std::string& w : work_words(s)) {
    T v{};
    read(w, v, ierr);
    if (ierr > 0) break;
    if (needed < out.size()) {
      out[needed] = v;
      count = static_cast<int>(needed + 1);
    }
    ++needed;
  }
  if (needed > out.size()) report_full(routine, needed, out.size());
}
}  // namespace

void str_rn2(std::string_view s, std::span<float> x, int& count, int& ierr) {
  read_leading<float>("str_rn2", s, x, count, ierr,
                      [](const std::string& w, float& v, int& e) { str_r(w, v, e); });
}

void str_in2(std::string_view s, std::span<int> v, int& count, int& ierr) {
  read_leading<int>("str_in2", s, v, count, ierr,
                    [](const std::string& w, int& i, int& e) { str_i(w, i, e); });
}

void str_ln2(std::string_view s, std::span<int> l, int& count, std::string_view mode, int& ierr) {
  count = 0;
  ierr = 0;
  const std::vector<std::string> words = work_words(s);
  for (std::size_t k = 0; k < words.size(); ++k) {
    bool b = false;
    str_l(words[k], b, mode, ierr);
    if (k < l.size()) {
      l[k] = b ? 1 : 0;
      count = static_cast<int>(k + 1);
    }
  }
  if (words.size() > l.size()) report_full("str_ln2", words.size(), l.size());
}

void r_str(float x, std::string& s, int npre, int ndec) {
  if (npre < 1) immediate_stop("r_str___E> npre < 1");
  const int w = ndec < 0 ? npre : npre + ndec;
  // The field width goes into the format with two digits, and the field must
  // fit the text: otherwise the write fails and leaves a single '*'.
  if (w > 99 || static_cast<std::size_t>(w) > s.size()) {
    if (!s.empty()) s[0] = '*';
    return;
  }
  std::string field;
  if (ndec < 0) {
    field = std::fabs(x) < 9.0e18f ? fmt_i(std::llround(static_cast<double>(x)), npre)
                                   : std::string(static_cast<std::size_t>(npre), '*');
  } else {
    // Pushed away from zero by half a unit of the decimal after the last one
    // shown, in single precision, before the field rounds it (kept on purpose).
    float p10 = 1.0f;
    for (int k = 0; k <= ndec; ++k) p10 *= 10.0f;
    const float half = 0.5f * (1.0f / p10);
    const float xp = x + (x < 0.0f ? -half : half);
    field = fmt_f(static_cast<double>(xp), w, ndec);
    const auto at = static_cast<std::size_t>(npre - 1);  // the point, 0-based
    if (npre >= 2 && field[at - 1] == ' ' && field[at] == '.') field[at - 1] = '0';
    else if (npre > 2 && field[at - 1] == '-' && field[at] == '.') field.replace(at - 2, 3, "-0.");
  }
  set_text(s, field);
}

void i_str(int i, std::string& s, int npre) {
  if (npre > static_cast<int>(s.size())) {
    log_line(fmt_line("(a,2i5)", "i_str___E> string too short: ", s.size(), npre));
    immediate_stop("");
  }
  if (npre < 1 || npre > 99) {
    log_line(fmt_line("(a,i5)", "i_str___E> npre out of range: ", npre));
    immediate_stop("");
  }
  set_text(s, fmt_i(i, npre));
}

int nearest_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(std::lround(v));
}
