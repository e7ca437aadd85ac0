#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

}  // namespace
