// Rigid motions and randomisation of the model's coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "coordinates/rigid_motions.h"
#include "foundation/random.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/test_run.h"

namespace {

using Vec = std::array<float, 3>;

struct Points {
  std::vector<float> x, y, z;
  explicit Points(std::initializer_list<Vec> p) {
    for (const Vec& v : p) x.push_back(v[0]), y.push_back(v[1]), z.push_back(v[2]);
  }
  // Passes the point count and the three arrays on to rotate_model, which changes them in place,
  // so expect sees the moved points.
  void rotate(const Vec& t, const std::array<float, 9>& r, const Vec& axis, float angle) {
    rotate_model(x, y, z, static_cast<int>(x.size()), t, r, axis, angle);
  }
  void expect(int k, const Vec& v) const {
    EXPECT_NEAR(x[k], v[0], 1e-5) << k;
    EXPECT_NEAR(y[k], v[1], 1e-5) << k;
    EXPECT_NEAR(z[k], v[2], 1e-5) << k;
  }
};

constexpr std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(RotateModel, EachStepInItsOrder) {
  struct Case {
    const char* what;
    Vec t;
    std::array<float, 9> r;
    Vec axis;
    float angle;
    Vec to;
  };
  // Each case moves (1, 0, 0). In "translation first", adding (1, 0, 0) gives (2, 0, 0) and the
  // turn of 90 degrees about z gives (0, 2, 0); the opposite order would end at (1, 1, 0). In the
  // column case, a matrix read by rows would give (0, -1, 0) instead of (0, 1, 0).
  const Case cases[] = {
      {"nothing", {0, 0, 0}, kIdentity, {0, 0, 1}, 0.0f, {1, 0, 0}},
      {"the first three values are the first column", {0, 0, 0}, {0, 1, 0, -1, 0, 0, 0, 0, 1},
       {1, 0, 0}, 0.0f, {0, 1, 0}},
      {"the axis length does not matter", {0, 0, 0}, kIdentity, {0, 0, 2}, 90.0f, {0, 1, 0}},
      {"the angle is wrapped", {0, 0, 0}, kIdentity, {0, 0, 1}, 450.0f, {0, 1, 0}},
      {"translation first", {1, 0, 0}, kIdentity, {0, 0, 1}, 90.0f, {0, 2, 0}},
      {"a zero axis with angle 0 changes nothing", {0, 0, 0}, kIdentity, {0, 0, 0}, 0.0f, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only x of the second point holds the undefined value. Its y and z of 5 must stay as well, so
    // the marker in x alone keeps the whole point out of the motion.
    Points p{{1, 0, 0}, {-999.0f, 5, 5}};
    p.rotate(c.t, c.r, c.axis, c.angle);
    p.expect(0, c.to);
    p.expect(1, {-999.0f, 5, 5});  // no coordinates: not moved
  }
}

class Randomize : public testing::Test {
 protected:
  void SetUp() override {
    ::Run& r = t.run();
    t.top().i(topvar::STOP_ON_ERROR) = 99;
    t.top().i(topvar::TOPOLOGY_MODEL) = 3;
    inialloc(r, 0);
    update_maxres_maxatm(r, 0, 10, 10, 1.0f);
    model_common& m = r.model;
    m.nres = 2;
    m.natm = 4;
    m.resnam(1) = "ALA";
    m.resnam(2) = "HSP";
    // Atom a sits at (10a, 10a, 10a), so a later displacement is read as the difference from 10 *
    // a. Atoms 1 and 2 belong to ALA, 3 and 4 to HSP.
    for (int a = 1; a <= 4; ++a) {
      m.iresatm(a) = a <= 2 ? 1 : 2;
      m.x(a) = m.y(a) = m.z(a) = 10.0f * a;
      m.indats(a, 1) = a;
    }
    // Element 0 is the count that goes with column 1 of indats: the selection holds all four
    // atoms.
    m.natsel[0] = 4;
  }
  void run(float d) {
    // The call changes the seed: a run that draws numbers turns -5 into 1. A test that wants the
    // same numbers again has to set it back first.
    randomize_xyz(t.run().model, d, t.run().ranlib, seed);
  }
  TestRun t;
  int seed = -5;
};

TEST_F(Randomize, DisplacementIsSmallerInRingResidues) {
  run(2.0f);
  const model_common& m = t.run().model;
  float ala = 0.0f, ring = 0.0f;
  for (int a = 1; a <= 4; ++a)
    for (float v : {m.x(a), m.y(a), m.z(a)}) {
      // The largest change of a single coordinate is kept for each residue, over two atoms with
      // three coordinates each.
      const float d = std::fabs(v - 10.0f * a);
      (a <= 2 ? ala : ring) = std::max(a <= 2 ? ala : ring, d);
    }
  EXPECT_LT(ala, 2.0f);
  EXPECT_GT(ala, 0.5f);  // six draws, almost surely one beyond 0.5
  EXPECT_LT(ring, 0.5f);
  EXPECT_EQ(seed, 1);
  const std::string log = t.log();
  EXPECT_NE(log.find("_498_"), std::string::npos);
  EXPECT_NE(log.find("_496_"), std::string::npos);
}

TEST_F(Randomize, PlacementAroundTheOriginAndTheSameSeedAgain) {
  // With a negative deviation the old positions no longer count. The atoms start at 10 to 40 and
  // all end within 10 of the origin on each axis.
  run(-10.0f);
  model_common& m = t.run().model;
  std::vector<float> first;
  for (int a = 1; a <= 4; ++a)
    for (float v : {m.x(a), m.y(a), m.z(a)}) {
      EXPECT_LT(std::fabs(v), 10.0f);
      first.push_back(v);
    }
  seed = -5;
  run(-10.0f);
  std::vector<float> second;
  for (int a = 1; a <= 4; ++a)
    for (float v : {m.x(a), m.y(a), m.z(a)}) second.push_back(v);
  // The comparison is exact, without a tolerance, because equal seeds must give the same sequence
  // of numbers.
  EXPECT_EQ(first, second);
}

TEST_F(Randomize, ZeroDeviationAndUndefinedAtomsMoveNothing) {
  model_common& m = t.run().model;
  run(0.0f);
  EXPECT_EQ(m.x(1), 10.0f);
  // An unchanged seed shows that a deviation of 0 returns before any number is drawn.
  EXPECT_EQ(seed, -5);
  EXPECT_NE(t.log().find("randomi_499W>"), std::string::npos);
  m.x(2) = -999.0f;
  run(1.0f);
  EXPECT_EQ(m.x(2), -999.0f);
  EXPECT_NE(m.x(1), 10.0f);
}

// Uses the same four atoms on the diagonal, so the line's direction and centre are known
// beforehand.
class Orient : public Randomize {};

TEST_F(Orient, PrincipalAxesOntoTheCoordinateAxes) {
  // A line along the diagonal, and an atom without coordinates.
  model_common& m = t.run().model;
  // Takes atom 4 out of the centre: the mean of 10, 20 and 30 is 20, with 40 it would be 25.
  m.x(4) = -999.0f;
  orient_model(m);
  // Centre (20, 20, 20) of the three placed atoms: the line now runs along
  // z (the smallest moment) through the origin.
  for (int a = 1; a <= 3; ++a) {
    EXPECT_NEAR(m.x(a), 0.0f, 1e-3) << a;
    EXPECT_NEAR(m.y(a), 0.0f, 1e-3) << a;
    // The outer atoms lie 10 * sqrt(3) = 17.3205 from the middle one. The absolute value is
    // compared because an axis may point either way along the line.
    EXPECT_NEAR(std::fabs(m.z(a)), a == 2 ? 0.0f : 17.3205f, 1e-3) << a;
  }
  EXPECT_EQ(m.x(4), -999.0f);
  EXPECT_EQ(m.y(4), 40.0f);
  const std::string log = t.log();
  EXPECT_NE(log.find("orient__501_> Centre of the model moved to the origin:      20.0000      "
                     "20.0000      20.0000\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("               Inertia matrix for centered system:"), std::string::npos);
  EXPECT_NE(log.find("               ROTATION_MATRIX (pre-multiply) ="), std::string::npos);
  EXPECT_EQ(log.find("orthog____E>"), std::string::npos);
}

TEST_F(Orient, OrthogReportsAndMendsAMatrixThatIsNoRotation) {
  std::array<float, 9> r{2, 0, 0, 0, 1, 0, 0, 0, 1};
  // The determinant of diag(2, 1, 1) is 2, which is reported. The matrix is then changed in place,
  // and the overlong first axis comes back with length 1.
  orthog(r);
  const std::string log = t.log();
  EXPECT_NE(log.find("Determinant    2.00000 for rotation matrix :"), std::string::npos) << log;
  EXPECT_NE(log.find("orthog____E> orthogonality error in rotation matrix - check if serious"),
            std::string::npos);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], kIdentity[k], 1e-6) << k;
}

}  // namespace
