// The lines of the optimisation trace file.
#include <gtest/gtest.h>

#include <string>

#include "optimization/trace.h"

namespace {

TEST(Trace, LinesKeepTheirColumnsAndLargeNumbersStandApart) {
  // Values that fit are written at the usual widths. An objective value that
  // fills its f16.5 field, a shift that fills f8.4 and a temperature beyond
  // f9.2 are still nine numbers on the line.
  EXPECT_EQ(trace_line({.step = 3, .calls = 8, .value = 664.3168f, .shift_mean = 0.25f,
                        .shift_max = 1.5f, .gsq = 1192.5f, .total = 664.3168f}),
            "      3      8       664.31677  0.2500  1.5000      1192.5             0.00000"
            "     0.00       664.31677");
  EXPECT_EQ(trace_line({.step = 0, .calls = 1, .value = 7037371904.0f, .shift_mean = 146.375f,
                        .shift_max = 957.9375f, .gsq = 3.1415e13f, .kinetic = 15983.5f,
                        .temperature = 1.5e6f, .total = 7037387776.0f}),
            "      0      1 7037371904.00000 146.3750 957.9375     0.31415E+14     15983.50000"
            " 0.150E+07 7037387776.00000");
}

}  // namespace
