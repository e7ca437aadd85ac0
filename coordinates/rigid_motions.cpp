/*
 * Moves whole models or selected atoms in place. rotate_model applies a given translation, matrix
 * and axis turn; randomize_xyz shifts the selected atoms or places them at random; orient_model
 * centres the model and turns its principal axes onto the coordinate axes, using orthog to tidy
 * the rotation first. Matrices are applied as nine numbers stored by columns, so elements 0, 3 and
 * 6 make the new x. An undefined x marks an atom without coordinates, which stays untouched except
 * when atoms are placed anew.
 */
#include "coordinates/rigid_motions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "alignment/least_squares.h"
#include "foundation/angles.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/matrices.h"
#include "foundation/messages.h"
#include "foundation/random.h"
#include "foundation/rotations.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/vectors.h"
#include "foundation/words.h"
#include "residues/atom_specs.h"
#include "state/run.h"

namespace {

constexpr std::string_view kRingResidues = "TYR PHE TRP HIS HSD HSE HSP";
// Largest shift per coordinate for atoms of the ring residues.
constexpr float kRingAmplitude = 0.5f;

// A residue number outside 1..nres counts as no ring, so the name table is not read there. The
// name is trimmed because the list is searched by whole words.
bool ring_residue(const model_common& m, int r) {
  if (r < 1 || r > m.nres) return false;
  return indexw(kRingResidues, trim(m.resnam(r).view())) > 0;
}

}  // namespace

// Both rotations are about the origin, so the translation before them decides which point stays
// fixed. With t = (1, 0, 0), a unit matrix and 90 degrees about z, an atom at (1, 0, 0) goes to
// (2, 0, 0) and then to (0, 2, 0).
void rotate_model(std::span<float> x, std::span<float> y, std::span<float> z, int n,
                  const std::array<float, 3>& t, const std::array<float, 9>& r,
                  const std::array<float, 3>& axis, float angle) {
  const float theta = radians(angle);
  double u[3] = {0.0, 0.0, 0.0};
  // With a zero angle the axis is not looked at, so an axis of zeros is accepted then.
  const bool turn = theta != 0.0f;
  if (turn) {
    float ux = axis[0], uy = axis[1], uz = axis[2];
    norml1(ux, uy, uz);  // an axis of no length ends the run
    u[0] = ux, u[1] = uy, u[2] = uz;
  }
  const double s = std::sin(theta), c1 = 1.0 - std::cos(theta);
  for (int a = 0; a < n; ++a) {
    if (undefined_r(x[a])) continue;
    double p[3] = {x[a] + t[0], y[a] + t[1], z[a] + t[2]};
    // The products go to q first, because each row needs all three old values of p.
    const double q[3] = {r[0] * p[0] + r[3] * p[1] + r[6] * p[2],
                         r[1] * p[0] + r[4] * p[1] + r[7] * p[2],
                         r[2] * p[0] + r[5] * p[1] + r[8] * p[2]};
    p[0] = q[0], p[1] = q[1], p[2] = q[2];
    if (turn) {
      // The cross product and d are both taken before p changes, for the same reason.
      const double cx = u[1] * p[2] - u[2] * p[1], cy = u[2] * p[0] - u[0] * p[2],
                   cz = u[0] * p[1] - u[1] * p[0];
      const double d = u[0] * p[0] + u[1] * p[1] + u[2] * p[2];
      p[0] += cx * s + (u[0] * d - p[0]) * c1;
      p[1] += cy * s + (u[1] * d - p[1]) * c1;
      p[2] += cz * s + (u[2] * d - p[2]) * c1;
    }
    x[a] = static_cast<float>(p[0]);
    y[a] = static_cast<float>(p[1]);
    z[a] = static_cast<float>(p[2]);
  }
}

