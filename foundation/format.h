// Output formatting: the classic edit descriptors (Iw.m, Fw.d, Ew.d, Gw.d,
// Aw, Lw, nX) reproduced exactly, and the format-string writer that lays out
// every printed line of the system ("(a,2i5,f8.3)").
//
// All of it is locale-free. Reals are rounded correctly from their exact
// binary value, ties to even (f5.1 of 0.25 is "  0.2"), a number too wide for
// its field becomes a row of '*', and a negative value that rounds to zero
// keeps its sign ("-0.0").
#pragma once

#include <concepts>
#include <cstddef>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Iw and Iw.m: the integer right-aligned in w columns, with at least m digits
// when m >= 0 (Iw.0 of 0 is all blanks). w <= 0 gives the minimal width (I0).
std::string fmt_i(long long v, int w, int m = -1);
// Fw.d: d decimals in w columns; the zero before the point is dropped when
// the field is too tight for it (f4.3 of 0.5 is ".500"). w <= 0: minimal width.
std::string fmt_f(double v, int w, int d);
// Ew.d: 0.ddddE+xx; an exponent beyond 99 drops the E (0.1000+101).
std::string fmt_e(double v, int w, int d);
// Gw.d: fixed notation with d significant digits in w-4 columns followed by
// 4 blanks when 0 or when the magnitude rounded to d digits lies in
// [0.1, 10^d); otherwise Ew.d. Zero is written with d decimals.
std::string fmt_g(double v, int w, int d);
// Iw and Fw.d for columns read by their blanks: the field as fmt_i and
// fmt_f write it when the number fits; otherwise the number in full rather
// than a row of '*': the integer at its own width, the real in E form with as
// many significant digits as w columns hold (at least 3, the field then
// wider than w). A row of such fields stays a row of numbers.
std::string fmt_i_full(long long v, int w);
std::string fmt_f_full(double v, int w, int d);
// Appends a field to a row whose fields follow each other without a blank:
// a field that fills its columns (or is wider) is set off by one blank, so
// that it never runs into the field before it; a field with a blank in
// front is appended as it is.
void put_spaced(std::string& row, std::string_view field);
// Iw and Fw.d (w > 0) appended to a text, for writers of many records: the
// same columns as fmt_i(v, w) and fmt_f(v, w, d), made without a temporary.
void put_i(std::string& out, long long v, int w);
void put_f(std::string& out, double v, int w, int d);
// The same fields written into dst[0] to dst[w - 1] of a record being laid out.
void put_i(char* dst, long long v, int w);
void put_f(char* dst, double v, int w, int d);
// Aw: right-aligned when shorter, cut to the first w characters when longer;
// w <= 0: the text at its own length.
std::string fmt_a(std::string_view s, int w);
// Lw: T or F right-aligned in w columns (w <= 0: one column).
std::string fmt_l(bool v, int w);
// nX: n blanks.
std::string fmt_x(int n);

// One value handed to the format-string writer.
struct FmtValue {
  enum class Kind : unsigned char { Int, Real, Text, Logical };
  Kind kind;
  long long i = 0;
  double r = 0.0;
  std::string_view s;  // must outlive the call that writes it

  // A template so that a pointer or an array never turns into a logical.
  template <std::same_as<bool> T>
  FmtValue(T v) : kind(Kind::Logical), i(v ? 1 : 0) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  FmtValue(T v) : kind(Kind::Int), i(static_cast<long long>(v)) {}
  template <std::floating_point T>
  FmtValue(T v) : kind(Kind::Real), r(static_cast<double>(v)) {}
  FmtValue(std::string_view v) : kind(Kind::Text), s(v) {}
  FmtValue(const char* v) : kind(Kind::Text), s(v) {}
  FmtValue(const std::string& v) : kind(Kind::Text), s(v) {}
};

// Writes the values through a format string and returns the lines written.
// Items: aW, a, iW, iW.M, fW.D, eW.D, gW.D, lW, nX, Tn, TRn, TLn, quoted
// texts ('' or "" inside for the quote itself), '/', repeat counts before an
// item or a parenthesised group, in upper or lower case.
// - Writing stops at the first item that needs a value when none is left;
//   the line in progress is written, so "(/)" gives two empty lines.
// - When values remain at the end of the format, a new line starts and the
//   format goes on from its last parenthesised group at the top level (with
//   its repeat count), or from its start when it has none.
// - A position skip (X, T) with nothing written after it adds no blanks at
//   the end of a line; a quoted blank does.
// - An integer is accepted by F, E and G; G also writes integers, texts and
//   logicals as I, A and L. A value of another kind fills its field with '*'.
// A malformed format string throws std::invalid_argument (formats are
// constants of the program, so this is a programming error).
std::vector<std::string> fmt_lines(std::string_view format,
                                   std::span<const FmtValue> values);

namespace fmt_detail {
template <class T>
void append(std::vector<FmtValue>& out, const T& v) {
  if constexpr (std::is_constructible_v<FmtValue, const T&>) {
    out.emplace_back(v);
  } else if constexpr (std::ranges::input_range<T>) {
    for (const auto& e : v) append(out, e);
  } else {
    static_assert(std::is_constructible_v<FmtValue, const T&>,
                  "fmt_lines: value of a kind that cannot be written");
  }
}
}  // namespace fmt_detail

// Variadic form: scalars and ranges of scalars (arrays, vectors, spans),
// written in order: fmt_lines("(a,3f8.3)", "xyz", coords).
template <class... Args>
std::vector<std::string> fmt_lines(std::string_view format, const Args&... args) {
  std::vector<FmtValue> values;
  (fmt_detail::append(values, args), ...);
  return fmt_lines(format, std::span<const FmtValue>(values));
}

// The lines of fmt_lines joined by '\n' (no newline at the end); the usual
// form for a format that writes one line.
std::string fmt_join(const std::vector<std::string>& lines);
template <class... Args>
std::string fmt_line(std::string_view format, const Args&... args) {
  return fmt_join(fmt_lines(format, args...));
}
