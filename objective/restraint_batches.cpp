#include "objective/restraint_batches.h"

#include <cmath>

#include "foundation/messages.h"
#include "restraints/features.h"
#include "restraints/kernels.h"

namespace {

// Restraints per block: enough to fill the vector loops, few enough that a
// block's arrays stay in the first-level cache.
constexpr int kBlock = 64;
// Most modes of a sum of gaussians evaluated in blocks.
constexpr int kModes = 8;

// The kinds of restraint evaluated in blocks; SCALAR goes one by one.
enum Kind { SCALAR, DISTANCE_HARMONIC, ANGLE_HARMONIC, DIHEDRAL_HARMONIC, DIHEDRAL_COSINE,
            DISTANCE_GAUSSIANS };

Kind kind_of(const int* h) {
  const int form = h[0], n = h[1], feat = h[2];
  if (form == FORM_LOWER_BOUND || form == FORM_UPPER_BOUND || form == FORM_GAUSSIAN) {
    if (feat == FEAT_DISTANCE) return DISTANCE_HARMONIC;
    if (feat == FEAT_ANGLE) return ANGLE_HARMONIC;
    if (feat == FEAT_DIHEDRAL) return DIHEDRAL_HARMONIC;
  }
  if (form == FORM_COSINE && feat == FEAT_DIHEDRAL && n >= 1 && n <= 6) return DIHEDRAL_COSINE;
  if (form == FORM_MULTI_GAUSSIAN && feat == FEAT_DISTANCE && n >= 1 && n <= kModes)
    return DISTANCE_GAUSSIANS;
  return SCALAR;
}

// The atoms of each kind in the order their gradient contributions are
// added (positions in the restraint's atom list).
constexpr int kAtoms[6] = {0, 2, 3, 4, 4, 2};
constexpr int kAddOrder[6][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 2, 1, 3},
                                 {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};

// One block: the restraints, their gathered inputs and their results.
struct Block {
  int n = 0;
  Kind kind = SCALAR;
  int k[kBlock];             // restraint number
  int group[kBlock];         // physical group
  const int* atoms[kBlock];  // atom list
  const float* p[kBlock];    // parameters
  float side[kBlock];  // of the harmonic forms; the periodicity of the cosine
  int modality[kBlock];
  float scale[kBlock];
  float p0[kBlock], p1[kBlock];
  float x[4][kBlock], y[4][kBlock], z[4][kBlock];
  float e[kBlock];
  int grad[kBlock];  // contributions to add
  int slow[kBlock];  // evaluated one by one instead
  float r[kBlock], gl[kBlock], value[kBlock];  // intermediate values of the kinds
  float gx[4][kBlock], gy[4][kBlock], gz[4][kBlock];  // contributions, in addition order
  // Per mode of the gaussians: usable, argument then value of the
  // exponential, weight over the normalisation, slope factor, deviation.
  int mvalid[kModes][kBlock];
  float marg[kModes][kBlock], mcoef[kModes][kBlock], mg[kModes][kBlock], msd[kModes][kBlock];
  // The last phase of a cosine dihedral and its cosine and sine: the force
  // field's phases are few (most 0 or 180 degrees), and restraints in a row
  // share them, so the pair is computed again only when the phase changes.
  float phase = 0.0f, phase_cos = 1.0f, phase_sin = 0.0f;
};

constexpr float kRT = RT;
constexpr float kGuardF = kern::kGuard<float>;
constexpr float kTurnF = kern::kTurn<float>;
constexpr float kHalfTurnF = kern::kHalfTurn<float>;

inline float divide3(float v) {
  return std::fabs(v) >= kGuardF ? v : (v < 0.0f ? -kGuardF : kGuardF);
}

// The side of the harmonic forms: -1 for a lower bound, 1 for an upper one,
// 0 for the gaussian.
inline float side_of(int form) {
  return form == FORM_LOWER_BOUND ? -1.0f : form == FORM_UPPER_BOUND ? 1.0f : 0.0f;
}

// The harmonic forms 1 to 3 (side as side_of gives it) at the feature value
// v with the difference dv from the mean (wrapped for angles): energy and
// derivative, 0.0 on the satisfied side of a bound.
inline void harmonic(float side, float scale, float v, float dv, float mean, float sd, float& e,
                     float& f) {
  const float d = v - mean;
  // A bound is violated when d lies beyond it (-d > 0 below, d > 0 above).
  const bool active = (side == 0.0f) | (side * d > 0.0f);
  const float zz = dv / sd;
  const float ee = scale * kRT * zz * zz / 2.0f, ff = scale * kRT * zz / sd;
  e = active ? ee : 0.0f;
  f = active ? ff : 0.0f;
}

// a - b of two angles, a and b within a turn (diffrad2 without the
// reduction).
inline float wrap_difference(float a, float b) {
  float d = a - b;
  d = d < -kHalfTurnF ? d + kTurnF : d;
  d = d > kHalfTurnF ? d - kTurnF : d;
  return d;
}

void distance_harmonic(Block& b, int deriv) {
  const int n = b.n;
  for (int i = 0; i < n; ++i) {
    const float dx = b.x[0][i] - b.x[1][i], dy = b.y[0][i] - b.y[1][i],
                dz = b.z[0][i] - b.z[1][i];
    const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
    float e, f;
    harmonic(b.side[i], b.scale[i], r, r - b.p0[i], b.p0[i], b.p1[i], e, f);
    b.e[i] = e;
    b.grad[i] = deriv & (f != 0.0f) & (std::fabs(r) >= kGuardF);
    b.slow[i] = 0;
    const float c = f / r;
    const float ux = c * dx, uy = c * dy, uz = c * dz;
    b.gx[0][i] = ux, b.gy[0][i] = uy, b.gz[0][i] = uz;
    b.gx[1][i] = -1.0f * ux, b.gy[1][i] = -1.0f * uy, b.gz[1][i] = -1.0f * uz;
  }
}

void angle_harmonic(Block& b, int deriv) {
  const int n = b.n;
  for (int i = 0; i < n; ++i) {
    const float ux = b.x[0][i] - b.x[1][i], uy = b.y[0][i] - b.y[1][i],
                uz = b.z[0][i] - b.z[1][i];
    const float vx = b.x[2][i] - b.x[1][i], vy = b.y[2][i] - b.y[1][i],
                vz = b.z[2][i] - b.z[1][i];
    const float lu = std::sqrt(ux * ux + uy * uy + uz * uz);
    const float lv = std::sqrt(vx * vx + vy * vy + vz * vz);
    const float prod = lu * lv;
    float cs = prod < kGuardF ? 0.0f : (ux * vx + uy * vy + uz * vz) / prod;
    cs = cs > 1.0f ? 1.0f : cs;
    cs = cs < -1.0f ? -1.0f : cs;
    const float a = std::fabs(cs);
    const float rr = std::sqrt(1.0f - a) * kern::horner(a, kern::kAcos);
    const float theta = cs < 0.0f ? 3.14159265f - rr : rr;
    const float mean = b.p0[i];
    b.r[i] = a;
    float e, f;
    harmonic(b.side[i], b.scale[i], theta, wrap_difference(theta, mean), mean, b.p1[i], e, f);
    b.e[i] = e;
    // An arm of no length fixes the cosine at 0 and the energy stays level:
    // no gradient, as a distance of no length has none.
    b.grad[i] = deriv & (f != 0.0f) & (prod >= kGuardF);
    const float one_c2 = 1.0f - cs * cs;
    const float sth = std::sqrt(one_c2 > 0.0f ? one_c2 : 0.0f);
    const float su = 1.0f / divide3(lu), sv = 1.0f / divide3(lv);
    const float uhx = su * ux, uhy = su * uy, uhz = su * uz;
    const float vhx = sv * vx, vhy = sv * vy, vhz = sv * vz;
    const float fe = f / divide3(lu * sth), fh = f / divide3(sth * lv);
    const float d1x = fe * (cs * uhx - vhx), d1y = fe * (cs * uhy - vhy),
                d1z = fe * (cs * uhz - vhz);
    const float d3x = fh * (cs * vhx - uhx), d3y = fh * (cs * vhy - uhy),
                d3z = fh * (cs * vhz - uhz);
    b.gx[0][i] = d1x, b.gy[0][i] = d1y, b.gz[0][i] = d1z;
    b.gx[1][i] = d3x, b.gy[1][i] = d3y, b.gz[1][i] = d3z;
    b.gx[2][i] = -1.0f * (d1x + d3x), b.gy[2][i] = -1.0f * (d1y + d3y),
    b.gz[2][i] = -1.0f * (d1z + d3z);
  }
  // A cosine that is NaN, or a mean beyond a turn: one by one.
  for (int i = 0; i < n; ++i) b.slow[i] = !(b.r[i] <= 1.0f) || !(std::fabs(b.p0[i]) < kTurnF);
}

// The geometry of a dihedral angle (kern::dihedral_geom) of lane i.
struct Dihedral {
  float fx, fy, fz, gx, gy, gz, hx, hy, hz;
  float ax, ay, az, bx, by, bz;
  float a2, b2, gl;
  bool defined;
};

inline Dihedral dihedral(const Block& b, int i) {
  Dihedral d;
  d.fx = b.x[0][i] - b.x[1][i], d.fy = b.y[0][i] - b.y[1][i], d.fz = b.z[0][i] - b.z[1][i];
  d.gx = b.x[2][i] - b.x[1][i], d.gy = b.y[2][i] - b.y[1][i], d.gz = b.z[2][i] - b.z[1][i];
  d.hx = b.x[2][i] - b.x[3][i], d.hy = b.y[2][i] - b.y[3][i], d.hz = b.z[2][i] - b.z[3][i];
  d.ax = d.fy * d.gz - d.fz * d.gy, d.ay = d.fz * d.gx - d.fx * d.gz,
  d.az = d.fx * d.gy - d.fy * d.gx;
  d.bx = d.gy * d.hz - d.gz * d.hy, d.by = d.gz * d.hx - d.gx * d.hz,
  d.bz = d.gx * d.hy - d.gy * d.hx;
  d.a2 = d.ax * d.ax + d.ay * d.ay + d.az * d.az;
  d.b2 = d.bx * d.bx + d.by * d.by + d.bz * d.bz;
  d.gl = std::sqrt(d.gx * d.gx + d.gy * d.gy + d.gz * d.gz);
  d.defined = !(d.a2 * d.b2 < 1e-8f);
  return d;
}

// The gradient contributions of a dihedral angle with derivative f
// (kern::add_dihedral_grad); the answer is false when the central bond is
// so short that the contributions need the warning of the one-by-one path.
inline bool dihedral_grad(Block& b, int i, const Dihedral& d, float f) {
  const bool za = d.a2 < kGuardF, zb = d.b2 < kGuardF;
  const float ca = f * d.gl / d.a2, cb = -f * d.gl / d.b2;
  const float d1x = za ? 0.0f : ca * d.ax, d1y = za ? 0.0f : ca * d.ay,
              d1z = za ? 0.0f : ca * d.az;
  const float d4x = zb ? 0.0f : cb * d.bx, d4y = zb ? 0.0f : cb * d.by,
              d4z = zb ? 0.0f : cb * d.bz;
  const float g2 = d.gl * d.gl;
  const float t = (d.fx * d.gx + d.fy * d.gy + d.fz * d.gz) / g2;
  const float w = (d.gx * d.hx + d.gy * d.hy + d.gz * d.hz) / g2;
  b.gx[0][i] = d1x, b.gy[0][i] = d1y, b.gz[0][i] = d1z;
  b.gx[1][i] = (t - 1.0f) * d1x + (-w) * d4x, b.gy[1][i] = (t - 1.0f) * d1y + (-w) * d4y,
  b.gz[1][i] = (t - 1.0f) * d1z + (-w) * d4z;
  b.gx[2][i] = (w - 1.0f) * d4x + (-t) * d1x, b.gy[2][i] = (w - 1.0f) * d4y + (-t) * d1y,
  b.gz[2][i] = (w - 1.0f) * d4z + (-t) * d1z;
  b.gx[3][i] = d4x, b.gy[3][i] = d4y, b.gz[3][i] = d4z;
  return !(g2 < kGuardF);
}

void dihedral_harmonic(Block& b, int deriv) {
  const int n = b.n;
  for (int i = 0; i < n; ++i) {
    const Dihedral d = dihedral(b, i);
    // kern::atan2_single on the unnormalised sine and cosine.
    const float yy = d.gl * (d.ax * d.hx + d.ay * d.hy + d.az * d.hz);
    const float xx = d.ax * d.bx + d.ay * d.by + d.az * d.bz;
    const float ax = std::fabs(xx), ay = std::fabs(yy);
    const float big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    const float t = small / big, t2 = t * t;
    float rr = t + t * t2 * kern::horner(t2, kern::kAtan);
    rr = ay > ax ? 1.57079633f - rr : rr;
    rr = xx < 0.0f ? 3.14159265f - rr : rr;
    const float value = yy < 0.0f ? -rr : rr;
    const float mean = b.p0[i];
    float e, f;
    harmonic(b.side[i], b.scale[i], value, wrap_difference(value, mean), mean, b.p1[i], e, f);
    b.e[i] = d.defined ? e : 0.0f;
    b.grad[i] = d.defined && f != 0.0f ? deriv : 0;
    b.r[i] = dihedral_grad(b, i, d, f) ? 0.0f : 1.0f;
    b.gl[i] = d.defined ? big : 1.0f;
    b.value[i] = d.defined ? value : 0.0f;
  }
  // The library's atan2 (zero or infinite arguments), a reduction of an
  // angle beyond a turn, or the warning of a short central bond: one by one.
  for (int i = 0; i < n; ++i)
    b.slow[i] = !(b.gl[i] > 0.0f) || !(b.gl[i] < 3.0e38f) || !(std::fabs(b.value[i]) < kTurnF) ||
                !(std::fabs(b.p0[i]) < kTurnF) || (b.grad[i] && b.r[i] != 0.0f);
}

void dihedral_cosine(Block& b, int deriv) {
  const int n = b.n;
  for (int i = 0; i < n; ++i) {
    const Dihedral d = dihedral(b, i);
    // kern::cosine_of_dihedral: cos and sin of n phi + phase by the
    // angle-addition recurrence; p0 and p1 hold cos and sin of the phase.
    const float inv = 1.0f / std::sqrt(d.a2 * d.b2);
    const float c1 = (d.ax * d.bx + d.ay * d.by + d.az * d.bz) * inv;
    const float s1 = d.gl * (d.ax * d.hx + d.ay * d.hy + d.az * d.hz) * inv;
    const float m = b.side[i];  // the periodicity
    float cn = c1, sn = s1;
    auto step = [&](float k) {
      const float c = cn * c1 - sn * s1, s = sn * c1 + cn * s1;
      cn = k < m ? c : cn;
      sn = k < m ? s : sn;
    };
    step(1.0f), step(2.0f), step(3.0f), step(4.0f), step(5.0f);
    const float cp = b.p0[i], sp = b.p1[i];
    const float kk = b.value[i];  // the force constant
    const float cosarg = cn * cp - sn * sp, sinarg = sn * cp + cn * sp;
    const float scale = b.scale[i];
    const float e = scale * (std::fabs(kk) - kk * cosarg);
    const float f = scale * kk * m * sinarg;
    b.e[i] = d.defined ? e : 0.0f;
    b.grad[i] = d.defined && f != 0.0f ? deriv : 0;
    b.r[i] = dihedral_grad(b, i, d, f) ? 0.0f : 1.0f;
  }
  // The warning of a short central bond: one by one.
  for (int i = 0; i < n; ++i) b.slow[i] = b.grad[i] && b.r[i] != 0.0f;
}

void distance_gaussians(Block& b, int deriv) {
  const int n = b.n;
  for (int i = 0; i < n; ++i) {
    const float dx = b.x[0][i] - b.x[1][i], dy = b.y[0][i] - b.y[1][i],
                dz = b.z[0][i] - b.z[1][i];
    b.r[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
    b.gx[0][i] = dx, b.gy[0][i] = dy, b.gz[0][i] = dz;
  }
  // The densities (kern::multi_gaussian), mode by mode over the lanes: the
  // arguments of the exponentials, the library's exponentials, then the
  // sums in mode order and the library's logarithm.
  constexpr float a = 0.0763888881f, bb = 0.694444418f, norm = 2.50662827f, floor = 1.2e-38f;
  const int modes = b.modality[0];
  for (int k = 0; k < modes; ++k) {
    for (int i = 0; i < n; ++i) {
      const float w = b.mcoef[k][i], mean = b.mg[k][i], sd = b.msd[k][i];
      const float z = (b.r[i] - mean) / sd;
      const float az = std::fabs(z);
      const float t = az * a + bb;
      const float zf = z / t;
      const bool far = az > 4.0f;
      const float zt = far ? zf : z;
      const float g = far ? zf * bb / (t * t) : z;
      b.mvalid[k][i] = (sd > 0.0f) & (std::fabs(zt) <= 12.0f);
      b.marg[k][i] = -zt * zt / 2.0f;
      b.mcoef[k][i] = w / (sd * norm);
      b.mg[k][i] = g;
      b.msd[k][i] = sd;
    }
    for (int i = 0; i < n; ++i)
      if (b.mvalid[k][i]) b.marg[k][i] = std::exp(b.marg[k][i]);
  }
  for (int i = 0; i < n; ++i) b.value[i] = 0.0f, b.gl[i] = 0.0f;
  for (int k = 0; k < modes; ++k)
    for (int i = 0; i < n; ++i) {
      const float pk = b.mcoef[k][i] * b.marg[k][i];
      const float sum = b.value[i] + pk, slope = b.gl[i] + pk * b.mg[k][i] / b.msd[k][i];
      const int valid = b.mvalid[k][i];
      b.value[i] = valid ? sum : b.value[i];
      b.gl[i] = valid ? slope : b.gl[i];
    }
  for (int i = 0; i < n; ++i) {
    const float sum = b.value[i], scale = b.scale[i];
    const bool floored = !(sum >= floor);
    b.e[i] = -scale * kRT * std::log(floored ? floor : sum);
    b.p0[i] = floored ? 0.0f : scale * kRT * (b.gl[i] / sum);
  }
  for (int i = 0; i < n; ++i) {
    const float r = b.r[i], f = b.p0[i];
    b.grad[i] = deriv & (f != 0.0f) & (std::fabs(r) >= kGuardF);
    b.slow[i] = 0;
    const float c = f / r;
    const float ux = c * b.gx[0][i], uy = c * b.gy[0][i], uz = c * b.gz[0][i];
    b.gx[0][i] = ux, b.gy[0][i] = uy, b.gz[0][i] = uz;
    b.gx[1][i] = -1.0f * ux, b.gy[1][i] = -1.0f * uy, b.gz[1][i] = -1.0f * uz;
  }
}

// Gathers lane i of the block: coordinates of the kind's atoms, scale and
// the parameters the vector loops read.
template <int NA>
inline void gather_atoms(Block& b, int i, const Coords& c) {
  const int* a = b.atoms[i];
  for (int j = 0; j < NA; ++j) {
    const int at = a[j] - 1;
    b.x[j][i] = c.x[at], b.y[j][i] = c.y[at], b.z[j][i] = c.z[at];
  }
}
inline void gather(Block& b, int i, const Coords& c) {
  switch (kAtoms[b.kind]) {
    case 2:
      gather_atoms<2>(b, i, c);
      break;
    case 3:
      gather_atoms<3>(b, i, c);
      break;
    default:
      gather_atoms<4>(b, i, c);
      break;
  }
  const float* p = b.p[i];
  if (b.kind == DIHEDRAL_COSINE) {
    b.side[i] = static_cast<float>(b.modality[i]);
    // The phase's cosine and sine as kern::cosine_of_dihedral takes them.
    const float phase = p[0];
    float cp = 1.0f, sp = 0.0f;
    if (phase != 0.0f) {
      if (!(phase == b.phase)) b.phase = phase, b.phase_cos = std::cos(phase), b.phase_sin = std::sin(phase);
      cp = b.phase_cos, sp = b.phase_sin;
    }
    b.p0[i] = cp, b.p1[i] = sp, b.value[i] = p[1];
  } else if (b.kind == DISTANCE_GAUSSIANS) {
    // Weight, mean and deviation of each mode (replaced by the evaluation).
    const int modes = b.modality[i];
    for (int k = 0; k < modes; ++k)
      b.mcoef[k][i] = p[k], b.mg[k][i] = p[modes + k], b.msd[k][i] = p[2 * modes + k];
  } else {
    b.p0[i] = p[0], b.p1[i] = p[1];
  }
}

void evaluate(Block& b, int deriv) {
  switch (b.kind) {
    case DISTANCE_HARMONIC:
      return distance_harmonic(b, deriv);
    case ANGLE_HARMONIC:
      return angle_harmonic(b, deriv);
    case DIHEDRAL_HARMONIC:
      return dihedral_harmonic(b, deriv);
    case DIHEDRAL_COSINE:
      return dihedral_cosine(b, deriv);
    case DISTANCE_GAUSSIANS:
      return distance_gaussians(b, deriv);
    case SCALAR:
      return;
  }
}

inline void add_energy(bool groups, int g, float e, std::array<double, 34>& group_sum,
                       double& total) {
  if (groups)
    group_sum[g] += e;
  else
    total += e;
}

// One restraint by the one-by-one evaluation.
inline float one_restraint(bool deriv, float scale, const int* h, const int* atoms,
                           const float* p, const EvalSettings& s, const Coords& c, Grad& g) {
  int fault = kern::FAULT_NONE;
  const float e =
      kern::restraint_energy(deriv, scale, h[0], h[1], h[2], atoms, h[4], p, s, c, g, fault);
  if (fault != kern::FAULT_NONE) report_fault(fault, h[0], h[2], "featpdf2");
  return e;
}

// Adds the energies and gradient contributions of a block in selection
// order (the slow lanes evaluated one by one at their place); K gives the
// atoms and their order of addition.
template <Kind K>
void add_block(const Block& b, bool deriv, bool groups, const RestraintViews& r,
               const EvalSettings& s, const Coords& c, Grad& g,
               std::array<double, 34>& group_sum, double& total) {
  for (int j = 0; j < b.n; ++j) {
    float e = b.e[j];
    if (b.slow[j]) {
      e = one_restraint(deriv, b.scale[j], r.hdr + 7 * (b.k[j] - 1), b.atoms[j], b.p[j], s, c, g);
    } else if (b.grad[j]) {
      const int* a = b.atoms[j];
      for (int q = 0; q < kAtoms[K]; ++q) {
        const int at = a[kAddOrder[K][q]] - 1;
        g.dx[at] += b.gx[q][j];
        g.dy[at] += b.gy[q][j];
        g.dz[at] += b.gz[q][j];
      }
    }
    add_energy(groups, b.group[j], e, group_sum, total);
  }
}

}  // namespace

void restraint_energies(bool deriv, bool groups, const int* sel, int nsel,
                        const RestraintViews& r, const std::array<float, 34>& factor,
                        int nphycns, const EvalSettings& s, const Coords& c, Grad& g,
                        std::array<double, 34>& group_sum, double& total, int first) {
  Block b;
  int i = 0;
  while (i < nsel) {
    const int k = sel[i];
    if (k < 1 || k > r.ncsr) {
      wrtmsg(565, "objfunc", {.I = {r.ncsr_declared, r.nsel_declared, first + i + 1, k}});
      ++i;
      continue;
    }
    const int* h = r.hdr + 7 * (k - 1);
    const int grp = h[3];
    if (static_cast<unsigned>(grp - 1) >= static_cast<unsigned>(nphycns)) {
      ++i;
      continue;
    }
    b.kind = kind_of(h);
    if (b.kind == SCALAR) {
      const float e = one_restraint(deriv, factor[grp], h, r.indatm + r.iatm[k - 1] - 1,
                                    r.pcsr + r.ipcsr[k - 1] - 1, s, c, g);
      add_energy(groups, grp, e, group_sum, total);
      ++i;
      continue;
    }
    // The block: following restraints of the same kind (those outside the
    // groups in use are passed over, as they add nothing).
    b.n = 0;
    for (; i < nsel && b.n < kBlock; ++i) {
      const int kk = sel[i];
      if (kk < 1 || kk > r.ncsr) break;
      const int* hh = r.hdr + 7 * (kk - 1);
      const int gg = hh[3];
      if (static_cast<unsigned>(gg - 1) >= static_cast<unsigned>(nphycns)) continue;
      if (kind_of(hh) != b.kind) break;
      // A block of gaussians has one number of modes.
      if (b.n > 0 && b.kind == DISTANCE_GAUSSIANS && hh[1] != b.modality[0]) break;
      const int n = b.n++;
      b.k[n] = kk;
      b.group[n] = gg;
      b.atoms[n] = r.indatm + r.iatm[kk - 1] - 1;
      b.p[n] = r.pcsr + r.ipcsr[kk - 1] - 1;
      b.side[n] = side_of(hh[0]);
      b.modality[n] = hh[1];
      b.scale[n] = factor[gg];
      gather(b, n, c);
    }
    evaluate(b, deriv);
    switch (b.kind) {
      case DISTANCE_HARMONIC:
      case DISTANCE_GAUSSIANS:
        add_block<DISTANCE_HARMONIC>(b, deriv, groups, r, s, c, g, group_sum, total);
        break;
      case ANGLE_HARMONIC:
        add_block<ANGLE_HARMONIC>(b, deriv, groups, r, s, c, g, group_sum, total);
        break;
      default:
        add_block<DIHEDRAL_HARMONIC>(b, deriv, groups, r, s, c, g, group_sum, total);
        break;
    }
  }
}
