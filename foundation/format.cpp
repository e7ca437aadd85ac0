#include "foundation/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

// Right-aligns s in w columns; a text wider than the field becomes stars.
// w <= 0 keeps s at its own width.
std::string fit(std::string s, int w) {
  if (w <= 0) return s;
  const auto uw = static_cast<std::size_t>(w);
  if (s.size() > uw) return stars(w);
  s.insert(0, uw - s.size(), ' ');
  return s;
}

// Infinity and NaN as the classic run-time library writes them: the long
// form where it fits, else the short one, else stars.
std::string nonfinite(double v, int w) {
  if (std::isnan(v)) return w > 0 && w < 3 ? stars(w) : fit("NaN", w);
  const bool neg = std::signbit(v);
  std::string_view longf = neg ? "-Infinity" : "Infinity";
  std::string_view shortf = neg ? "-Inf" : "Inf";
  if (w <= 0 || w >= static_cast<int>(longf.size())) return fit(std::string(longf), w);
  if (w >= static_cast<int>(shortf.size())) return fit(std::string(shortf), w);
  return stars(w);
}

// Exact decimal expansion of v rounded to `precision` places (fixed) or
// digits after the first (scientific); ties to even on the binary value.
std::string to_chars_str(double v, std::chars_format f, int precision) {
  char small[512];
  const std::size_t need = static_cast<std::size_t>(precision) + 330;
  if (need <= sizeof small) {
    const auto res = std::to_chars(small, small + sizeof small, v, f, precision);
    return std::string(small, res.ptr);
  }
  std::string buf(need, '\0');
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, f, precision);
  buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
  return buf;
}

}  // namespace

std::string fmt_i(long long v, int w, int m) {
  const bool neg = v < 0;
  unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(v)
                               : static_cast<unsigned long long>(v);
  char digits[24];
  auto res = std::to_chars(digits, digits + sizeof digits, mag);
  std::string s(digits, res.ptr);
  if (m >= 0) {
    if (m == 0 && mag == 0) s.clear();
    else if (s.size() < static_cast<std::size_t>(m)) s.insert(0, static_cast<std::size_t>(m) - s.size(), '0');
  }
  if (neg) s.insert(0, 1, '-');
  if (w <= 0 && s.empty()) return " ";
  return fit(std::move(s), w);
}

std::string fmt_f(double v, int w, int d) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  if (d < 0) d = 0;
  std::string s = to_chars_str(v, std::chars_format::fixed, d);
  if (d == 0) s.push_back('.');
  // The zero before the point is optional: dropped when the field is tight
  // (and always at minimal width), kept when it is the only digit (f2.0 -> "0.").
  const std::size_t z = s[0] == '-' ? 1 : 0;
  if (d > 0 && s[z] == '0' && s[z + 1] == '.' &&
      (w <= 0 || s.size() > static_cast<std::size_t>(w)))
    s.erase(z, 1);
  return fit(std::move(s), w);
}



void put_i(std::string& out, long long v, int w) {
  if (w <= 0) {
    out += fmt_i(v, w);
    return;
  }
  const std::size_t at = out.size();
  out.append(static_cast<std::size_t>(w), ' ');
  put_i(out.data() + at, v, w);
}

void put_i(char* dst, long long v, int w) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  const auto n = static_cast<std::size_t>(res.ptr - buf);
  const auto uw = static_cast<std::size_t>(w);
  if (n > uw) {
    std::memset(dst, '*', uw);
    return;
  }
  std::memset(dst, ' ', uw - n);
  std::memcpy(dst + (uw - n), buf, n);
}

