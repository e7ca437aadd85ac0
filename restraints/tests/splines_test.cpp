// Conversion of restraints into cubic splines: the tabulated range, the
// grid, the parameter block and the in-place conversion of the last
// restraint.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objective/objfunc.h"
#include "restraints/eval.h"
#include "restraints/restraint_set.h"
#include "restraints/splines.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/test_run.h"

namespace {

class Splines : public testing::Test {
 protected:
  TestRun t;
  restr_common& r() { return t.run().restr; }
  void SetUp() override {
    inialloc(t.run(), 0);
    update_maxcns(t.run(), 0, 50);
  }
  int add(int form, int modality, int feat, std::vector<int> atoms, std::vector<float> p) {
    EXPECT_TRUE(addone(r(), atoms, p, form, modality, feat, 1));
    return r().ncsr;
  }
  int count(const std::string& head) {
    const std::string log = t.log();
    int n = 0;
    for (auto p = log.find(head); p != std::string::npos; p = log.find(head, p + 1)) ++n;
    return n;
  }
  std::vector<float> work = std::vector<float>(400);
  EvalSettings settings;
};

TEST_F(Splines, GridOfAGaussianDistance) {
  const int k = add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, {1, 2}, {3.0f, 0.5f});
  float lo, hi;
  ASSERT_TRUE(rsrrng(r(), k, 4.0f, lo, hi));
  EXPECT_EQ(lo, 1.0f);
  EXPECT_EQ(hi, 5.0f);
  int n = 0;
  ASSERT_TRUE(crspline(r(), k, work, n, lo, hi, settings, 4.0f, 2, 0.5f));
  EXPECT_EQ(n, 10);
  EXPECT_EQ(hi, 5.5f);
  EXPECT_EQ(work[0], 1.0f);
  EXPECT_EQ(work[1], 1.0f);
  EXPECT_EQ(work[2], 5.5f);
  EXPECT_EQ(work[3], 0.5f);
  // The knots hold the restraint's energies; between them the spline
  // interpolates, beyond them it goes on with its end slopes.
  for (int i = 0; i < n; ++i) {
    const float x = 1.0f + 0.5f * i, z = (x - 3.0f) / 0.5f;
    EXPECT_FLOAT_EQ(work[6 + i], RT * z * z / 2.0f);
    EXPECT_FLOAT_EQ(spline_value(work.data(), n, x), work[6 + i]);
  }
  EXPECT_NEAR(spline_value(work.data(), n, 3.25f), RT * 0.25f / 2.0f, 0.02f);
  EXPECT_FLOAT_EQ(spline_value(work.data(), n, 6.5f), work[6 + n - 1] + work[5]);
  EXPECT_EQ(work[4], dsplint(work.data() + 6, work.data() + 6 + n, n, 1.0f, 1.0f, 5.5f, 0.5f, 0.0f, 0.0f));
  // More points asked for: the grid reaches further.
  ASSERT_TRUE(crspline(r(), k, work, n, lo, hi, settings, 4.0f, 20, 0.5f));
  EXPECT_EQ(n, 20);
  EXPECT_EQ(hi, 10.5f);
}

TEST_F(Splines, RangesOfTheForms) {
  struct Case {
    int form, modality, feat;
    std::vector<float> p;
    float k, lo, hi;
  };
  const Case cases[] = {
      {FORM_GAUSSIAN, 0, FEAT_DISTANCE, {1.0f, 0.5f}, 4.0f, 0.0f, 3.0f},  // starts at 0, not -1
      {FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, {0.5f, 0.5f, 3.0f, 1.0f, 0.5f, 0.2f}, 2.0f, 0.6f, 4.0f},
      {FORM_LOWER_BOUND, 0, FEAT_ANGLE, {1.0f, 0.1f}, 4.0f, -3.1415927f, 3.1415927f},
      {FORM_COSINE, 3, FEAT_DIHEDRAL, {0.0f, 1.0f}, 4.0f, -3.1415927f, 3.1415927f},
      {FORM_CUBIC_SPLINE, 2, FEAT_DISTANCE, {1, 2.5f, 3.5f, 1, 0, 0, 1, 2, 0, 0}, 4.0f, 2.5f, 3.5f},
  };
  for (const Case& c : cases) {
    const int k = add(c.form, c.modality, c.feat, {1, 2, 3, 4}, c.p);
    float lo = 0, hi = 0;
    ASSERT_TRUE(rsrrng(r(), k, c.k, lo, hi)) << c.form;
    EXPECT_FLOAT_EQ(lo, c.lo) << c.form;
    EXPECT_FLOAT_EQ(hi, c.hi) << c.form;
  }
  // An angle from -pi in steps of 0.1: 64 points.
  int n = 0;
  float lo, hi;
  ASSERT_TRUE(crspline(r(), 4, work, n, lo, hi, settings, 4.0f, 2, 0.1f));
  EXPECT_EQ(n, 64);
}

