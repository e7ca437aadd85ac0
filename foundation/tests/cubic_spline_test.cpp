// The natural cubic spline: interpolation through the knots, the straight
// ends, the slopes at and beyond the ends, and the zero end curvature.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/cubic_spline.h"

TEST(CubicSpline, SplineInterpolationAndSlopes) {
  // Knots at 1, 2, 3 with energies 4, 1, 3; slopes at the ends 2 and 5.
  std::vector<float> v{4.0f, 1.0f, 3.0f}, v2(3);
  mkspline(1.0f, v, 3, v2);
  const float* V = v.data();
  const float* W = v2.data();
  for (int i = 0; i < 3; ++i)
    EXPECT_FLOAT_EQ(splint(V, W, 3, 1.0f + i, 1.0f, 3.0f, 1.0f, -2.0f, 5.0f), v[i]);
  // Below min: the line through V(1) with the slope at min; beyond max by 1:
  // V(n) + slope at max.
  EXPECT_FLOAT_EQ(splint(V, W, 3, 0.5f, 1.0f, 3.0f, 1.0f, -2.0f, 5.0f), 4.0f + 1.0f);
  EXPECT_FLOAT_EQ(splint(V, W, 3, 4.0f, 1.0f, 3.0f, 1.0f, -2.0f, 5.0f), 3.0f + 5.0f);
  // At min the slope is the spline's own, just below it the stored one.
  const float own = dsplint(V, W, 3, 1.0f, 1.0f, 3.0f, 1.0f, -2.0f, 5.0f);
  EXPECT_NE(own, -2.0f);
  EXPECT_FLOAT_EQ(own, (1.0f - 4.0f) - (3.0f - 1.0f) / 6.0f * W[0] + (0.0f - 1.0f) / 6.0f * W[1]);
  EXPECT_EQ(dsplint(V, W, 3, 0.999f, 1.0f, 3.0f, 1.0f, -2.0f, 5.0f), -2.0f);
  // A max beyond the last knot: the last interval is extended (b > 1).
  const float beyond = splint(V, W, 3, 3.5f, 1.0f, 4.0f, 1.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(beyond, -0.5f * V[1] + 1.5f * V[2] +
                              ((-0.125f + 0.5f) * W[1] + (3.375f - 1.5f) * W[2]) / 6.0f);
}

TEST(CubicSpline, NaturalSplineHasContinuousSlopesAndZeroEndCurvature) {
  std::vector<float> v, v2(9);
  for (int i = 0; i < 9; ++i) v.push_back(std::sin(0.7f * i) + 0.1f * i * i);
  mkspline(0.5f, v, 9, v2);
  EXPECT_EQ(v2[0], 0.0f);
  EXPECT_EQ(v2[8], 0.0f);
  // The slope from the left and from the right of every inner knot agree.
  for (int k = 1; k < 8; ++k) {
    const float left = (v[k] - v[k - 1]) / 0.5f + 0.5f / 6.0f * (v2[k - 1] + 2.0f * v2[k]);
    const float right = (v[k + 1] - v[k]) / 0.5f - 0.5f / 6.0f * (2.0f * v2[k] + v2[k + 1]);
    EXPECT_NEAR(left, right, 1e-4) << "knot " << k;
  }
  std::vector<float> two{1.0f, 2.0f}, zero(2, 7.0f);
  mkspline(0.5f, two, 2, zero);
  EXPECT_EQ(zero[0], 0.0f);
  EXPECT_EQ(zero[1], 0.0f);
}

TEST(CubicSpline, PeriodicSplineJoinsItsEnds) {
  // A function of an angle, 12 steps over one period; the last knot repeats
  // the first.
  const double pi = 3.14159265358979;
  const auto f = [](double x) { return std::sin(x) + 0.3 * std::cos(2.0 * x) + 0.5; };
  const int n = 13;
  const float h = static_cast<float>(2.0 * pi / 12), lo = static_cast<float>(-pi), hi = lo + 12 * h;
  std::vector<float> v(n), v2(n), natural(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<float>(f(-pi + i * 2.0 * pi / 12));
  v[n - 1] = v[0];
  mkspline_periodic(h, v, n, v2);
  mkspline(h, v, n, natural);
  EXPECT_EQ(v2[n - 1], v2[0]);
  // Slope and value agree across the wrap; the natural spline's slopes do not.
  const float* V = v.data();
  const auto slope = [&](const float* w, float x) { return dsplint(V, w, n, x, lo, hi, h, 0.0f, 0.0f); };
  EXPECT_NEAR(slope(v2.data(), lo), slope(v2.data(), hi), 1e-4);
  EXPECT_GT(std::abs(slope(natural.data(), lo) - slope(natural.data(), hi)), 0.05);
  EXPECT_NEAR(slope(v2.data(), lo), std::cos(-pi) - 0.6 * std::sin(-2.0 * pi), 0.01);
  // Every knot, the wrap included, has one slope from either side.
  for (int k = 0; k < n - 1; ++k) {
    const int before = k == 0 ? n - 2 : k - 1;
    const float left = (v[before + 1] - v[before]) / h + h / 6.0f * (v2[before] + 2.0f * v2[before + 1]);
    const float right = (v[k + 1] - v[k]) / h - h / 6.0f * (2.0f * v2[k] + v2[k + 1]);
    EXPECT_NEAR(left, right, 1e-4) << "knot " << k;
  }
  // Between the knots it follows the function closely.
  for (double x = -pi; x < pi; x += 0.05)
    EXPECT_NEAR(splint(V, v2.data(), n, static_cast<float>(x), lo, hi, h, 0.0f, 0.0f), f(x), 0.01) << x;
  // Too few knots for a period: the natural spline.
  std::vector<float> three{1.0f, 2.0f, 1.0f}, w(3, 7.0f);
  mkspline_periodic(1.0f, three, 3, w);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[2], 0.0f);
}