namespace {

// The digits of v in fixed notation with d decimals, as to_chars writes them
// (correctly rounded from the exact binary value, ties to even). A value
// that is exactly a float and not too large is scaled exactly in double
// (24 + 20 bits) and rounded with the current, to-nearest-even mode; any
// other value goes through to_chars. Returns the length, 0 when too long.
// The powers of ten of 0 to 6 decimals.
constexpr double kDecimalScale[] = {1.0, 10.0, 100.0, 1.0e3, 1.0e4, 1.0e5, 1.0e6};

std::size_t fixed_digits(char* buf, std::size_t cap, double v, int d) {
  if (d <= 6 && static_cast<double>(static_cast<float>(v)) == v && std::fabs(v) < 1.0e9) {
    const double r = std::nearbyint(std::fabs(v) * kDecimalScale[d]);
    auto mag = static_cast<unsigned long long>(r);
    char digits[32];
    auto res = std::to_chars(digits, digits + sizeof digits, mag);
    std::size_t nd = static_cast<std::size_t>(res.ptr - digits);
    std::size_t n = 0;
    if (std::signbit(v)) buf[n++] = '-';
    // At least one digit before the point.
    const std::size_t ud = static_cast<std::size_t>(d);
    if (nd <= ud) {
      buf[n++] = '0';
      if (d > 0) buf[n++] = '.';
      for (std::size_t k = nd; k < ud; ++k) buf[n++] = '0';
      std::memcpy(buf + n, digits, nd);
      n += nd;
    } else {
      std::memcpy(buf + n, digits, nd - ud);
      n += nd - ud;
      if (d > 0) {
        buf[n++] = '.';
        std::memcpy(buf + n, digits + nd - ud, ud);
        n += ud;
      }
    }
    return n;
  }
  const auto res = std::to_chars(buf, buf + cap, v, std::chars_format::fixed, d);
  return res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - buf) : 0;
}

}  // namespace

void put_f(std::string& out, double v, int w, int d) {
  if (w <= 0 || d <= 0 || !std::isfinite(v)) {
    out += fmt_f(v, w, d);
    return;
  }
  const std::size_t at = out.size();
  out.append(static_cast<std::size_t>(w), ' ');
  put_f(out.data() + at, v, w, d);
}

namespace {

// The n characters at s right-aligned in the field of w at dst, blanks
// before them; asterisks when they do not fit.
void place_right(char* dst, std::size_t w, const char* s, std::size_t n) {
  if (n > w) {
    std::memset(dst, '*', w);
    return;
  }
  std::memset(dst, ' ', w - n);
  std::memcpy(dst + (w - n), s, n);
}

// put_f of a value that is exactly a float and not too large, with 1 to 6
// decimals: the digits of the rounded magnitude go straight into the field,
// from the right, as fixed_digits and put_f would place them.
void put_f_float(char* dst, double v, int w, int d) {
  auto mag = static_cast<unsigned long long>(std::nearbyint(std::fabs(v) * kDecimalScale[d]));
  char buf[32];
  char* const end = buf + sizeof buf;
  char* p = end;
  for (int k = 0; k < d; ++k, mag /= 10) *--p = static_cast<char>('0' + mag % 10);
  *--p = '.';
  const bool zero_whole = mag == 0;
  if (zero_whole) *--p = '0';
  for (; mag > 0; mag /= 10) *--p = static_cast<char>('0' + mag % 10);
  const bool neg = std::signbit(v);
  if (neg) *--p = '-';
  auto n = static_cast<std::size_t>(end - p);
  const auto uw = static_cast<std::size_t>(w);
  // As fmt_f: the zero before the point goes when the field is too tight.
  if (zero_whole && n > uw) {
    if (neg) p[1] = '-';
    ++p;
    --n;
  }
  place_right(dst, uw, p, n);
}

}  // namespace

void put_f(char* dst, double v, int w, int d) {
  if (d >= 1 && d <= 6 && w >= 1 && static_cast<double>(static_cast<float>(v)) == v && std::fabs(v) < 1.0e9) {
    put_f_float(dst, v, w, d);
    return;
  }
  char buf[64];
  std::size_t n = 0;
  if (d <= 0 || !std::isfinite(v) || (n = fixed_digits(buf, sizeof buf, v, d)) == 0) {
    const std::string s = fmt_f(v, w, d);
    std::memcpy(dst, s.data(), std::min(s.size(), static_cast<std::size_t>(w)));
    return;
  }
  const char* s = buf;
  // As fmt_f: the zero before the point goes when the field is too tight.
  const std::size_t z = buf[0] == '-' ? 1 : 0;
  const auto uw = static_cast<std::size_t>(w);
  if (buf[z] == '0' && buf[z + 1] == '.' && n > uw) {
    std::memmove(buf + z, buf + z + 1, n - z - 1);
    --n;
  }
  place_right(dst, uw, s, n);
}

