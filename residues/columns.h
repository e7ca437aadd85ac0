// Fixed-column records of the model files: one accessor for the columns in
// the formats' own 1-based numbering, the fixed-width number fields, and the
// fixed-width name texts the records hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cols {

// Columns a..b (1-based, inclusive) of a line; the part beyond the line's
// end reads as blanks, so a short line gives a short (or empty) view.
inline std::string_view field(std::string_view line, int a, int b) {
  std::size_t from = static_cast<std::size_t>(a - 1);
  if (from >= line.size()) return {};
  std::size_t n = static_cast<std::size_t>(b - a + 1);
  return line.substr(from, n);
}

// A fixed-width real field as a formatted read reads it: blanks are ignored,
// an empty field is 0, a field without a decimal point has `decimals`
// implied decimals, and an exponent (E or D) may follow. False when the field
// holds anything else or a number too large for a real; the value is then
// untouched.
bool read_real(std::string_view f, int decimals, float& value);

// The usual form of a real field, as coordinate and B columns are written:
// leading blanks, an optional sign, then digits (at least one) and a decimal
// point up to the field's last column, with no blank after. True with the
// value when the field has that form (at most 15 digits, so the mantissa is
// an exact integer and the value is the one read_real gives, bit for bit);
// false, and the value untouched, for any other field, which read_real
// then reads.
inline bool read_plain_decimal(std::string_view f, float& value) {
  const char* const p = f.data();
  const std::size_t n = f.size();
  std::size_t k = 0;
  while (k < n && p[k] == ' ') ++k;
  if (k == n) return false;
  const bool neg = p[k] == '-';
  if (neg || p[k] == '+') ++k;
  // The digits before the point and those after it, into one integer (that
  // wraps silently for a field of more digits than are taken).
  std::uint64_t mant = 0;
  const std::size_t first = k;
  for (unsigned d; k < n && (d = static_cast<unsigned char>(p[k]) - unsigned{'0'}) < 10; ++k)
    mant = mant * 10 + d;
  if (k == n || p[k] != '.') return false;
  const std::size_t point = k++;
  for (unsigned d; k < n && (d = static_cast<unsigned char>(p[k]) - unsigned{'0'}) < 10; ++k)
    mant = mant * 10 + d;
  const std::size_t digits = n - first - 1;
  if (k != n || digits == 0 || digits > 15) return false;
  // Exact powers of ten for the at most 15 decimals such a field has.
  static constexpr double kScale[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double v = static_cast<double>(mant) / kScale[n - 1 - point];
  value = static_cast<float>(neg ? -v : v);
  return true;
}

// The size from which a coordinate is refused: no structure is a million
// angstrom across, no model file column can hold such a number, and the
// objective function and the neighbour searches lose all precision there.
inline constexpr float kCoordinateLimit = 1.0e6f;

// A coordinate field: as read_real, but a blank field is missing, not 0,
// and a value of kCoordinateLimit or more in size is no coordinate. So is a
// number with a blank inside it ("9  12.19": the last digit of one field
// and the next field, in a line whose columns are shifted) and a number
// without a decimal point ("      12", which implied decimals would read as
// 0.012 and other programs read as 12): either would be read as a number
// that the file does not mean.
inline bool read_coordinate(std::string_view f, float& value) {
  float v = 0.0f;
  if (read_plain_decimal(f, v)) {
    if (!(v > -kCoordinateLimit && v < kCoordinateLimit)) return false;
    value = v;
    return true;
  }
  const std::size_t first = f.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::string_view number = f.substr(first, f.find_last_not_of(' ') + 1 - first);
  if (number.find(' ') != std::string_view::npos || number.find('.') == std::string_view::npos ||
      !read_real(number, 0, v) || !(v > -kCoordinateLimit && v < kCoordinateLimit))
    return false;
  value = v;
  return true;
}

// A fixed-width integer field (blanks ignored, empty is 0).
bool read_int(std::string_view f, int& value);

}  // namespace cols