TEST_F(Splines, DihedralSplineIsContinuousWhereTheAngleWraps) {
  // Two peaks, one near +pi: the energy at -pi and at +pi is one value and
  // so is the force.
  const std::vector<float> p{0.6f, 0.4f, 3.0f, -1.2f, 0.3f, 0.4f};
  const int k = add(FORM_MULTI_GAUSSIAN, 2, FEAT_DIHEDRAL, {1, 2, 3, 4}, p);
  int n = 0;
  float lo, hi;
  ASSERT_TRUE(crspline(r(), k, work, n, lo, hi, settings, 4.0f, 2, 0.5f));
  EXPECT_EQ(n, 14);  // 13 steps of 2 pi / 13, the nearest to 0.5
  EXPECT_FLOAT_EQ(lo, -3.1415927f);
  EXPECT_NEAR(hi, 3.1415927f, 1e-6);
  EXPECT_NEAR(work[3], 0.48332f, 1e-5);
  EXPECT_EQ(work[6], work[6 + n - 1]);
  EXPECT_NEAR(work[4], work[5], 1e-3);
  EXPECT_NEAR(spline_value(work.data(), n, lo), spline_value(work.data(), n, hi), 1e-4);
  // Near the wrap the spline is the restraint's energy, as elsewhere.
  for (float x : {-3.1f, -3.0f, 2.9f, 3.1f}) {
    const float values[2] = {x, 0.0f};
    const float e = featpdf(1.0f, values, FORM_MULTI_GAUSSIAN, 2, FEAT_DIHEDRAL, p.data(), 6, settings);
    EXPECT_NEAR(spline_value(work.data(), n, x), e, 0.05f * std::max(1.0f, std::abs(e))) << x;
  }
}

TEST_F(Splines, RestraintsWithoutARangeOrRoom) {
  t.top().i(topvar::STOP_ON_ERROR) = 5;
  const int bound = add(FORM_LOWER_BOUND, 0, FEAT_DISTANCE, {1, 2}, {3.0f, 0.5f});
  float lo, hi;
  int n;
  EXPECT_FALSE(rsrrng(r(), bound, 4.0f, lo, hi));
  EXPECT_EQ(count("rsrrng__202E>"), 1);
  const int odd = add(42, 0, FEAT_DISTANCE, {1, 2}, {3.0f, 0.5f});
  EXPECT_FALSE(crspline(r(), odd, work, n, lo, hi, settings, 4.0f, 2, 0.5f));
  EXPECT_EQ(count("rsrrng__235E>"), 1);
  // 198 points do not fit 400 values.
  const int wide = add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, {1, 2}, {50.0f, 1.0f});
  EXPECT_FALSE(crspline(r(), wide, work, n, lo, hi, settings, 4.0f, 198, 0.1f));
  EXPECT_EQ(count("crsplin_459E>"), 1);
  EXPECT_FALSE(crspline(r(), wide, work, n, lo, hi, settings, 4.0f, 2, 0.0f));
}

TEST_F(Splines, LastRestraintConvertedInPlace) {
  add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, {1, 2}, {3.0f, 0.5f});
  const int k = add(FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, {3, 4}, {0.5f, 0.5f, 3.0f, 4.0f, 0.5f, 0.5f});
  const float before[2] = {3.2f, 0.0f};
  const float e = featpdf(1.0f, before, FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, &r().pcsr(r().ipcsr(k)), 6, settings);
  ASSERT_TRUE(splinelast(r(), k, r().pcsr.extent(1), settings, 4.0f, 5, 400, 0.1f));
  EXPECT_EQ(r().itcsr(1, k), FORM_CUBIC_SPLINE);
  const int n = r().itcsr(2, k);
  EXPECT_EQ(n, 51);  // 1.0 .. 6.0 by 0.1 (5 / 0.1f + 2 truncated)
  EXPECT_EQ(r().itcsr(6, k), 2 * n + 6);
  EXPECT_EQ(r().nprmcns, 2 + 2 * n + 6);
  EXPECT_EQ(r().ipcsr(k), 3);
  EXPECT_EQ(r().pcsr(1), 3.0f);  // the other restraint's parameters are untouched
  EXPECT_NEAR(spline_value(&r().pcsr(3), n, 3.2f), e, 1e-3);
  // Not the owner of the last parameters: nothing is rewritten.
  t.top().i(topvar::STOP_ON_ERROR) = 5;
  EXPECT_FALSE(splinelast(r(), 1, r().pcsr.extent(1), settings, 4.0f, 5, 400, 0.1f));
  EXPECT_EQ(r().itcsr(1, 1), FORM_GAUSSIAN);
  // No room for the new parameters: message 223 and the restraint unchanged.
  const int last = add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, {1, 2}, {3.0f, 0.5f});
  EXPECT_FALSE(splinelast(r(), last, r().nprmcns + 5, settings, 4.0f, 5, 400, 0.1f));
  EXPECT_EQ(count("splinel_223E>"), 1);
  EXPECT_EQ(r().itcsr(1, last), FORM_GAUSSIAN);
}

}  // namespace
