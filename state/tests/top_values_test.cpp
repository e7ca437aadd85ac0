#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "state/top_common.h"

namespace {

// A REAL element given a whole number beyond single precision reads it back
// whole until the element holds another value; any other value reads as its
// single-precision form.
TEST(TopValues, WholeNumbersBeyondSinglePrecisionPassThroughRealElements) {
  constexpr double kWide = 16777217.0;  // 2^24 + 1: no float holds it
  struct Step {
    const char* what;
    double first;             // set_r of element 1
    double then;              // then set_r of element 1 (NaN: none)
    float through_float;      // then written through r() (NaN: nothing)
    double want;              // rx of element 1
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const float nothing = std::numeric_limits<float>::quiet_NaN();
  const Step steps[] = {
      {"wide whole number", kWide, none, nothing, kWide},
      {"negative wide", -kWide, none, nothing, -kWide},
      {"ordinary value after a wide one", kWide, 2.5, nothing, 2.5},
      {"its float form after a wide one", kWide, 16777216.0, nothing, 16777216.0},
      {"another wide after a wide one", kWide, 16777219.0, nothing, 16777219.0},
      {"same float written directly", kWide, none, 16777216.0f, kWide},
      {"other value written directly", kWide, none, 5.0f, 5.0},
      {"fraction", 0.1, none, nothing, static_cast<float>(0.1)},
      {"beyond whole-number range", 1.0e20, none, nothing, static_cast<float>(1.0e20)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    auto top = std::make_unique<top_common>();
    top->set_r(3, 1, s.first);
    if (!std::isnan(s.then)) top->set_r(3, 1, s.then);
    if (!std::isnan(s.through_float)) top->r(3, 1) = s.through_float;
    EXPECT_EQ(top->rx(3, 1), s.want);
    EXPECT_EQ(top->rx(3, 2), 0.0);  // the next element is untouched
  }

  auto top = std::make_unique<top_common>();
  top->set_r(5, 2, kWide);
  top->set_r(5, 2, std::nan(""));
  EXPECT_TRUE(std::isnan(top->rx(5, 2)));
  EXPECT_TRUE(top->rwide.empty());  // nothing is kept for values a float holds
}

}  // namespace