std::string fmt_e(double v, int w, int d) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  if (d < 1) d = 1;
  std::string mant;
  int exp = 0;
  if (v == 0.0) {
    mant.assign(static_cast<std::size_t>(d), '0');
  } else {
    // d.ddd...e+XX rounded to d significant digits; 0.dddd form has exp + 1.
    std::string sci = to_chars_str(std::fabs(v), std::chars_format::scientific, d - 1);
    const std::size_t epos = sci.find('e');
    mant.push_back(sci[0]);
    if (d > 1) mant.append(sci, 2, epos - 2);
    exp = std::atoi(sci.c_str() + epos + 1) + 1;
  }
  std::string s = std::signbit(v) ? "-" : "";
  s += '.';
  s += mant;
  const int ae = exp < 0 ? -exp : exp;
  if (ae > 999) return stars(w);
  char ebuf[8];
  if (ae <= 99) {
    ebuf[0] = 'E';
    ebuf[1] = exp < 0 ? '-' : '+';
    ebuf[2] = static_cast<char>('0' + ae / 10);
    ebuf[3] = static_cast<char>('0' + ae % 10);
  } else {  // three exponent digits take the place of the E
    ebuf[0] = exp < 0 ? '-' : '+';
    ebuf[1] = static_cast<char>('0' + ae / 100);
    ebuf[2] = static_cast<char>('0' + ae / 10 % 10);
    ebuf[3] = static_cast<char>('0' + ae % 10);
  }
  s.append(ebuf, 4);
  if (w <= 0 || s.size() < static_cast<std::size_t>(w)) s.insert(s[0] == '-' ? 1 : 0, 1, '0');
  return fit(std::move(s), w);
}

std::string fmt_g(double v, int w, int d) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  if (d < 1) d = 1;
  int k = 0;  // digits before the point in fixed notation
  if (v != 0.0) {
    std::string sci = to_chars_str(std::fabs(v), std::chars_format::scientific, d - 1);
    const int e = std::atoi(sci.c_str() + sci.find('e') + 1);
    if (e < -1 || e > d - 1) return fmt_e(v, w, d);
    k = e + 1;
  }
  const int fw = w > 4 ? w - 4 : (w <= 0 ? 0 : 1);
  std::string s = fmt_f(v, fw, d - k);
  if (w > 0 && (w <= 4 || s[0] == '*')) return stars(w);
  s.append(4, ' ');
  return s;
}

std::string fmt_i_full(long long v, int w) {
  std::string s = fmt_i(v, w);
  return s[0] == '*' ? fmt_i(v, 0) : s;
}

std::string fmt_f_full(double v, int w, int d) {
  std::string s = fmt_f(v, w, d);
  if (s[0] != '*') return s;
  // "0.", the digits and "E+xx" (and a sign) take 6 (7) columns: the E
  // form fills the w columns, or is wider when they hold fewer than 3 digits.
  const int digits = std::max(3, w - 6 - (std::signbit(v) ? 1 : 0));
  return fmt_e(v, 0, digits);
}

void put_spaced(std::string& row, std::string_view field) {
  if (!field.empty() && field[0] != ' ') row += ' ';
  row += field;
}

std::string fmt_a(std::string_view s, int w) {
  if (w <= 0) return std::string(s);
  const auto uw = static_cast<std::size_t>(w);
  if (s.size() >= uw) return std::string(s.substr(0, uw));
  std::string out(uw - s.size(), ' ');
  out += s;
  return out;
}

std::string fmt_l(bool v, int w) {
  std::string out(static_cast<std::size_t>(w > 1 ? w - 1 : 0), ' ');
  out.push_back(v ? 'T' : 'F');
  return out;
}

