// Fixed-column records of the model files: one accessor for the columns in
// the formats' own 1-based numbering, the fixed-width number fields, and the
// fixed-width name texts the records hold.
#pragma once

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

// The size from which a coordinate is refused: no structure is a million
// angstrom across, no model file column can hold such a number, and the
// objective function and the neighbour searches lose all precision there.
inline constexpr float kCoordinateLimit = 1.0e6f;

// A coordinate field: as read_real, but a blank field is missing, not 0, and
// a value of kCoordinateLimit or more in size is no coordinate.
inline bool read_coordinate(std::string_view f, int decimals, float& value) {
  float v = 0.0f;
  if (f.find_first_not_of(' ') == std::string_view::npos || !read_real(f, decimals, v) ||
      !(v > -kCoordinateLimit && v < kCoordinateLimit))
    return false;
  value = v;
  return true;
}

// A fixed-width integer field (blanks ignored, empty is 0).
bool read_int(std::string_view f, int& value);

}  // namespace cols
