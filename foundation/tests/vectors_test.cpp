/*
 * Checks the averaging, centring, vector and deviation routines on small sets of points whose
 * results can be worked out by hand. Points come either as three parallel coordinate arrays or as
 * one array of x, y, z triples, and point lists count from 1. A count of zero or a cutoff that
 * lets nothing through must give 0, while too few points for a distance comparison give -1 with a
 * warning or end the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/angles.h"
#include "foundation/run_end.h"
#include "foundation/vectors.h"
#include "state/test_run.h"

namespace {

// Four points of a small irregular tetrahedron, and the same moved rigidly
// (rotated 90 degrees about z, then shifted), all exact in single precision.
struct Sets {
  std::vector<float> x1{0, 1.5f, 0.5f, -0.5f}, y1{0, 0.5f, 2.0f, 1.0f}, z1{0, -0.5f, 0, 1.5f};
  std::vector<float> x2, y2, z2;
  // Point 2, (1.5, 0.5, -0.5), becomes (2.5, 0.5, 0). The distance test with a cut of 0 relies on
  // these steps adding no rounding.
  Sets() {
    for (std::size_t i = 0; i < x1.size(); ++i) {
      x2.push_back(-y1[i] + 3.0f);
      y2.push_back(x1[i] - 1.0f);
      z2.push_back(z1[i] + 0.5f);
    }
  }
};

}  // namespace

TEST(Vectors, MeansAndCentres) {
  const std::vector<float> v{1, 2, 3, 6};
  EXPECT_FLOAT_EQ(aver1(v, 4), 3.0f);
  EXPECT_EQ(aver1(v, 0), 0.0f);
  EXPECT_EQ(aver1(v, -2), 0.0f);

  std::vector<float> x{1, 3}, y{2, 2}, z{-1, 5};
  // The old mean is returned and subtracted in place: x has mean 2, so 1 and 3 become -1 and 1.
  const Vec3 c = centr3(x, y, z, 2);
  EXPECT_EQ(c, (Vec3{2, 2, 2}));
  EXPECT_EQ(x, (std::vector<float>{-1, 1}));
  EXPECT_EQ(z, (std::vector<float>{-3, 3}));

  std::vector<float> unchanged{4, 5};
  EXPECT_EQ(centr1(unchanged, 0), 0.0f);
  EXPECT_EQ(unchanged, (std::vector<float>{4, 5}));

  std::vector<float> triples{1, 2, 3, 3, 4, 5};
  EXPECT_EQ(centr2(triples, 2), (Vec3{2, 3, 4}));
  EXPECT_EQ(triples, (std::vector<float>{-1, -1, -1, 1, 1, 1}));

  const std::vector<float> px{1, 2, 3, 4}, py{0, 0, 0, 8}, pz{5, 5, 5, 5};
  // Entries 4 and 2 name the fourth and second points, giving the means (4 + 2) / 2 = 3 and (8 +
  // 0) / 2 = 4.
  const std::vector<int> list{4, 2};
  EXPECT_EQ(aver4(px, py, pz, list, 2), (Vec3{3, 4, 5}));
  std::vector<float> cx(4), cy(4), cz(4);
  EXPECT_EQ(centr4(px, py, pz, cx, cy, cz, 4), (Vec3{2.5f, 2, 5}));
  EXPECT_EQ(cy, (std::vector<float>{-2, -2, -2, 6}));
  EXPECT_EQ(px[0], 1.0f);
}

TEST(Vectors, ProductsLengthsAndAngles) {
  EXPECT_EQ(vectr1(1, 0, 0, 0, 1, 0), (Vec3{0, 0, 1}));
  EXPECT_EQ(vectr2(Vec3{0, 1, 0}, Vec3{1, 0, 0}), (Vec3{0, 0, -1}));
  EXPECT_FLOAT_EQ(angle2(Vec3{1, 0, 0}, Vec3{0, 1, 0}), 1.5707964f);
  EXPECT_FLOAT_EQ(angle2(Vec3{1, 1, 1}, Vec3{2, 2, 2}), 0.0f);  // no NaN from rounding
  EXPECT_EQ(angle2(Vec3{0, 0, 0}, Vec3{1, 0, 0}), -999.0f);
  EXPECT_FLOAT_EQ(vsize2(Vec3{3, 4, 12}), 13.0f);
  EXPECT_FLOAT_EQ(scalr2(Vec3{1, 2, 3}, Vec3{4, -5, 6}), 12.0f);
  EXPECT_FLOAT_EQ(dist1(1, 1, 1, 4, 5, 1), 5.0f);
  EXPECT_FLOAT_EQ(dist2sq(Vec3{1, 1, 1}, Vec3{4, 5, 1}), 25.0f);

  float x = 3, y = 4, z = 0;
  norml1(x, y, z);
  EXPECT_FLOAT_EQ(x, 0.6f);
  EXPECT_FLOAT_EQ(y, 0.8f);
  EXPECT_EQ(z, 0.0f);
  float a = 0, b = 0, c = 1e-9f;
  try {
    // The length 1e-9 is under the limit, and the run must end before the components are scaled,
    // which the check of c after the catch confirms.
    norml1(a, b, c);
    FAIL() << "a vector shorter than 1e-8 must stop the run";
  } catch (const RunEnded& e) {
    EXPECT_TRUE(e.orderly);  // the log is finished and the files closed
    EXPECT_EQ(e.status, 1);  // a failure
  }
  EXPECT_EQ(c, 1e-9f);
}

TEST(Vectors, RmsDeviations) {
  const std::vector<float> a{1, 2, 3}, b{1, 2, 6};
  EXPECT_FLOAT_EQ(rmsq1(a, b, 3), std::sqrt(3.0f));
  EXPECT_EQ(rmsq1(a, b, 0), 0.0f);

  // Point 1 is 5 apart, point 2 exactly 2 apart, point 3 identical.
  const std::vector<float> x1{0, 0, 7}, y1{0, 0, 7}, z1{0, 0, 7};
  const std::vector<float> x2{3, 2, 7}, y2{4, 0, 7}, z2{0, 0, 7};
  // The squared distances are 25, 4 and 0, so the mean is 29/3; rmsq6 gives the largest distance,
  // 5, instead of a mean.
  EXPECT_FLOAT_EQ(rmsq3(x1, y1, z1, x2, y2, z2, 3), std::sqrt(29.0f / 3));
  EXPECT_FLOAT_EQ(rmsq6(x1, y1, z1, x2, y2, z2, 3), 5.0f);
  EXPECT_EQ(rmsq6(x1, y1, z1, x1, y1, z1, 3), 0.0f);
  int count = -1;
  EXPECT_FLOAT_EQ(rmsq4(x1, y1, z1, x2, y2, z2, 3, 2.0f, count), std::sqrt(2.0f));
  EXPECT_EQ(count, 2);  // the pair at exactly the cutoff counts
  EXPECT_EQ(rmsq4(x1, y1, z1, x2, y2, z2, 2, 1.0f, count), 0.0f);
  EXPECT_EQ(count, 0);
  const std::vector<int> list{1};
  EXPECT_FLOAT_EQ(rmsq7(x1, y1, z1, x2, y2, z2, list, 1, 10.0f, count), 5.0f);
  EXPECT_EQ(count, 1);

  const std::vector<float> t1{0, 0, 0, 7, 7, 7}, t2{3, 4, 0, 7, 7, 7};
  EXPECT_FLOAT_EQ(rmsq2(t1, t2, 2), std::sqrt(12.5f));

  const std::vector<float> one{3}, three{1, 2, 3};
  EXPECT_EQ(rmsq5(one, 1), 0.0f);
  // The values 1, 2, 3 have mean 2 and squared deviations 1, 0, 1; errvec divides the same root
  // once more by the square root of the count.
  EXPECT_FLOAT_EQ(rmsq5(three, 3), std::sqrt(2.0f / 3));
  EXPECT_FLOAT_EQ(errvec(three, 3), std::sqrt(2.0f / 3) / std::sqrt(3.0f));
}

TEST(Vectors, DistanceRmsOfRigidCopyIsZero) {
  Sets s;
  EXPECT_NEAR(drmsq1(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, 4), 0.0f, 1e-6);
  std::vector<float> a, b;
  for (std::size_t i = 0; i < 4; ++i) {
    a.insert(a.end(), {s.x1[i], s.y1[i], s.z1[i]});
    b.insert(b.end(), {s.x2[i], s.y2[i], s.z2[i]});
  }
  EXPECT_NEAR(drmsq2(a, b, 4), 0.0f, 1e-6);

  // Stretch point 4 away from the others: three of six pair distances change.
  s.z2[3] += 1.0f;
  const float d = drmsq1(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, 4);
  EXPECT_GT(d, 0.1f);
  std::int64_t count = 0;
  const float within = drmsq3(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, 4, 0.0f, count);
  EXPECT_EQ(count, 3);  // cut 0 counts only the unchanged pairs
  EXPECT_NEAR(within, 0.0f, 1e-6);
  drmsq3(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, 4, 100.0f, count);
  EXPECT_EQ(count, 6);
}

TEST(Vectors, DistanceRmsNeedsTwoPoints) {
  TestRun t;
  const std::vector<float> p{1};
  EXPECT_EQ(drmsq1(p, p, p, p, p, p, 1), -1.0f);
  // The preset 42 shows that count is left untouched when there are too few points, so a caller
  // must test for -1 before using it.
  std::int64_t count = 42;
  EXPECT_EQ(drmsq3(p, p, p, p, p, p, 1, 1.0f, count), -1.0f);
  EXPECT_EQ(t.take_log(), "drmsq1__W> n<2\ndrmsq3__W> n<2\n");
  EXPECT_EQ(count, 42);
  EXPECT_THROW(drmsq2(p, p, 1), RunEnded);
}

TEST(Vectors, RmsOfValueVectorsSkipsUndefinedAndUnselected) {
  const std::vector<float> a{10, 20, -999.0f, 40, 170};
  const std::vector<float> b{12, 9999.0f, 30, 43, -170};
  const std::vector<int> l1{1, 2, 3, 0, 4, 5}, l2{1, 2, 3, 4, -1, 5};
  int count = 0;
  // Counted: (1,1) d=2 and (5,5) d=20; (4,-1) and (0,4) are not selected.
  const float r = rms2vec(a, b, l1, l2, 6, count, diffdeg, 25.0f);
  // Pairs 2 and 3 drop out because one side holds an undefined marker. 170 and -170 differ by 340,
  // which diffdeg wraps to -20, within the cutoff of 25.
  EXPECT_EQ(count, 2);
  EXPECT_FLOAT_EQ(r, std::sqrt((4.0f + 400.0f) / 2));
  rms2vec(a, b, l1, l2, 6, count, diffdeg, 2.0f);
  EXPECT_EQ(count, 1);  // a value exactly at the cutoff counts

  // Without lists the entries are paired by position: pairs 1 and 4 differ by 2 and 3, giving (4 +
  // 9) / 2.
  EXPECT_FLOAT_EQ(rms3vec(a, b, 4, count, 5.0f), std::sqrt(13.0f / 2));
  EXPECT_EQ(count, 2);
  // The entries of a single vector are taken as the deviations themselves: 10 and 20 pass the
  // cutoff, giving (100 + 400) / 2.
  EXPECT_FLOAT_EQ(rms4vec(a, 5, count, 20.0f), std::sqrt(500.0f / 2));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(rms4vec(a, 5, count, 1.0f), 0.0f);
  EXPECT_EQ(count, 0);
  const std::vector<float> c{1, 2}, d{3, 2};
  EXPECT_FLOAT_EQ(rmsvec(c, d, 2, diff), std::sqrt(2.0f));
  EXPECT_EQ(rmsvec(c, d, 0, diff), 0.0f);
}