std::string fmt_x(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

std::string fmt_join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k) out.push_back('\n');
    out += lines[k];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Format strings

namespace {

struct Item {
  enum class Kind { Data, Text, Slash, Skip, TabTo, TabLeft, Group } kind;
  int repeat = 1;
  char code = 0;  // data: 'A', 'I', 'F', 'E', 'G', 'L'
  int w = 0, d = -1;  // w = 0: no width given (a); d = -1: no .d / .m
  std::string text;
  std::vector<Item> items;  // group members
};

[[noreturn]] void bad_format(std::string_view format, std::string_view why) {
  throw std::invalid_argument("bad format " + std::string(format) + ": " + std::string(why));
}

class Parser {
 public:
  explicit Parser(std::string_view f) : f_(f) {}

  std::vector<Item> parse() {
    skip_blanks();
    if (!eat('(')) bad_format(f_, "no opening parenthesis");
    std::vector<Item> top = group();
    skip_blanks();
    if (p_ != f_.size()) bad_format(f_, "text after the closing parenthesis");
    return top;
  }

 private:
  std::string_view f_;
  std::size_t p_ = 0;

  void skip_blanks() {
    while (p_ < f_.size() && (f_[p_] == ' ' || f_[p_] == '\t')) ++p_;
  }
  bool eat(char c) {
    skip_blanks();
    if (p_ < f_.size() && f_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  char peek_upper() {
    skip_blanks();
    if (p_ >= f_.size()) return 0;
    char c = f_[p_];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  bool at_digit() {
    skip_blanks();
    return p_ < f_.size() && f_[p_] >= '0' && f_[p_] <= '9';
  }
  int number() {
    skip_blanks();
    int n = 0;
    bool any = false;
    while (p_ < f_.size() && f_[p_] >= '0' && f_[p_] <= '9') {
      if (n > 100000000) bad_format(f_, "number too large");
      n = n * 10 + (f_[p_++] - '0');
      any = true;
    }
    if (!any) bad_format(f_, "number expected");
    return n;
  }

  // Members of a group up to and including its closing parenthesis.
  std::vector<Item> group() {
    std::vector<Item> items;
    for (;;) {
      skip_blanks();
      if (p_ >= f_.size()) bad_format(f_, "unbalanced parentheses");
      if (eat(')')) return items;
      if (eat(',')) continue;
      items.push_back(item());
    }
  }

  Item item() {
    Item it;
    const bool counted = at_digit();
    const int count = counted ? number() : 1;
    const char c = peek_upper();
    if (c == '\'' || c == '"') {
      it.kind = Item::Kind::Text;
      ++p_;
      for (;;) {
        if (p_ >= f_.size()) bad_format(f_, "unclosed quoted text");
        if (f_[p_] == c) {
          if (p_ + 1 < f_.size() && f_[p_ + 1] == c) {
            it.text.push_back(c);
            p_ += 2;
            continue;
          }
          ++p_;
          break;
        }
        it.text.push_back(f_[p_++]);
      }
      it.repeat = count;
      return it;
    }
    ++p_;
    switch (c) {
      case '(':
        it.kind = Item::Kind::Group;
        it.repeat = count;
        it.items = group();
        return it;
      case '/':
        it.kind = Item::Kind::Slash;
        it.repeat = count;
        return it;
      case 'X':
        it.kind = Item::Kind::Skip;
        it.w = count;
        return it;
      case 'T': {
        const char n = peek_upper();
        if (n == 'R' || n == 'L') ++p_;
        it.kind = n == 'L' ? Item::Kind::TabLeft : n == 'R' ? Item::Kind::Skip : Item::Kind::TabTo;
        it.w = number();
        return it;
      }
      case 'A': case 'I': case 'F': case 'E': case 'G': case 'L':
        it.kind = Item::Kind::Data;
        it.code = c;
        it.repeat = count;
        if (at_digit()) it.w = number();
        else if (c != 'A') bad_format(f_, "field width expected");
        if (eat('.')) it.d = number();
        else if (c == 'F' || c == 'E') bad_format(f_, "decimals expected");
        return it;
      default:
        bad_format(f_, "unknown edit descriptor");
    }
  }
};

class Writer {
 public:
  explicit Writer(std::span<const FmtValue> values) : values_(values) {}

  // Runs the items once; false when writing stopped for lack of values.
  bool run(std::span<const Item> items) {
    for (const Item& it : items) {
      for (int r = 0; r < it.repeat; ++r) {
        switch (it.kind) {
          case Item::Kind::Data:
            if (next_ >= values_.size()) return false;
            put(field(it, values_[next_++]));
            break;
          case Item::Kind::Text: put(it.text); break;
          case Item::Kind::Slash: end_line(); break;
          case Item::Kind::Skip: pos_ += static_cast<std::size_t>(it.w); break;
          case Item::Kind::TabTo: pos_ = it.w > 1 ? static_cast<std::size_t>(it.w - 1) : 0; break;
          case Item::Kind::TabLeft:
            pos_ = pos_ > static_cast<std::size_t>(it.w) ? pos_ - static_cast<std::size_t>(it.w) : 0;
            break;
          case Item::Kind::Group:
            if (!run(it.items)) return false;
            break;
        }
      }
    }
    return true;
  }

  void end_line() {
    lines_.push_back(std::move(line_));
    line_.clear();
    pos_ = 0;
  }
  bool values_left() const { return next_ < values_.size(); }
  std::size_t used() const { return next_; }
  std::vector<std::string> finish() {
    end_line();
    return std::move(lines_);
  }

 private:
  std::span<const FmtValue> values_;
  std::size_t next_ = 0;
  std::vector<std::string> lines_;
  std::string line_;
  std::size_t pos_ = 0;  // column of the next character, 0-based

  // Writes at the current column, blank-filling a gap left by X or T.
  void put(std::string_view s) {
    if (pos_ > line_.size()) line_.resize(pos_, ' ');
    const std::size_t over = std::min(s.size(), line_.size() - pos_);
    line_.replace(pos_, over, s);
    pos_ += s.size();
  }

  static std::string field(const Item& it, const FmtValue& v) {
    using K = FmtValue::Kind;
    const int w = it.w;
    switch (it.code) {
      case 'A':
        if (v.kind == K::Text) return fmt_a(v.s, w);
        break;
      case 'I':
        if (v.kind == K::Int) return fmt_i(v.i, w, it.d);
        break;
      case 'L':
        if (v.kind == K::Logical) return fmt_l(v.i != 0, w);
        break;
      case 'G':
        if (v.kind == K::Text) return fmt_a(v.s, w);
        if (v.kind == K::Logical) return fmt_l(v.i != 0, w);
        if (v.kind == K::Int) return fmt_i(v.i, w);
        if (it.d >= 0) return fmt_g(v.r, w, it.d);
        break;
      case 'F':
      case 'E': {
        if (v.kind != K::Int && v.kind != K::Real) break;
        const double x = v.kind == K::Int ? static_cast<double>(v.i) : v.r;
        return it.code == 'F' ? fmt_f(x, w, it.d) : fmt_e(x, w, it.d);
      }
    }
    return stars(w);
  }
};

// Index of the item where the format resumes when values remain at its end:
// the last parenthesised group at the top level, else the start.
std::size_t reversion_point(const std::vector<Item>& top) {
  for (std::size_t k = top.size(); k-- > 0;)
    if (top[k].kind == Item::Kind::Group) return k;
  return 0;
}

}  // namespace

std::vector<std::string> fmt_lines(std::string_view format, std::span<const FmtValue> values) {
  const std::vector<Item> top = Parser(format).parse();
  const std::size_t rev = reversion_point(top);
  Writer out(values);
  const std::span<const Item> again = std::span<const Item>(top).subspan(rev);
  bool more = out.run(top);
  while (more && out.values_left()) {
    const std::size_t before = out.used();
    out.end_line();
    more = out.run(again);
    if (out.used() == before) break;  // no data item left to take the values
  }
  return out.finish();
}
