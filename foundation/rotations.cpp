/*
 * Moves, transforms and rotates point sets stored as three coordinate arrays, as triples or as
 * 1-based point lists. Matrix routines pass each point through transform_point; rotations about an
 * axis pass it through AxisRotation, which needs no matrix. scr2mat turns an axis and angle into a
 * matrix that the matrix routines accept, and rotphi turns a matrix back into three angles. Sums
 * are formed in double and rounded to float when a point is stored, and no state is kept between
 * calls.
 */
#include "foundation/rotations.h"

#include <cmath>

#include "foundation/angles.h"

namespace {

// t p + v for one point, every old coordinate read before any is written.
void transform_point(float& x, float& y, float& z, Mat3In t, double vx, double vy, double vz) {
  const double px = x, py = y, pz = z;
  x = static_cast<float>(t[m3(1, 1)] * px + t[m3(1, 2)] * py + t[m3(1, 3)] * pz + vx);
  y = static_cast<float>(t[m3(2, 1)] * px + t[m3(2, 2)] * py + t[m3(2, 3)] * pz + vy);
  z = static_cast<float>(t[m3(3, 1)] * px + t[m3(3, 2)] * py + t[m3(3, 3)] * pz + vz);
}

// The Rodrigues form of a rotation about the unit axis u: with s = sin(angle)
// and w = 1 - cos(angle), p becomes p + s (u x p) + w ((u . p) u - p).
struct AxisRotation {
  float ux, uy, uz, s, w;

  AxisRotation(float ux_, float uy_, float uz_, float angle)
      : ux(ux_), uy(uy_), uz(uz_),
        s(static_cast<float>(std::sin(double(angle)))),
        w(static_cast<float>(1.0 - std::cos(double(angle)))) {}

  void apply(float& x, float& y, float& z) const {
    // The cross product and the dot product both need the old point, so they are formed before x,
    // y and z are overwritten. A quarter turn of (1, 0, 0) about z has s = 1, w = 1, q = (0, 1, 0)
    // and k = 0, which gives (0, 1, 0) up to rounding.
    const Vec3 q = vectr1(ux, uy, uz, x, y, z);
    const double k = double(ux) * x + double(uy) * y + double(uz) * z;
    const double px = x, py = y, pz = z;
    x = static_cast<float>(px + s * double(q[0]) + w * (k * ux - px));
    y = static_cast<float>(py + s * double(q[1]) + w * (k * uy - py));
    z = static_cast<float>(pz + s * double(q[2]) + w * (k * uz - pz));
  }
};

constexpr double RAD_TO_DEG = DEGREES_PER_RADIAN;

}  // namespace

void trans1(std::span<float> x, std::span<float> y, std::span<float> z, int n, float dx,
            float dy, float dz) {
  for (int i = 0; i < n; ++i) {
    x[i] += dx;
    y[i] += dy;
    z[i] += dz;
  }
}

void trans2(std::span<float> triples, int n, Vec3In d) {
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) triples[3 * i + k] += d[k];
}

void trans3(std::span<float> x, std::span<float> y, std::span<float> z, float dx, float dy,
            float dz, std::span<const int> list, int nl) {
  for (int k = 0; k < nl; ++k) {
    // List entries count from 1, the arrays from 0. A point listed twice is shifted twice.
    const int i = list[k] - 1;
    x[i] += dx;
    y[i] += dy;
    z[i] += dz;
  }
}

void trnsf1(std::span<float> x, std::span<float> y, std::span<float> z, int n, Mat3In t,
            Vec3In v) {
  for (int i = 0; i < n; ++i) transform_point(x[i], y[i], z[i], t, v[0], v[1], v[2]);
}

void trnsf2(std::span<float> triples, int n, Mat3In t, Vec3In v) {
  for (int i = 0; i < n; ++i)
    transform_point(triples[3 * i], triples[3 * i + 1], triples[3 * i + 2], t, v[0], v[1], v[2]);
}

void trnsf3(FloatSpan x, FloatSpan y, FloatSpan z, std::span<float> x2, std::span<float> y2,
            std::span<float> z2, int n, Mat3In t, Vec3In v) {
  for (int i = 0; i < n; ++i) {
    x2[i] = x[i];
    y2[i] = y[i];
    z2[i] = z[i];
    // The point is copied first and transformed in the output arrays, so the source arrays keep
    // their values.
    transform_point(x2[i], y2[i], z2[i], t, v[0], v[1], v[2]);
  }
}

