/*
 * Checks rotations, translations and rigid transforms of points, held either as separate x, y, z
 * arrays or as packed triples. Small helpers wrap the array routines so that single points and
 * matrix products can be written as expressions. Results are checked against hand-worked
 * coordinates or by running two routes to the same answer. The last test chains the parts: move a
 * point set, centre both sets, solve a 4 x 4 eigenproblem, and compare the rotation found with the
 * one applied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/matrices.h"
#include "foundation/rotations.h"
#include "foundation/run_end.h"
#include "foundation/vectors.h"

namespace {

constexpr float HALF_PI = 1.5707964f;

// Copies the point into arrays of length one because rotat1 overwrites its coordinates; the
// caller's point stays as it was.
Vec3 rotated(const Mat3& t, Vec3 p) {
  std::vector<float> x{p[0]}, y{p[1]}, z{p[2]};
  rotat1(x, y, z, 1, t);
  return {x[0], y[0], z[0]};
}

void expect_near(Vec3 got, Vec3 want, float tol = 1e-6f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

// Gives a times b, so applied to a point the right-hand factor b acts first.
Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  mmult(a, b, c, 3, 3, 3, 3, 3, 3, 3);
  return c;
}

}  // namespace

TEST(Rotations, AxisAngleIsRightHanded) {
  struct Case { Vec3 axis; Vec3 p, want; };
  const Case cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    // Two routes must agree: building a matrix and applying it, and rotating the packed triple
    // directly.
    expect_near(rotated(scr2mat(c.axis, HALF_PI), c.p), c.want);
    std::vector<float> b(3);
    scrot2(c.p, b, 1, c.axis, HALF_PI);
    expect_near({b[0], b[1], b[2]}, c.want);
  }
  const Mat3 t = rotmat(Vec3{0, 0, 1}, HALF_PI);
  // m3 takes row and column counted from 1. A right-handed quarter turn about z has -1 at (1, 2)
  // and +1 at (2, 1).
  EXPECT_NEAR(t[m3(1, 2)], -1.0f, 1e-7);
  EXPECT_NEAR(t[m3(2, 1)], 1.0f, 1e-7);
  EXPECT_NEAR(t[m3(3, 3)], 1.0f, 1e-7);
  EXPECT_NEAR(t[m3(1, 1)], 0.0f, 1e-7);
}

TEST(Rotations, PointRotationsAndTheirAxes) {
  // A general axis: the direct rotation agrees with the matrix one.
  const Vec3 u{1, 2, 2};  // length 3
  const Vec3 unit{1.0f / 3, 2.0f / 3, 2.0f / 3};
  std::vector<float> x{1, -2, 0.5f}, y{0, 1, 4}, z{3, 0, -1};
  // Both routines rotate in place, so the matrix route needs its own copy of the starting points.
  std::vector<float> mx = x, my = y, mz = z;
  scrot1(x, y, z, 3, u[0], u[1], u[2], 0.7f);
  // scrot1 gets the axis with length 3, while scr2mat gets it already scaled to length 1;
  // agreement shows that scrot1 normalises.
  rotat1(mx, my, mz, 3, scr2mat(unit, 0.7f));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(x[i], mx[i], 1e-5);
    EXPECT_NEAR(y[i], my[i], 1e-5);
    EXPECT_NEAR(z[i], mz[i], 1e-5);
  }

  std::vector<float> px{1, 1}, py{0, 0}, pz{0, 5};
  scrot1(px, py, pz, 1, 0, 0, 2, HALF_PI);  // caller's axis is a copy
  EXPECT_NEAR(px[0], 0.0f, 1e-6);
  EXPECT_NEAR(py[0], 1.0f, 1e-6);
  EXPECT_EQ(px[1], 1.0f);  // beyond n: untouched

  float ux = 0, uy = 0, uz = 2;
  // The list holds point numbers counted from 1, so 2 picks index 1, the point that the call above
  // left alone.
  const std::vector<int> list{2};
  scrot3(px, py, pz, ux, uy, uz, HALF_PI, list, 1);
  EXPECT_EQ(uz, 1.0f);  // normalised in place
  EXPECT_NEAR(px[1], 0.0f, 1e-6);
  EXPECT_NEAR(py[1], 1.0f, 1e-6);
  EXPECT_EQ(pz[1], 5.0f);

  // Without normalisation the axis length scales the result.
  std::vector<float> b(3);
  scrot2(std::vector<float>{1, 0, 0}, b, 1, Vec3{0, 0, 2}, HALF_PI);
  expect_near({b[0], b[1], b[2]}, {0, 2, 0});

  // An axis of length 1e-9 is too short to normalise, and the run ends instead of dividing by it.
  float zx = 0, zy = 0, zz = 1e-9f;
  EXPECT_THROW(scrot3(px, py, pz, zx, zy, zz, 1.0f, list, 1), RunEnded);
}

TEST(Rotations, AnglesOfARotationMatrix) {
  const Mat3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  expect_near(rotphi(identity), {0, 0, 0});
  expect_near(rotphi(scr2mat(Vec3{0, 0, 1}, 30.0f / 57.29578f)), {0, 0, 30}, 1e-4f);

  // t = Rz(c) Ry(b) Rx(a) gives back (a, b, c).
  const float a = 20, b = -35, c = 110;
  // The rightmost factor acts first: a about x, then b about y, then c about z. Dividing by
  // 57.29578 turns degrees into radians, while rotphi answers in degrees.
  const Mat3 t = product(scr2mat(Vec3{0, 0, 1}, c / 57.29578f),
                         product(scr2mat(Vec3{0, 1, 0}, b / 57.29578f),
                                 scr2mat(Vec3{1, 0, 0}, a / 57.29578f)));
  expect_near(rotphi(t), {a, b, c}, 1e-3f);

  // Gimbal lock: t(3,1) = -1.
  const Mat3 lock = scr2mat(Vec3{0, 1, 0}, HALF_PI);
  // At b = 90 degrees the turns about x and z are no longer separate. The test pins the first
  // angle to exactly 0 and leaves the third unchecked.
  const Vec3 ang = rotphi(lock);
  EXPECT_EQ(ang[0], 0.0f);
  EXPECT_EQ(ang[1], 90.0f);
}

TEST(Rotations, TranslationsAndTransforms) {
  const Mat3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<float> x{0, 1}, y{0, 2}, z{0, 3};
  // The shift is added after the rotation; with the identity, (1, 2, 3) becomes (2, 4, 6).
  trnsf1(x, y, z, 2, identity, Vec3{1, 2, 3});
  EXPECT_EQ(x, (std::vector<float>{1, 2}));
  EXPECT_EQ(z, (std::vector<float>{3, 6}));

  const Mat3 quarter = scr2mat(Vec3{0, 0, 1}, HALF_PI);
  std::vector<float> x2(2), y2(2), z2(2);
  // The quarter turn takes (2, 4, 6) to (-4, 2, 6), and the shift then gives (6, 2, 6).
  trnsf3(x, y, z, x2, y2, z2, 2, quarter, Vec3{10, 0, 0});
  EXPECT_EQ(x, (std::vector<float>{1, 2}));  // input unchanged
  EXPECT_NEAR(x2[1], 10.0f - 4.0f, 1e-5);
  EXPECT_NEAR(y2[1], 2.0f, 1e-5);
  EXPECT_NEAR(z2[1], 6.0f, 1e-5);

  // Packed layout: x, y, z of point 1, then of point 2. The second point (4, 5, 6) turns to (-5,
  // 4, 6) and shifts to (-5, 4, 7).
  std::vector<float> tri{1, 2, 3, 4, 5, 6};
  trnsf2(tri, 2, quarter, Vec3{0, 0, 1});
  EXPECT_NEAR(tri[3], -5.0f, 1e-5);
  EXPECT_NEAR(tri[4], 4.0f, 1e-5);
  EXPECT_NEAR(tri[5], 7.0f, 1e-5);

  const std::vector<int> list{2};
  // Again numbered from 1: the second x goes from 2 to 3. The trans1 call after it has n = 1 and
  // moves just the first, from 1 to 0.
  trans3(x, y, z, 1, 1, 1, list, 1);
  EXPECT_EQ(x, (std::vector<float>{1, 3}));
  trans1(x, y, z, 1, -1, 0, 0);
  EXPECT_EQ(x, (std::vector<float>{0, 3}));
  trans2(tri, 1, Vec3{1, 1, 1});
  EXPECT_NEAR(tri[2], 5.0f, 1e-5);  // (1, 2, 3) went to (-2, 1, 4)
}

// Superposition by the quaternion method, as the comparison commands do it:
// centre both sets, take the eigenvector of the largest eigenvalue of the
// 4 x 4 key matrix, and rotate. A known rotation and shift must be undone.
TEST(Rotations, SuperpositionRecoversAKnownMotion) {
  std::vector<float> x{0, 1.5f, 0.2f, -0.7f, 2.2f}, y{0, 0.3f, 2.0f, 0.9f, -1.1f},
      z{0, -0.4f, 0.1f, 1.8f, 0.6f};
  const int n = 5;
  // The axis has unit length because 4 + 9 + 36 = 49 = 7 * 7; scr2mat does not need to normalise
  // it.
  const Mat3 motion = scr2mat(Vec3{2.0f / 7, 3.0f / 7, 6.0f / 7}, 1.1f);
  std::vector<float> mx(n), my(n), mz(n);
  trnsf3(x, y, z, mx, my, mz, n, motion, Vec3{4, -2, 7});
  // Makes sure the two sets start well apart, so the near-zero deviation at the end means
  // something.
  ASSERT_GT(rmsq3(x, y, z, mx, my, mz, n), 1.0f);

  std::vector<float> ax(n), ay(n), az(n), bx(n), by(n), bz(n);
  // Centring both sets removes the shift (4, -2, 7), leaving a pure rotation between a and b.
  centr4(x, y, z, ax, ay, az, n);
  centr4(mx, my, mz, bx, by, bz, n);
  double s[3][3] = {};  // s[i][j] = sum of a_i b_j
  for (int k = 0; k < n; ++k) {
    const double a[3] = {ax[k], ay[k], az[k]}, b[3] = {bx[k], by[k], bz[k]};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] += a[i] * b[j];
  }
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2], syx = s[1][0], syy = s[1][1],
               syz = s[1][2], szx = s[2][0], szy = s[2][1], szz = s[2][2];
  const double key[4][4] = {
      {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}};
  std::vector<float> keyf(16), d(4), v(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) keyf[mat_at(i + 1, j + 1, 4)] = static_cast<float>(key[i][j]);
  const std::vector<float> before = keyf;
  meigns(keyf, d, v, 4, 4);
  EXPECT_EQ(keyf, before);  // a full symmetric matrix comes back unchanged
  EXPECT_GE(d[0], d[1]);

  // The first four values of v are the eigenvector belonging to d[0], read as a quaternion. Its
  // sign is arbitrary but harmless: each entry of r is made of products of two components, so q
  // and -q give the same matrix.
  const double q0 = v[0], q1 = v[1], q2 = v[2], q3 = v[3];
  Mat3 r{};
  r[m3(1, 1)] = float(q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3);
  r[m3(2, 2)] = float(q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3);
  r[m3(3, 3)] = float(q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3);
  r[m3(1, 2)] = float(2 * (q1 * q2 - q0 * q3));
  r[m3(2, 1)] = float(2 * (q1 * q2 + q0 * q3));
  r[m3(1, 3)] = float(2 * (q1 * q3 + q0 * q2));
  r[m3(3, 1)] = float(2 * (q1 * q3 - q0 * q2));
  r[m3(2, 3)] = float(2 * (q2 * q3 - q0 * q1));
  r[m3(3, 2)] = float(2 * (q2 * q3 + q0 * q1));
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], motion[k], 1e-5) << k;

  // r takes set a onto set b, the same direction as motion; the transpose would turn it the wrong
  // way.
  rotat1(ax, ay, az, n, r);
  EXPECT_NEAR(rmsq3(ax, ay, az, bx, by, bz, n), 0.0f, 1e-5);
}
