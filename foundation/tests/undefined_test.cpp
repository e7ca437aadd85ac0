/*
 * Pins the numeric base layer at its edges: which floats and integers count as undefined, how tiny
 * divisors are handled, and how angles are wrapped, subtracted and converted. Many inputs sit just
 * on either side of a limit, so a changed comparison or tolerance shows at once. Where an
 * undefined marker goes into an angle call that tests for it, -999 comes back, whichever marker it
 * was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/angles.h"
#include "foundation/undefined.h"
#include "state/test_run.h"

TEST(Undefined, MarkersAndNearMisses) {
  struct Case { float x; bool undefined; };
  // The sign is part of a marker: -999 and 9999 are undefined, while 999 and -9999 are ordinary
  // values. A miss of 0.01 from -999 is already a defined number.
  const Case cases[] = {{-999.0f, true},  {9999.9f, true},  {9999.0f, true},
                        {-999.01f, false}, {9999.8f, false}, {0.0f, false},
                        {999.0f, false},  {-9999.0f, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(undefined_r(c.x), c.undefined) << c.x;
    EXPECT_EQ(defined_r(c.x), !c.undefined) << c.x;
  }
  EXPECT_TRUE(undefined_i(-999));
  EXPECT_FALSE(undefined_i(-998));
  EXPECT_FALSE(undefined_i(999));
  EXPECT_TRUE(defined_i(0));
}

TEST(Undefined, ZeroToleranceIsStrict) {
  EXPECT_FALSE(zero_r(1.2e-6f));
  EXPECT_TRUE(zero_r(1.1e-6f));
  EXPECT_TRUE(zero_r(-1.1e-6f));
  EXPECT_TRUE(not_zero_r(1.2e-6f));
  EXPECT_TRUE(zero_i(0));
  EXPECT_TRUE(not_zero_i(-1));
}

TEST(Undefined, SelectNeedsBothIndicesPositive) {
  EXPECT_TRUE(select(1, 5));
  EXPECT_FALSE(select(0, 5));
  EXPECT_FALSE(select(3, -1));
}

TEST(Undefined, GuardedDivision) {
  EXPECT_EQ(divide2(1.0f, 1e-16f), 0.0f);
  EXPECT_EQ(divide2(1.0f, 0.0f), 0.0f);
  EXPECT_EQ(divide2(3.0f, -2.0f), -1.5f);
  // divide3 gives back the divisor itself, moved out to 1e-15 when it is smaller and keeping its
  // sign; zero counts as positive.
  EXPECT_EQ(divide3(0.0f), 1e-15f);
  EXPECT_EQ(divide3(-1e-20f), -1e-15f);
  EXPECT_EQ(divide3(-3.0f), -3.0f);
}

TEST(Undefined, DivideReportsATinyDivisorOnce) {
  TestRun t;
  // Starting at 7 proves that a good division resets ierr to 0 and does not merely leave it alone.
  int ierr = 7;
  EXPECT_EQ(divide(2.0f, ierr), 2.0f);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(t.take_log(), "");
  EXPECT_EQ(divide(0.0f, ierr), 1e-15f);
  EXPECT_EQ(ierr, 1);
  const std::string log = t.take_log();
  EXPECT_EQ(log.rfind("divide__213W> ", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(divide(-1e-20f, ierr), -1e-15f);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 0);  // a warning does not count
}

TEST(Undefined, SwapTextsKeepTheirLengths) {
  std::string a = "AB", b = "CDE";
  // CDE is cut to two characters in a, and AB is padded with a blank to three in b.
  swap_c(a, b);
  EXPECT_EQ(a, "CD");
  EXPECT_EQ(b, "AB ");
  int i = 1, j = 2;
  swap_i(i, j);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 1);
}

TEST(Angles, WrapIntoOneTurn) {
  struct Case { float x, degrees; };
  const Case cases[] = {{180, 180},   {-180, -180}, {540, 180}, {-540, -180}, {-190, 170},
                        {190, -170},  {725, 5},     {0, 0},     {-999.0f, -999.0f},
                        {9999.0f, -999.0f}, {9999.9f, -999.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(angdeg(c.x), c.degrees) << c.x;

  EXPECT_FLOAT_EQ(angrad(3.0f * HALF_TURN_RADIANS), HALF_TURN_RADIANS);
  EXPECT_NEAR(angrad(-4.0f), -4.0f + TURN_RADIANS, 1e-6);
  EXPECT_NEAR(angrad(7.0f), 7.0f - TURN_RADIANS, 1e-6);
  EXPECT_EQ(angrad(-999.0f), -999.0f);
}

TEST(Angles, WrappedDifferences) {
  struct Case { float a, b, d; };
  // 170 less -170 is 340, which wraps to -20. 359 less -359 is 718 and comes back as 358, one turn
  // less, so callers cannot count on a result within half a turn.
  const Case cases[] = {{170, -170, -20}, {-170, 170, 20}, {359, -359, 358},
                        {10, -999.0f, -999.0f}, {-999.0f, 10, -999.0f}, {90, 45, 45},
                        {720, 10, -10}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(diffdeg(c.a, c.b), c.d) << c.a << " " << c.b;

  EXPECT_NEAR(diffrad(3.0f, -3.0f), 6.0f - TURN_RADIANS, 1e-6);
  EXPECT_EQ(diffrad(1.0f, 9999.0f), -999.0f);
  // With no test for undefined values, -999.0 wraps like any number.
  EXPECT_NE(diffrad2(-999.0f, 0.0f), -999.0f);
  // -999 lies about 0.026 above -159 turns, so the expected value is near 0.026.
  EXPECT_NEAR(diffrad2(-999.0f, 0.0f), std::fmod(-999.0, double(TURN_RADIANS)) + TURN_RADIANS,
              1e-5);
}

TEST(Angles, ConversionsAndUnits) {
  EXPECT_EQ(degrees(-999.0f), -999.0f);
  EXPECT_EQ(radians(9999.0f), -999.0f);
  EXPECT_EQ(degrees2(-999.0f), -999.0f);
  EXPECT_FLOAT_EQ(degrees2(1.0f), 57.29578f);
  EXPECT_FLOAT_EQ(degrees(4.0f), 4.0f * 57.29578f - 360.0f);
  EXPECT_FLOAT_EQ(radians2(180.0f), 180.0f * 0.01745329f);
  EXPECT_FLOAT_EQ(radians(270.0f), 270.0f * 0.01745329f - TURN_RADIANS);
  EXPECT_FLOAT_EQ(joules(1.0f), 4.1868f);
  EXPECT_EQ(joules(9999.0f), -999.0f);
  EXPECT_EQ(diff(5.0f, 2.0f), 3.0f);
  EXPECT_EQ(diff(5.0f, 9999.9f), -999.0f);
}