void rotat1(std::span<float> x, std::span<float> y, std::span<float> z, int n, Mat3In t) {
  for (int i = 0; i < n; ++i) transform_point(x[i], y[i], z[i], t, 0.0, 0.0, 0.0);
}

void rotat2(FloatSpan a, std::span<float> b, int n, Mat3In t) {
  for (int i = 0; i < 3 * n; ++i) b[i] = a[i];
  for (int i = 0; i < n; ++i)
    transform_point(b[3 * i], b[3 * i + 1], b[3 * i + 2], t, 0.0, 0.0, 0.0);
}

// Expands the Rodrigues formula into matrix elements. For the z axis and a quarter turn c = 0, s =
// 1 and w = 1, so t(2,1) = 1 and t(1,2) = -1, and x turns into y. The axis must have unit length:
// with (0, 0, 2) the same angle would give t(3,3) = 4 and stretch the points.
Mat3 scr2mat(Vec3In u, float angle) {
  const double c = std::cos(double(angle)), s = std::sin(double(angle)), w = 1.0 - c;
  const double u1 = u[0], u2 = u[1], u3 = u[2];
  Mat3 t{};
  auto set = [&t](int r, int col, double value) { t[m3(r, col)] = static_cast<float>(value); };
  set(1, 1, c + w * u1 * u1);
  set(2, 2, c + w * u2 * u2);
  set(3, 3, c + w * u3 * u3);
  set(1, 2, w * u1 * u2 - s * u3);
  set(2, 1, w * u1 * u2 + s * u3);
  set(1, 3, w * u1 * u3 + s * u2);
  set(3, 1, w * u1 * u3 - s * u2);
  set(2, 3, w * u2 * u3 - s * u1);
  set(3, 2, w * u2 * u3 + s * u1);
  return t;
}

Mat3 rotmat(Vec3In u, float angle) { return scr2mat(u, angle); }

void scrot1(std::span<float> x, std::span<float> y, std::span<float> z, int n, float ux,
            float uy, float uz, float angle) {
  norml1(ux, uy, uz);
  // Sine and cosine are taken once here and shared by the whole loop.
  const AxisRotation r(ux, uy, uz, angle);
  for (int i = 0; i < n; ++i) r.apply(x[i], y[i], z[i]);
}

void scrot2(FloatSpan a, std::span<float> b, int n, Vec3In u, float angle) {
  const AxisRotation r(u[0], u[1], u[2], angle);
  for (int i = 0; i < 3 * n; ++i) b[i] = a[i];
  for (int i = 0; i < n; ++i) r.apply(b[3 * i], b[3 * i + 1], b[3 * i + 2]);
}

// The axis comes in by reference and is normalised before the rotation is built, so the caller's
// axis changes even when the list is empty.
void scrot3(std::span<float> x, std::span<float> y, std::span<float> z, float& ux, float& uy,
            float& uz, float angle, std::span<const int> list, int nl) {
  norml1(ux, uy, uz);
  const AxisRotation r(ux, uy, uz, angle);
  for (int k = 0; k < nl; ++k) {
    const int i = list[k] - 1;
    r.apply(x[i], y[i], z[i]);
  }
}

Vec3 rotphi(Mat3In t) {
  // std::atan2 takes the sine side first and gives 0 for (0, 0).
  auto deg = [](double radians) { return static_cast<float>(radians * RAD_TO_DEG); };
  const float t31 = t[m3(3, 1)];
  // Here t(3,1) = -sin(ang2). Within about 0.26 degrees of a quarter turn the x and z rotations
  // share one axis and only their combination is defined, so ang1 is set to 0 and ang3 carries it
  // all. A value rounded slightly past 1 also lands here, which keeps asin below within its
  // domain.
  if (1.0f - std::fabs(t31) < 1e-5f) {
    return {0.0f, t31 <= 0.0f ? 90.0f : -90.0f,
            deg(std::atan2(double(-t[m3(1, 2)]), double(t[m3(2, 2)])))};
  }
  return {deg(std::atan2(double(t[m3(3, 2)]), double(t[m3(3, 3)]))),
          deg(std::asin(double(-t31))),
          deg(std::atan2(double(t[m3(2, 1)]), double(t[m3(1, 1)])))};
}
