// Violation measures per form and the violation test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objective/violations.h"
#include "state/test_run.h"

namespace {

// Atoms on the x axis at 0 and d, and a dihedral of four atoms at phi.
struct Geometry {
  std::vector<float> x, y, z, acc;
  std::vector<int> ngh;
  Coords view() const {
    return {x.data(), y.data(), z.data(), acc.data(), ngh.data(), static_cast<int>(x.size())};
  }
};
Geometry pair_at(float d) { return {{0, d}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}; }
Geometry dihedral_at(float phi) {
  return {{1, 0, 0, std::cos(phi)}, {0, 0, 1, 1}, {0, 0, 0, -std::sin(phi)}, {0, 0, 0, 0},
          {0, 0, 0, 0}};
}
// A dihedral pair: atoms 1-4 at phi, atoms 5-8 (the same chain placed again)
// at psi.
Geometry pair_of_dihedrals(float phi, float psi) {
  Geometry a = dihedral_at(phi), b = dihedral_at(psi);
  a.x.insert(a.x.end(), b.x.begin(), b.x.end());
  a.y.insert(a.y.end(), b.y.begin(), b.y.end());
  a.z.insert(a.z.end(), b.z.begin(), b.z.end());
  a.acc.resize(8), a.ngh.resize(8);
  return a;
}

const int kPair[2] = {1, 2};
const int kQuad[8] = {1, 2, 3, 4, 5, 6, 7, 8};

RestraintView view(int form, int n, int feat, const std::vector<float>& p) {
  return {form, n, feat, feat == FEAT_DISTANCE ? kPair : kQuad,
          feat == FEAT_DISTANCE ? 2 : (feat == FEAT_DIHEDRAL_PAIR ? 8 : 4), p.data(),
          static_cast<int>(p.size())};
}

TEST(Violations, Bounds) {
  TestRun t;
  const EvalSettings s;
  const std::vector<float> p{3.0f, 0.5f};
  const Geometry inside = pair_at(3.5f), below = pair_at(2.0f);
  const RestraintView lower = view(FORM_LOWER_BOUND, 0, FEAT_DISTANCE, p);
  EXPECT_EQ(vmin(lower, inside.view(), s), 0.0f);
  EXPECT_EQ(rvmin(lower, inside.view(), s), 0.0f);
  EXPECT_EQ(rvheavy(lower, inside.view(), s), 0.0f);
  EXPECT_EQ(rsrmin(lower, below.view(), s), 3.0f);
  EXPECT_FLOAT_EQ(vheavy(lower, below.view(), s), -1.0f);
  EXPECT_FLOAT_EQ(rvheavy(lower, below.view(), s), -2.0f);
  EXPECT_TRUE(violrsr(1.9f, lower, below.view(), s));
  EXPECT_FALSE(violrsr(2.0f, lower, below.view(), s));
  const RestraintView upper = view(FORM_UPPER_BOUND, 0, FEAT_DISTANCE, p);
  EXPECT_EQ(vmin(upper, below.view(), s), 0.0f);
  EXPECT_FLOAT_EQ(rvmin(upper, inside.view(), s), 1.0f);
}

TEST(Violations, ModesOfMultiGaussians) {
  TestRun t;
  const EvalSettings s;
  // Equal weights: the first is the heaviest; exactly between two means: the
  // first is the nearest.
  const std::vector<float> p{0.5f, 0.5f, 2.0f, 4.0f, 0.5f, 0.25f};
  const RestraintView r = view(FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, p);
  const Geometry mid = pair_at(3.0f), near2 = pair_at(3.75f);
  EXPECT_EQ(rsrheavy(r, near2.view(), s), 2.0f);
  EXPECT_EQ(rsrmin(r, mid.view(), s), 2.0f);
  EXPECT_EQ(rsrmin(r, near2.view(), s), 4.0f);
  EXPECT_FLOAT_EQ(rvmin(r, near2.view(), s), -1.0f);
  EXPECT_FLOAT_EQ(rvheavy(r, near2.view(), s), 3.5f);
  EXPECT_FLOAT_EQ(rvmin4i(r, near2.view(), 1), 3.5f);
}

TEST(Violations, LennardJonesCosineAndBinormal) {
  TestRun t;
  const EvalSettings s;
  const Geometry g = pair_at(3.0f);
  const std::vector<float> lj{3.0f, 3.0f};
  EXPECT_FLOAT_EQ(rsrmin(view(FORM_LENNARD_JONES, 0, FEAT_DISTANCE, lj), g.view(), s), 3.367386f);
  EXPECT_EQ(rvheavy(view(FORM_LENNARD_JONES, 0, FEAT_DISTANCE, lj), g.view(), s), 0.0f);
  const std::vector<float> no_b{3.0f, 0.0f};
  EXPECT_EQ(rsrmin(view(FORM_LENNARD_JONES, 0, FEAT_DISTANCE, no_b), g.view(), s), 0.0f);

  const Geometry d = dihedral_at(2.0f);
  const std::vector<float> cs{1.0f, 2.0f};
  const RestraintView cosine = view(FORM_COSINE, 2, FEAT_DIHEDRAL, cs);
  EXPECT_NEAR(rsrmin(cosine, d.view(), s), 2.1415927f, 1e-6);
  EXPECT_NEAR(vmin(cosine, d.view(), s), -0.1415927f, 1e-5);

  const Geometry at_means = pair_of_dihedrals(0.5f, -0.7f);
  const std::vector<float> bn{0.3f, 0.7f, 2.0f, 2.0f, 0.5f, -0.7f, 0.4f, 0.4f, 0.3f, 0.3f, 0.0f, 0.2f};
  const RestraintView b = view(FORM_MULTI_BINORMAL, 2, FEAT_DIHEDRAL_PAIR, bn);
  EXPECT_NEAR(vmin(b, at_means.view(), s), 0.0f, 1e-5);
  EXPECT_NEAR(rvmin(b, at_means.view(), s), 0.0f, 1e-4);
  EXPECT_FLOAT_EQ(rsrmin(b, at_means.view(), s), 0.5f);
  EXPECT_FLOAT_EQ(rsrmin92(b, at_means.view()), -0.7f);
  EXPECT_FLOAT_EQ(rsrheavy(b, at_means.view(), s), 0.5f);
  EXPECT_FLOAT_EQ(rsrheavy92(b, at_means.view()), -0.7f);
  EXPECT_GT(rvmin(b, pair_of_dihedrals(0.9f, -0.2f).view(), s), 1.0f);
}

TEST(Violations, MinimumOfASpline) {
  TestRun t;
  const EvalSettings s;
  // Energies falling towards max: the minimum is on the last knot (refined
  // within one spacing), and the flat side gives the width w.
  std::vector<float> p{1.0f, 1.0f, 3.0f, 0.5f, -1.0f, -1.0f, 2.0f, 1.5f, 1.0f, 0.5f, 0.0f};
  p.resize(6 + 10, 0.0f);
  const RestraintView r = view(FORM_CUBIC_SPLINE, 5, FEAT_DISTANCE, p);
  const SplineMinimum m = rsr10(r, s);
  // The scan stops on the last knot (3.0); the refinement's last point,
  // 19/21 of a spacing beyond it, is lower still.
  EXPECT_NEAR(m.position, 3.0f + 0.5f * 19.0f / 21.0f, 1e-5);
  EXPECT_LT(m.energy, 0.0f);  // beyond max the line goes on falling
  EXPECT_EQ(rsrmin(r, pair_at(2.0f).view(), s), m.position);
  EXPECT_FLOAT_EQ(vmin(r, pair_at(2.0f).view(), s), 2.0f - m.position);
}

TEST(Violations, FormOutOfRange) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 5;
  const std::vector<float> p{1.0f, 1.0f};
  EXPECT_EQ(vheavy(view(11, 0, FEAT_DISTANCE, p), pair_at(1.0f).view(), EvalSettings{}), 0.0f);
  EXPECT_NE(t.log().find("vheavy__235E>"), std::string::npos);
}

}  // namespace
