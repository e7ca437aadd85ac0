#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "residues/columns.h"

namespace {

// The decimal text of a field read as a correctly rounded double and then
// made a real: the value a formatted read of a field with a decimal point
// gives (blanks inside the field are ignored).
float reference_value(const std::string& field) {
  std::string text;
  for (char c : field)
    if (c != ' ') text += c;
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Fields as coordinate and B columns hold them ("%8.3f", "%6.2f" and other
// widths), some spoilt by one character: the quick reading, where it takes
// a field, gives the very real of the full conversion, and the fields it
// leaves are read as before.
TEST(Columns, PlainDecimalsReadAsTheFullConversion) {
  std::mt19937_64 rng(20261215);
  std::uniform_int_distribution<int> width(1, 16), decimals(0, 7), pick(0, 99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const char spoilers[] = {' ', '+', '-', '.', 'E', 'x', '0'};
  int quick = 0;
  for (int n = 0; n < 300000; ++n) {
    const int w = width(rng), d = std::min(decimals(rng), w - 1);
    double v = unit(rng) * std::pow(10.0, unit(rng) * (w - d));
    if (pick(rng) < 40) v = -v;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    std::string field(buf);
    if (field.size() > static_cast<std::size_t>(w)) continue;  // does not fit
    if (pick(rng) < 20) field[std::size_t(pick(rng)) % field.size()] = spoilers[pick(rng) % 7];
    float quick_value = -1.0f;
    if (cols::read_plain_decimal(field, quick_value)) {
      ++quick;
      ASSERT_EQ(bits(quick_value), bits(reference_value(field))) << "'" << field << "'";
    }
    float full = -1.0f;
    const bool read = cols::read_real(field, 3, full);
    if (read && field.find('.') != std::string::npos &&
        field.find_first_of("Ex") == std::string::npos) {
      ASSERT_EQ(bits(full), bits(reference_value(field))) << "'" << field << "'";
    }
  }
  EXPECT_GT(quick, 100000);  // the quick path is taken
}

// Fields of every other form, through read_real and read_coordinate.
TEST(Columns, RealFieldsOfEveryForm) {
  struct Case {
    const char* field;
    bool read;        // read_real's answer
    float value;      // its value when read (3 implied decimals)
    bool coordinate;  // read_coordinate's answer
  };
  const Case cases[] = {
      {"  12.345", true, 12.345f, true},
      {" -12.345", true, -12.345f, true},
      {"  -0.000", true, -0.0f, true},
      {"   +.500", true, 0.5f, true},
      {"     12.", true, 12.0f, true},
      // Implied decimals and blanks inside a number: read_real reads them;
      // a coordinate needs its point and no blank between sign and digits
      // (a shifted line would be read as other numbers).
      {"   12345", true, 12.345f, false},
      {"      12", true, 0.012f, false},
      {"  1 2.34", true, 12.34f, false},
      {"  4.0 60", true, 4.06f, false},
      {"9  12.19", true, 912.19f, false},
      {" -  1.50", true, -1.5f, false},
      {"1.234   ", true, 1.234f, true},    // trailing blanks
      {"  1.5E02", true, 150.0f, true},
      {"   1.5d2", true, 150.0f, true},
      {"        ", true, 0.0f, false},     // blank: 0, but no coordinate
      {"       -", false, 0.0f, false},    // a lone sign
      {"      .-", false, 0.0f, false},
      {"       .", false, 0.0f, false},    // a point without digits
      {"  1.2.34", false, 0.0f, false},
      {"  12,345", false, 0.0f, false},
      {"  --1.50", false, 0.0f, false},
      {"   1.5E ", false, 0.0f, false},    // an exponent without digits
      {"  1.0E39", false, 0.0f, false},    // beyond the real range
      {"9999999.", true, 9999999.0f, false},  // no coordinate that large
      {"999999.9", true, 999999.9f, true},
      {"1234567890123456.", true, 1234567890123456.0f, false},  // 16 digits
  };
  for (const Case& c : cases) {
    float v = 7.0f;
    EXPECT_EQ(cols::read_real(c.field, 3, v), c.read) << "'" << c.field << "'";
    if (c.read) {
      EXPECT_EQ(bits(v), bits(c.value)) << "'" << c.field << "'";
    } else {
      EXPECT_EQ(v, 7.0f) << "'" << c.field << "' left the value";
    }
    float x = 7.0f;
    EXPECT_EQ(cols::read_coordinate(c.field, x), c.coordinate) << "'" << c.field << "'";
    if (c.coordinate) {
      EXPECT_EQ(bits(x), bits(c.value)) << "'" << c.field << "'";
    }
  }
}

}  // namespace
