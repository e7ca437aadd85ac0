#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "foundation/format.h"

namespace {

// The appending forms write exactly what the edit descriptors write.
TEST(FormatPut, SameColumnsAsTheEditDescriptors) {
  const double values[] = {0.0,     -0.0,   0.0004,  -0.0004, 0.5,     -0.5,    1.0005,
                           -999.0,  999.99, 1234.5,  -1234.5, 12345.678, 99999.9995,
                           0.25,    0.125,  1e-7,    -1e20,   std::nan(""),
                           std::numeric_limits<double>::infinity()};
  const int widths[][2] = {{8, 3}, {6, 2}, {10, 5}, {7, 3}, {4, 3}, {5, 3}, {3, 1}, {2, 1}};
  for (double v : values) {
    for (const auto& wd : widths) {
      std::string out = "x";
      put_f(out, v, wd[0], wd[1]);
      EXPECT_EQ(out, "x" + fmt_f(v, wd[0], wd[1])) << v << " f" << wd[0] << "." << wd[1];
      if (std::isfinite(v) && std::fabs(v) < 1e15) {
        const auto i = static_cast<long long>(v);
        out = "y";
        put_i(out, i, wd[0]);
        EXPECT_EQ(out, "y" + fmt_i(i, wd[0])) << i << " i" << wd[0];
      }
    }
  }
}

// Single-precision values, the coordinates of model files, take a fast
// path: it must round exactly as the edit descriptor, ties to even included.
TEST(FormatPut, FloatsRoundAsTheEditDescriptor) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<float> coord(-1000.0f, 1000.0f);
  std::uniform_real_distribution<float> small(-1.0f, 1.0f);
  std::uniform_int_distribution<int> sixteenth(-40000, 40000);
  // Tight fields too: the zero before the point dropped, or asterisks.
  const int widths[][2] = {{8, 3}, {6, 2}, {10, 5}, {7, 3}, {5, 3}, {4, 2}};
  char field[16];
  for (int k = 0; k < 200000; ++k) {
    // Every other value is a multiple of 1/16 or 1/128: exact ties at 3 decimals.
    float v = k % 2 ? (k % 3 ? coord(gen) : small(gen))
                    : static_cast<float>(sixteenth(gen)) / (k % 4 ? 16.0f : 128.0f);
    const auto& wd = widths[k % 6];
    const std::string want = fmt_f(v, wd[0], wd[1]);
    put_f(field, v, wd[0], wd[1]);
    ASSERT_EQ(std::string(field, static_cast<std::size_t>(wd[0])), want) << v;
  }
}

}  // namespace