void randomize_xyz(model_common& m, float d, ranlib_common& random, int& seed) {
  if (zero_r(d)) {
    wrtmsg(499, "randomize_xyz");
    return;
  }
  const int n = std::min(m.natsel[0], m.indats.extent(1));
  wrtmsg(498, "randomize_xyz", {.I = {m.natm, n, seed}, .R = {d}});
  wrtmsg(d > 0.0f ? 496 : 497, "randomize_xyz");
  for (int k = 1; k <= n; ++k) {
    const int a = m.indats(k, 1);
    // Drawn before any test, three for each selected entry, so that a skipped atom does not alter
    // the numbers of those after it.
    const float r1 = ran3(random, seed), r2 = ran3(random, seed), r3 = ran3(random, seed);
    if (a < 1 || a > m.natm) continue;
    if (d > 0.0f) {
      // An atom without coordinates stays so; it still draws its numbers.
      if (undefined_r(m.x(a))) continue;
      // With d = 2 and a draw of 0.75 an ordinary atom shifts by 1.0 and an atom of a ring residue
      // by 0.25.
      const float amp = ring_residue(m, m.iresatm(a)) ? std::min(d, kRingAmplitude) : d;
      m.x(a) += 2.0f * amp * (r1 - 0.5f);
      m.y(a) += 2.0f * amp * (r2 - 0.5f);
      m.z(a) += 2.0f * amp * (r3 - 0.5f);
    } else {
      // Assigned, not added: the old position is lost, and atoms without coordinates receive some.
      // With d = -10 each coordinate falls within 10 of the origin, a draw of 0.75 giving -5. The
      // ring limit does not apply here.
      m.x(a) = 2.0f * d * (r1 - 0.5f);
      m.y(a) = 2.0f * d * (r2 - 0.5f);
      m.z(a) = 2.0f * d * (r3 - 0.5f);
    }
  }
}

namespace {

// Expanded along the first row in double precision; orthog uses it to measure the error and
// orient_model to tell the handedness.
double det3(const Mat3& r) {
  auto e = [&](int i, int j) { return static_cast<double>(r[m3(i, j)]); };
  return e(1, 1) * (e(2, 2) * e(3, 3) - e(2, 3) * e(3, 2)) -
         e(1, 2) * (e(2, 1) * e(3, 3) - e(2, 3) * e(3, 1)) +
         e(1, 3) * (e(2, 1) * e(3, 2) - e(2, 2) * e(3, 1));
}

}  // namespace

// Replaces r by the orthogonal matrix closest to it. The report depends on the determinant, but
// the correction is made in either case. The sign of the determinant is kept, so a reflection
// stays one and the caller has to settle the handedness beforehand.
void orthog(Mat3& r) {
  const double d = det3(r);
  if (std::fabs(d - 1.0) > 1.0e-4) {
    log_line("");
    log_line("");
    log_lines(fmt_lines("(a,f10.5,a/)", "Determinant ", d, " for rotation matrix :"));
    for (int i = 1; i <= 3; ++i)
      log_lines(fmt_lines("(3x,3f8.4)", r[m3(i, 1)], r[m3(i, 2)], r[m3(i, 3)]));
    log_line("");
    // Four places, so that rows and columns can be indexed from 1; place 0 is unused.
    std::array<double, 4> row{}, col{};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        const double v = r[m3(i, j)];
        row[i] += v * v;
        col[j] += v * v;
      }
    log_lines(fmt_lines("(t2,a,t20,a,t48,a/)", "matrix element", "sum of squares for row",
                        "sum of squares for column"));
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        if (std::fabs(row[i] - 1.0) > 1.0e-4 && std::fabs(col[j] - 1.0) > 1.0e-4)
          log_lines(fmt_lines("(1x,t6,i2,',',i2,t26,f10.5,t54,f10.5)", i, j, row[i], col[j]));
    log_line("");
    log_line("orthog____E> orthogonality error in rotation matrix - check if serious");
  }
  // R := (R R^T)^(-1/2) R, through the eigenvectors of R R^T.
  std::array<float, 9> mm{}, w{};
  std::array<float, 3> mu{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double s = 0.0;
      // For an exact rotation this product is the unit matrix and its eigenvalues are 1; a
      // rotation scaled by 2 gives eigenvalues of 4, whose factor 1 / sqrt(4) = 0.5 undoes the
      // scaling.
      for (int k = 1; k <= 3; ++k) s += static_cast<double>(r[m3(i, k)]) * r[m3(j, k)];
      mm[m3(i, j)] = static_cast<float>(s);
    }
  meign(mm, mu, w, 3, 3);
  std::array<double, 9> q{};  // W diag(s) W^T
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double s = 0.0;
      // The floor keeps a zero or slightly negative eigenvalue from causing a division by zero or
      // the root of a negative number.
      for (int k = 1; k <= 3; ++k)
        s += static_cast<double>(w[m3(i, k)]) * w[m3(j, k)] /
             std::sqrt(std::max(static_cast<double>(mu[k - 1]), 1.0e-12));
      q[m3(i, j)] = s;
    }
  // Collected apart, since r is still being read until the last element is done.
  Mat3 out{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double s = 0.0;
      for (int k = 1; k <= 3; ++k) s += q[m3(i, k)] * r[m3(k, j)];
      out[m3(i, j)] = static_cast<float>(s);
    }
  r = out;
}

