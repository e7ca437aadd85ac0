#include <gtest/gtest.h>

#include "foundation/units.h"

TEST(Units, CloseOfUnopenedUnitIsHarmless) {
  Units u;
  EXPECT_FALSE(u.is_open(18));
  u.close(18);
  u.close(-1);
  u.close(1000);
  EXPECT_EQ(u.get(18), nullptr);
}
