#include "coordinates/rigid_motions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/angles.h"
#include "foundation/messages.h"
#include "foundation/random.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/vectors.h"
#include "foundation/words.h"
#include "interpreter/run.h"
#include "residues/atom_specs.h"

namespace {

constexpr int kReadModel = 34, kBuildModel = 53;
constexpr std::string_view kRingResidues = "TYR PHE TRP HIS HSD HSE HSP";
constexpr float kRingAmplitude = 0.5f;

bool ring_residue(const model_common& m, int r) {
  if (r < 1 || r > m.nres) return false;
  return indexw(kRingResidues, trim(m.resnam(r).view())) > 0;
}

}  // namespace

void rotate_model(std::span<float> x, std::span<float> y, std::span<float> z, int n,
                  const std::array<float, 3>& t, const std::array<float, 9>& r,
                  const std::array<float, 3>& axis, float angle) {
  const float theta = radians(angle);
  double u[3] = {0.0, 0.0, 0.0};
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
    const double q[3] = {r[0] * p[0] + r[3] * p[1] + r[6] * p[2],
                         r[1] * p[0] + r[4] * p[1] + r[7] * p[2],
                         r[2] * p[0] + r[5] * p[1] + r[8] * p[2]};
    p[0] = q[0], p[1] = q[1], p[2] = q[2];
    if (turn) {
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
    const float r1 = ran3(random, seed), r2 = ran3(random, seed), r3 = ran3(random, seed);
    if (a < 1 || a > m.natm) continue;
    if (d > 0.0f) {
      // An atom without coordinates stays so; it still draws its numbers.
      if (undefined_r(m.x(a))) continue;
      const float amp = ring_residue(m, m.iresatm(a)) ? std::min(d, kRingAmplitude) : d;
      m.x(a) += 2.0f * amp * (r1 - 0.5f);
      m.y(a) += 2.0f * amp * (r2 - 0.5f);
      m.z(a) += 2.0f * amp * (r3 - 0.5f);
    } else {
      m.x(a) = 2.0f * d * (r1 - 0.5f);
      m.y(a) = 2.0f * d * (r2 - 0.5f);
      m.z(a) = 2.0f * d * (r3 - 0.5f);
    }
  }
}

void act60(Run& run) {
  top_common& top = run.top;
  if (!top.com_ran[kReadModel] && !top.com_ran[kBuildModel]) wrtmsg(586, "act60");
  model_common& m = run.model;
  const int n = std::min(m.natmps, m.x.extent(1));
  std::array<float, 3> t{}, axis{};
  std::array<float, 9> r{};
  for (int k = 0; k < 3; ++k) t[k] = top.r(topvar::TRANSLATION, k + 1);
  for (int k = 0; k < 9; ++k) r[k] = top.r(topvar::ROTATION_MATRIX, k + 1);
  for (int k = 0; k < 3; ++k) axis[k] = top.r(topvar::ROTATION_AXIS, k + 1);
  rotate_model(span1(m.x), span1(m.y), span1(m.z), n, t, r, axis, top.r(topvar::ROTATION_ANGLE));
}

void act68(Run& run) {
  randomize_xyz(run.model, run.top.r(topvar::DEVIATION), run.ranlib, run.top.i(topvar::RAND_SEED));
}