// Moves the centre to the origin, finds the eigenvectors of the inertia matrix and uses them as
// the rows of a rotation. The centre is a plain mean over the atoms, and it is not added back at
// the end.
void orient_model(model_common& m) {
  // The centre and the inertia of the atoms that have coordinates.
  std::vector<int> placed;
  for (int a = 1; a <= m.natm; ++a)
    if (defined_r(m.x(a))) placed.push_back(a);
  const int n = static_cast<int>(placed.size());
  double c[3] = {0.0, 0.0, 0.0};
  for (int a : placed) c[0] += m.x(a), c[1] += m.y(a), c[2] += m.z(a);
  // Without a placed atom the centre is the origin, which avoids dividing by zero.
  for (double& v : c) v = n > 0 ? v / n : 0.0;
  std::vector<float> x(n), y(n), z(n);
  for (int k = 0; k < n; ++k) {
    const int a = placed[k];
    // The shifted values go to the model and to packed arrays, so that inertia sees no undefined
    // coordinates.
    m.x(a) = x[k] = static_cast<float>(m.x(a) - c[0]);
    m.y(a) = y[k] = static_cast<float>(m.y(a) - c[1]);
    m.z(a) = z[k] = static_cast<float>(m.z(a) - c[2]);
  }
  wrtmsg(501, "orient_model",
         {.R = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])}});
  Mat3 in = inertia(x, y, z, n);
  log_lines(fmt_lines("(/15x,a/)", "Inertia matrix for centered system:"));
  log_lines(fmt_lines("(3(15x,i3,3g12.4/))", 1, in[m3(1, 1)], in[m3(1, 2)], in[m3(1, 3)], 2,
                      in[m3(2, 1)], in[m3(2, 2)], in[m3(2, 3)], 3, in[m3(3, 1)], in[m3(3, 2)],
                      in[m3(3, 3)]));
  std::array<float, 3> lambda{};
  Mat3 v{};
  meigns(in, lambda, v, 3, 3);
  // A negative determinant means a left-handed set of axes, which would turn the model into its
  // mirror image. Reversing one eigenvector leaves it an eigenvector and makes the set
  // right-handed.
  if (det3(v) < 0.0)
    for (int i = 1; i <= 3; ++i) v[m3(i, 1)] = -v[m3(i, 1)];
  log_lines(fmt_lines("(/15x,a/)", "Eigenvectors and eigenvalues for the righthanded CS:"));
  std::vector<FmtValue> values;
  for (int k = 1; k <= 3; ++k) {
    values.emplace_back(k);
    for (int i = 1; i <= 3; ++i) values.emplace_back(v[m3(i, k)]);
    values.emplace_back(lambda[k - 1]);
  }
  log_lines(fmt_lines("(3(15x,i3,3g12.4,4x,g12.4/))", std::span<const FmtValue>(values)));
  Mat3 r{};
  // Eigenvector k becomes row k, so the new coordinate k of an atom is its projection on that
  // axis.
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 3; ++i) r[m3(k, i)] = v[m3(i, k)];
  orthog(r);
  log_lines(fmt_lines("(/15x,a/)", "ROTATION_MATRIX (pre-multiply) ="));
  log_lines(fmt_lines("(3(18x,3g12.4/))", r[m3(1, 1)], r[m3(1, 2)], r[m3(1, 3)], r[m3(2, 1)],
                      r[m3(2, 2)], r[m3(2, 3)], r[m3(3, 1)], r[m3(3, 2)], r[m3(3, 3)]));
  for (int a : placed) {
    // Copied first, as m.x is overwritten before the new y and z are computed.
    const double p[3] = {m.x(a), m.y(a), m.z(a)};
    m.x(a) = static_cast<float>(r[0] * p[0] + r[3] * p[1] + r[6] * p[2]);
    m.y(a) = static_cast<float>(r[1] * p[0] + r[4] * p[1] + r[7] * p[2]);
    m.z(a) = static_cast<float>(r[2] * p[0] + r[5] * p[1] + r[8] * p[2]);
  }
}
