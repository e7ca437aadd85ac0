// The arithmetic of restraint evaluation, written once for any real type:
// feature values with the geometry their derivatives need, the mathematical
// forms (energy and its derivative with respect to the feature), and the
// combined evaluation of one restraint on coordinates with its gradient.
//
// The program instantiates these with float; the tests also instantiate them
// with double to check the analytic derivatives tightly. Nothing here writes
// a message: faults are returned as codes and reported by the callers.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "foundation/cubic_spline.h"
#include "restraints/eval.h"

// The geometry and the common forms are inlined into the restraint loop.
#define KERN_INLINE inline __attribute__((always_inline))

namespace kern {

// Faults that a restraint's evaluation can meet; the caller reports them.
enum Fault : int {
  FAULT_NONE = 0,
  FAULT_FORM,        // form code outside 1..10 (message 235 with the form)
  FAULT_FEATURE,     // feature code 5 or outside 1..8 (message 202)
  FAULT_DIFFERENCE,  // no difference rule for the feature (message 235)
};

template <class R>
inline constexpr R kGuard = R(1e-15f);  // smallest divisor of the guarded divisions
template <class R>
inline constexpr R kTurn = R(6.2831855f);
template <class R>
inline constexpr R kHalfTurn = R(3.1415927f);
inline constexpr float kUndefined = -999.0f;

// max(|x|, 1e-15) with the sign of x (0 counts as positive).
template <class R>
KERN_INLINE R divide3(R x) {
  if (std::fabs(x) >= kGuard<R>) return x;
  return x < R(0) ? -kGuard<R> : kGuard<R>;
}

// a - b of two angles in radians, each first reduced by the remainder of
// division by a turn, then corrected once in each direction into [-pi, pi].
// (The remainder of a value within one turn is the value itself, so the
// common case needs no division.)
template <class R>
KERN_INLINE R diffrad2(R a, R b) {
  if (!(std::fabs(a) < kTurn<R>)) a = static_cast<R>(std::fmod(double(a), double(kTurn<R>)));
  if (!(std::fabs(b) < kTurn<R>)) b = static_cast<R>(std::fmod(double(b), double(kTurn<R>)));
  R d = a - b;
  if (d < -kHalfTurn<R>) d += kTurn<R>;
  if (d > kHalfTurn<R>) d -= kTurn<R>;
  return d;
}

// The difference of a feature value from a reference in the feature's unit:
// wrapped for angles and dihedral angles, plain for distances and per-atom
// values; no rule for dihedral pairs and the rejected code (fault, 0.0).
template <class R>
KERN_INLINE R deltaf(R x, R ref, int feat, int& fault) {
  switch (feat) {
    case FEAT_DISTANCE:
    case FEAT_MIN_DISTANCE:
    case FEAT_ATOM_VALUE:
    case FEAT_NEIGHBOUR_COUNT:
      return x - ref;
    case FEAT_ANGLE:
    case FEAT_DIHEDRAL:
      return diffrad2(x, ref);
    default:
      fault = FAULT_DIFFERENCE;
      return R(0);
  }
}

// ---------------------------------------------------------------------------
// Forms: the energy e and its derivative f with respect to the feature, both
// already multiplied by the scale. f2 is the derivative with respect to the
// second value of a dihedral pair (form 9 only).

template <class R>
struct EF {
  R e = R(0);
  R f = R(0);
  R f2 = R(0);
};

// Form 3 on a normalised deviation: the harmonic well of forms 1 to 3.
template <class R>
KERN_INLINE EF<R> harmonic(R scale, R x, int feat, R mean, R sd, int& fault) {
  const R z = deltaf(x, mean, feat, fault) / sd;
  const R rt = R(RT);
  return {scale * rt * z * z / R(2), scale * rt * z / sd};
}

// Form 1: a harmonic wall below the bound; form 2: above it. Which side is
// violated is decided on the plain difference; the energy uses the
// feature's own difference (wrapped for angles), in the value-only and in
// the combined evaluation alike.
template <class R>
KERN_INLINE EF<R> lower_bound(R scale, R x, int feat, const R* p, int& fault) {
  const R d = x - p[0];
  if (!(d < R(0))) return {};
  return harmonic(scale, x, feat, p[0], p[1], fault);
}
template <class R>
KERN_INLINE EF<R> upper_bound(R scale, R x, int feat, const R* p, int& fault) {
  const R d = x - p[0];
  if (!(d > R(0))) return {};
  return harmonic(scale, x, feat, p[0], p[1], fault);
}

// Form 4: -RT ln of a sum of n normalised gaussians (weights p[0..n-1],
// means p[n..2n-1], standard deviations p[2n..3n-1]). A mode farther than 4
// standard deviations uses the transformed deviation z / t, t = |z| 11/144 +
// 25/36, so that a far mode has a bounded energy and a vanishing slope.
// Value and slope treat every mode alike: a mode whose standard deviation is
// not positive, or whose transformed deviation exceeds 12, adds nothing. The
// sum is floored at 1.2e-38, which caps the energy at 51.525 scale; on the
// floor the energy is constant and its slope 0.0.
template <class R>
inline EF<R> multi_gaussian(R scale, R x, int feat, int n, const R* p, int& fault) {
  constexpr R a = R(0.0763888881f), b = R(0.694444418f);
  constexpr R norm = R(2.50662827f), floor = R(1.2e-38f);
  R sum = R(0), slope = R(0);
  for (int k = 0; k < n; ++k) {
    const R w = p[k], mean = p[n + k], sd = p[2 * n + k];
    if (!(sd > R(0))) continue;
    const R z = deltaf(x, mean, feat, fault) / sd;
    R zt = z, g = z;
    const R az = std::fabs(z);
    if (az > R(4)) {
      const R t = az * a + b;
      zt = z / t;
      g = zt * b / (t * t);
    }
    if (!(std::fabs(zt) <= R(12))) continue;
    const R pk = w / (sd * norm) * std::exp(-zt * zt / R(2));
    sum += pk;
    slope += pk * g / sd;
  }
  const R rt = R(RT);
  if (!(sum >= floor)) return {-scale * rt * std::log(floor), R(0)};
  return {-scale * rt * std::log(sum), scale * rt * (slope / sum)};
}

// The switching function of the non-bonded forms: 1 up to on, 0 beyond off,
// a cubic with zero slopes at both ends between them (c3 = 1/d^3); and its
// derivative (c6 = 6/d^3).
template <class R>
inline R switch_value(R r, R on, R off, R c3) {
  if (r <= on) return R(1);
  if (r > off) return R(0);
  const R d = off - r;
  return c3 * d * d * (off + R(2) * r - R(3) * on);
}
template <class R>
inline R switch_slope(R r, R on, R off, R c6) {
  if (r < on || r > off) return R(0);
  return c6 * (off - r) * (on - r);
}

// Form 5: switched (A/r)^12 - (B/r)^6.
template <class R>
inline EF<R> lennard(R scale, R r, const R* p, const EvalSettings& s) {
  const R ar = p[0] / r, br = p[1] / r;
  const R ar2 = ar * ar, ar4 = ar2 * ar2;
  const R w1 = ar4 * ar4 * ar4;
  const R br2 = br * br;
  const R w2 = br2 * br2 * br2;
  const R on = R(s.lj_on), off = R(s.lj_off);
  const R sw = switch_value(r, on, off, R(s.swlj3));
  const R dsw = switch_slope(r, on, off, R(s.swlj6));
  const R g = R(6) * w2 - R(12) * w1;
  return {scale * sw * (w1 - w2), scale * (dsw * (w1 - w2) + sw * g / r)};
}

// Form 6: switched fcoul q1 q2 / r.
template <class R>
inline EF<R> coulomb(R scale, R r, const R* p, const EvalSettings& s) {
  const R ec = R(s.fcoul) * p[0] * p[1] / r;
  const R on = R(s.cou_on), off = R(s.cou_off);
  const R sw = switch_value(r, on, off, R(s.swcou3));
  const R dsw = switch_slope(r, on, off, R(s.swcou6));
  return {scale * sw * ec, scale * (dsw * ec - sw * ec / r)};
}

// Form 7: |k| - k cos(n x + phase), periodicity n the modality.
template <class R>
inline EF<R> cosine(R scale, R x, int n, const R* p) {
  const R rn = R(n), arg = rn * x + p[0], k = p[1];
  return {scale * (std::fabs(k) - k * std::cos(arg)), scale * k * rn * std::sin(arg)};
}

// Form 9: -RT ln of a sum of n bivariate densities over the dihedral pair
// (phi, psi); per mode a weight, a mean pair, a standard-deviation pair and
// a correlation. A mode whose deviations are not positive or whose |rho| is
// not below 1 adds nothing; a mode whose exponent reaches the clamp at 80 is
// constant there and adds no slope. The sum is floored as in form 4.
template <class R>
inline EF<R> binormal(R scale, R phi, R psi, int n, const R* p) {
  constexpr R twopi = R(6.28318531f), floor = R(1.2e-38f);
  R sum = R(0), s1 = R(0), s2 = R(0);
  for (int k = 0; k < n; ++k) {
    const R w = p[k];
    const R m1 = p[n + 2 * k], m2 = p[n + 2 * k + 1];
    const R sd1 = p[3 * n + 2 * k], sd2 = p[3 * n + 2 * k + 1];
    const R rho = p[5 * n + k];
    if (!(sd1 > R(0)) || !(sd2 > R(0)) || !(std::fabs(rho) < R(1))) continue;
    const R d1 = phi - m1, d2 = psi - m2;
    const R sn1 = std::sin(d1), cs1 = std::cos(d1), sn2 = std::sin(d2), cs2 = std::cos(d2);
    const R one_rho2 = R(1) - rho * rho;
    const R q = ((R(1) - cs1) / (sd1 * sd1) - rho * sn1 * sn2 / (sd1 * sd2) +
                 (R(1) - cs2) / (sd2 * sd2)) /
                one_rho2;
    const R clamped = q < R(80) ? q : R(80);
    const R pk = w / (twopi * sd1 * sd2 * std::sqrt(one_rho2)) * std::exp(-clamped);
    sum += pk;
    if (q < R(80)) {
      const R c = pk / one_rho2;
      s1 += c * (sn1 / sd1 - rho * cs1 * sn2 / sd2) / sd1;
      s2 += c * (sn2 / sd2 - rho * sn1 * cs2 / sd1) / sd2;
    }
  }
  const R rt = R(RT);
  if (!(sum >= floor)) return {-scale * rt * std::log(floor), R(0), R(0)};
  return {-scale * rt * std::log(sum), scale * rt * (s1 / sum), scale * rt * (s2 / sum)};
}

// Form 10: the cubic spline of the parameter block (n knots).
template <class R>
inline EF<R> spline(R scale, R x, int n, const R* p) {
  return {scale * spline_value(p, n, x), scale * spline_slope(p, n, x)};
}

// Forms 4 to 10 (and codes out of range), called rather than inlined.
template <class R>
EF<R> form_ef_called(R scale, int form, int n, int feat, R x, R x2, const R* p,
                     const EvalSettings& s, int& fault) {
  switch (form) {
    case FORM_MULTI_GAUSSIAN:
      return multi_gaussian(scale, x, feat, n, p, fault);
    case FORM_LENNARD_JONES:
      return lennard(scale, x, p, s);
    case FORM_COULOMB:
      return coulomb(scale, x, p, s);
    case FORM_COSINE:
      return cosine(scale, x, n, p);
    case FORM_INERT:
      return {};
    case FORM_MULTI_BINORMAL:
      if (feat != FEAT_DIHEDRAL_PAIR) {
        fault = FAULT_DIFFERENCE;
        return {};
      }
      return binormal(scale, x, x2, n, p);
    case FORM_CUBIC_SPLINE:
      return spline(scale, x, n, p);
    default:
      fault = FAULT_FORM;
      return {};
  }
}

// The form of a restraint at the feature value(s) x (two for a dihedral
// pair, of which only form 9 uses the second). The bounds and the gaussian,
// the most common forms, are inlined.
template <class R>
KERN_INLINE EF<R> form_ef(R scale, int form, int n, int feat, R x, R x2, const R* p,
                          const EvalSettings& s, int& fault) {
  switch (form) {
    case FORM_LOWER_BOUND:
      return lower_bound(scale, x, feat, p, fault);
    case FORM_UPPER_BOUND:
      return upper_bound(scale, x, feat, p, fault);
    case FORM_GAUSSIAN:
      return harmonic(scale, x, feat, p[0], p[1], fault);
    default:
      return form_ef_called(scale, form, n, feat, x, x2, p, s, fault);
  }
}

// ---------------------------------------------------------------------------
// Geometry.

template <class R>
struct V3 {
  R x, y, z;
};
template <class R>
KERN_INLINE V3<R> at(const CoordsT<R>& c, int a) {
  return {c.x[a - 1], c.y[a - 1], c.z[a - 1]};
}
template <class R>
KERN_INLINE V3<R> operator-(V3<R> a, V3<R> b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class R>
KERN_INLINE V3<R> operator*(R s, V3<R> a) {
  return {s * a.x, s * a.y, s * a.z};
}
template <class R>
KERN_INLINE V3<R> operator+(V3<R> a, V3<R> b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class R>
KERN_INLINE R dot(V3<R> a, V3<R> b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class R>
KERN_INLINE V3<R> cross(V3<R> a, V3<R> b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <class R>
KERN_INLINE R norm(V3<R> a) {
  return std::sqrt(dot(a, a));
}
template <class R>
KERN_INLINE void add(GradT<R>& g, int a, V3<R> v) {
  g.dx[a - 1] += v.x;
  g.dy[a - 1] += v.y;
  g.dz[a - 1] += v.z;
}

// An angle at a2 between a1 and a3: the arms, their lengths and the cosine
// limited to [-1, 1] (0.0 when an arm has no length).
template <class R>
struct AngleGeom {
  V3<R> u, v;
  R lu, lv, c;
};
template <class R>
KERN_INLINE AngleGeom<R> angle_geom(const CoordsT<R>& c, const int* a) {
  const V3<R> r2 = at(c, a[1]);
  AngleGeom<R> g;
  g.u = at(c, a[0]) - r2;
  g.v = at(c, a[2]) - r2;
  g.lu = norm(g.u);
  g.lv = norm(g.v);
  const R prod = g.lu * g.lv;
  R cs = prod < kGuard<R> ? R(0) : dot(g.u, g.v) / prod;
  if (cs > R(1)) cs = R(1);
  if (cs < R(-1)) cs = R(-1);
  g.c = cs;
  return g;
}
// Adds f times the derivatives of the angle (cosine cth, sine sth) to its
// atoms: (c u^ - v^)/(|u| s) for a1, (c v^ - u^)/(s |v|) for a3, minus their
// sum for a2; the lengths and products guarded against 0.
template <class R>
KERN_INLINE void add_angle_grad(GradT<R>& g, const int* a, const AngleGeom<R>& ag, R cth, R sth,
                                R f) {
  const V3<R> uh = (R(1) / divide3(ag.lu)) * ag.u, vh = (R(1) / divide3(ag.lv)) * ag.v;
  const R e = divide3(ag.lu * sth), h = divide3(sth * ag.lv);
  const V3<R> d1 = (f / e) * (cth * uh - vh);
  const V3<R> d3 = (f / h) * (cth * vh - uh);
  add(g, a[0], d1);
  add(g, a[2], d3);
  add(g, a[1], R(-1) * (d1 + d3));
}

// A dihedral angle of four atoms with the vectors its derivatives need:
// F = r1 - r2, G = r3 - r2, H = r3 - r4, A = F x G, B = G x H, |A|^2, |B|^2
// and |G|. The angle is undefined (-999.0) when |A| |B| < 1e-4, that is for
// collinear atoms. Its cosine is A.B / (|A||B|) and its sine |G| A.H /
// (|A||B|), so the angle is atan2(|G| A.H, A.B) without normalising.
template <class R>
struct DihedralGeom {
  V3<R> f, g, h, a, b;
  R a2, b2, gl;
  bool defined;
};
template <class R>
KERN_INLINE DihedralGeom<R> dihedral_geom(const CoordsT<R>& c, const int* p) {
  const V3<R> r2 = at(c, p[1]), r3 = at(c, p[2]);
  DihedralGeom<R> d;
  d.f = at(c, p[0]) - r2;
  d.g = r3 - r2;
  d.h = r3 - at(c, p[3]);
  d.a = cross(d.f, d.g);
  d.b = cross(d.g, d.h);
  d.a2 = dot(d.a, d.a);
  d.b2 = dot(d.b, d.b);
  d.gl = norm(d.g);
  d.defined = !(d.a2 * d.b2 < R(1e-8f));
  return d;
}
// The polynomial c[0] + c[1] x + ... + c[N - 1] x^(N - 1).
template <std::size_t N>
KERN_INLINE float horner(float x, const float (&c)[N]) {
  // Unrolled at compile time (p = p x + c[k] for k = N - 2 down to 0), so
  // that a loop over many values around it vectorises.
  float p = c[N - 1];
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    ((p = p * x + c[N - 2 - K]), ...);
  }(std::make_index_sequence<N - 1>{});
  return p;
}

// The coefficients of the polynomials of atan2_single and acos_single.
inline constexpr float kAtan[] = {-0.3333314528f, 0.1999355085f, -0.1420889944f,
                                  0.1065626393f,  -0.0752896400f, 0.0429096138f,
                                  -0.0161657367f, 0.0028662257f};
inline constexpr float kAcos[] = {1.5707963050f,  -0.2145988016f, 0.0889789874f,
                                  -0.0501743046f, 0.0308918810f,  -0.0170881256f,
                                  0.0066700901f,  -0.0012624911f};

// atan2 of single-precision values by the polynomial of Hastings (Handbook
// of Mathematical Functions 4.4.49, error below 2e-8 rad on the reduced
// argument), a few times faster than the library's and within the precision
// of the result; signs follow the dihedral convention (an angle of pi is
// positive). Zeros, infinities and NaN go to the library.
KERN_INLINE float atan2_single(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
  if (!(big > 0.0f) || !(big < 3.0e38f)) return std::atan2(y, x);
  const float t = small / big, t2 = t * t;
  float r = t + t * t2 * horner(t2, kAtan);
  if (ay > ax) r = 1.57079633f - r;
  if (x < 0.0f) r = 3.14159265f - r;
  return y < 0.0f ? -r : r;
}

// arccos of a single-precision value in [-1, 1] by the polynomial of
// Hastings (Handbook of Mathematical Functions 4.4.46, error below 2e-8 rad),
// faster than the library's; values outside [-1, 1] and NaN go to the
// library.
KERN_INLINE float acos_single(float c) {
  const float a = std::fabs(c);
  if (!(a <= 1.0f)) return std::acos(c);
  const float r = std::sqrt(1.0f - a) * horner(a, kAcos);
  return c < 0.0f ? 3.14159265f - r : r;
}

// The angle of a clamped cosine.
template <class R>
KERN_INLINE R angle_of(R c) {
  if constexpr (std::is_same_v<R, float>)
    return acos_single(c);
  else
    return std::acos(c);
}

template <class R>
KERN_INLINE R dihedral_value(const DihedralGeom<R>& d) {
  if (!d.defined) return R(kUndefined);
  const R y = d.gl * dot(d.a, d.h), x = dot(d.a, d.b);
  if constexpr (std::is_same_v<R, float>)
    return atan2_single(y, x);
  else
    return std::atan2(y, x);
}

// Writes the warning of a dihedral whose central bond is shorter than
// sqrt(1e-15) (defined in features.cpp).
void warn_short_central_bond(float length);

// Adds f times the derivatives of the dihedral angle to its four atoms:
// |G|/|A|^2 A for a1 and -|G|/|B|^2 B for a4 (0 when the square is below
// 1e-15); a2 and a3 from these with t = F.G/|G|^2 and w = G.H/|G|^2.
template <class R>
KERN_INLINE void add_dihedral_grad(GradT<R>& grad, const int* p, const DihedralGeom<R>& d, R f) {
  const V3<R> d1 = d.a2 < kGuard<R> ? V3<R>{R(0), R(0), R(0)} : (f * d.gl / d.a2) * d.a;
  const V3<R> d4 = d.b2 < kGuard<R> ? V3<R>{R(0), R(0), R(0)} : (-f * d.gl / d.b2) * d.b;
  R g2 = d.gl * d.gl;
  if (g2 < kGuard<R>) {
    warn_short_central_bond(static_cast<float>(d.gl));
    g2 = kGuard<R>;
  }
  const R t = dot(d.f, d.g) / g2, w = dot(d.g, d.h) / g2;
  add(grad, p[0], d1);
  add(grad, p[1], (t - R(1)) * d1 + (-w) * d4);
  add(grad, p[2], (w - R(1)) * d4 + (-t) * d1);
  add(grad, p[3], d4);
}

// Form 7 on a dihedral angle from its cosine and sine, without the angle
// itself: cos(n phi + phase) and sin(n phi + phase) by the angle-addition
// recurrence (periodicity 1 to 6; the caller takes the angle otherwise).
template <class R>
KERN_INLINE EF<R> cosine_of_dihedral(R scale, const DihedralGeom<R>& d, int n, const R* p) {
  const R inv = R(1) / std::sqrt(d.a2 * d.b2);
  const R c1 = dot(d.a, d.b) * inv, s1 = d.gl * dot(d.a, d.h) * inv;
  R cn = c1, sn = s1;
  for (int k = 1; k < n; ++k) {
    const R c = cn * c1 - sn * s1;
    sn = sn * c1 + cn * s1;
    cn = c;
  }
  const R phase = p[0], k = p[1];
  R cp = R(1), sp = R(0);
  if (phase != R(0)) cp = std::cos(phase), sp = std::sin(phase);
  const R cosarg = cn * cp - sn * sp, sinarg = sn * cp + cn * sp;
  return {scale * (std::fabs(k) - k * cosarg), scale * k * R(n) * sinarg};
}

// Distance of two atoms and, with f, their derivative contributions.
template <class R>
inline void add_distance_grad(GradT<R>& g, int a1, int a2, V3<R> d, R r, R f) {
  if (!(std::fabs(r) >= kGuard<R>)) return;
  const V3<R> u = (f / r) * d;
  add(g, a1, u);
  add(g, a2, R(-1) * u);
}

// The pair (k, k + 1 in 0-based list positions) of smallest distance among
// the m / 2 pairs of a minimum-distance feature; the first of equal pairs.
template <class R>
inline R min_distance(const CoordsT<R>& c, const int* a, int m, int& kmin) {
  kmin = 0;
  R best = norm(at(c, a[0]) - at(c, a[1]));
  for (int k = 2; k + 1 < m; k += 2) {
    const R d = norm(at(c, a[k]) - at(c, a[k + 1]));
    if (d < best) {
      best = d;
      kmin = k;
    }
  }
  return best;
}

// Feature values on coordinates: the number of values (1, or 2 for a
// dihedral pair) or 0 for an unsupported feature code. Used where only the
// values are wanted (violation reports, restraint derivation).
template <class R>
inline int feature_values(const CoordsT<R>& c, const int* a, int m, int feat, R v[2]) {
  switch (feat) {
    case FEAT_DISTANCE:
      v[0] = norm(at(c, a[0]) - at(c, a[1]));
      return 1;
    case FEAT_ANGLE:
      v[0] = angle_of(angle_geom(c, a).c);
      return 1;
    case FEAT_DIHEDRAL:
      v[0] = dihedral_value(dihedral_geom(c, a));
      return 1;
    case FEAT_DIHEDRAL_PAIR:
      v[0] = dihedral_value(dihedral_geom(c, a));
      v[1] = dihedral_value(dihedral_geom(c, a + 4));
      return 2;
    case FEAT_MIN_DISTANCE: {
      int k;
      v[0] = min_distance(c, a, m, k);
      return 1;
    }
    case FEAT_ATOM_VALUE:
      v[0] = c.atmacc[a[0] - 1];
      return 1;
    case FEAT_NEIGHBOUR_COUNT:
      v[0] = R(c.natngh[a[0] - 1]);
      return 1;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// One restraint on coordinates: the feature, its form and, when deriv is
// set, the gradient added to g at the restraint's atoms. A dihedral angle of
// collinear atoms is undefined: such a restraint contributes nothing.
template <class R>
inline R restraint_energy(bool deriv, R scale, int form, int n, int feat, const int* a, int m,
                          const R* p, const EvalSettings& s, const CoordsT<R>& c, GradT<R>& g,
                          int& fault) {
  if (form == FORM_INERT) return R(0);
  switch (feat) {
    case FEAT_DISTANCE: {
      const V3<R> d = at(c, a[0]) - at(c, a[1]);
      const R r = norm(d);
      const EF<R> ef = form_ef(scale, form, n, feat, r, R(0), p, s, fault);
      if (deriv && ef.f != R(0)) add_distance_grad(g, a[0], a[1], d, r, ef.f);
      return ef.e;
    }
    case FEAT_ANGLE: {
      const AngleGeom<R> ag = angle_geom(c, a);
      const R theta = angle_of(ag.c);
      const EF<R> ef = form_ef(scale, form, n, feat, theta, R(0), p, s, fault);
      // An arm of no length: the cosine is held at 0, the energy level.
      if (deriv && ef.f != R(0) && ag.lu * ag.lv >= kGuard<R>) {
        const R one_c2 = R(1) - ag.c * ag.c;
        const R sth = std::sqrt(one_c2 > R(0) ? one_c2 : R(0));
        add_angle_grad(g, a, ag, ag.c, sth, ef.f);
      }
      return ef.e;
    }
    case FEAT_DIHEDRAL: {
      const DihedralGeom<R> d = dihedral_geom(c, a);
      if (!d.defined) return R(0);
      const EF<R> ef = form == FORM_COSINE && n >= 1 && n <= 6
                           ? cosine_of_dihedral(scale, d, n, p)
                           : form_ef(scale, form, n, feat, dihedral_value(d), R(0), p, s, fault);
      if (deriv && ef.f != R(0)) add_dihedral_grad(g, a, d, ef.f);
      return ef.e;
    }
    case FEAT_DIHEDRAL_PAIR: {
      const DihedralGeom<R> d1 = dihedral_geom(c, a), d2 = dihedral_geom(c, a + 4);
      if (!d1.defined || !d2.defined) return R(0);
      const EF<R> ef =
          form_ef(scale, form, n, feat, dihedral_value(d1), dihedral_value(d2), p, s, fault);
      if (deriv) {
        if (ef.f != R(0)) add_dihedral_grad(g, a, d1, ef.f);
        if (ef.f2 != R(0)) add_dihedral_grad(g, a + 4, d2, ef.f2);
      }
      return ef.e;
    }
    case FEAT_MIN_DISTANCE: {
      int k;
      const R r = min_distance(c, a, m, k);
      const EF<R> ef = form_ef(scale, form, n, feat, r, R(0), p, s, fault);
      if (deriv && ef.f != R(0))
        add_distance_grad(g, a[k], a[k + 1], at(c, a[k]) - at(c, a[k + 1]), r, ef.f);
      return ef.e;
    }
    case FEAT_ATOM_VALUE:
    case FEAT_NEIGHBOUR_COUNT: {
      R v[2];
      feature_values(c, a, m, feat, v);
      return form_ef(scale, form, n, feat, v[0], R(0), p, s, fault).e;
    }
    default:
      fault = FAULT_FEATURE;
      return R(0);
  }
}

// One restraint at given feature values (two for a dihedral pair), without
// coordinates and without derivatives. An undefined dihedral angle gives 0.0.
template <class R>
inline R restraint_value(R scale, const R* x, int form, int n, int feat, const R* p,
                         const EvalSettings& s, int& fault) {
  if (form == FORM_INERT) return R(0);
  if (feat == FEAT_UNSUPPORTED || feat < FEAT_DISTANCE || feat > FEAT_NEIGHBOUR_COUNT) {
    fault = FAULT_FEATURE;
    return R(0);
  }
  const bool pair = feat == FEAT_DIHEDRAL_PAIR;
  if ((feat == FEAT_DIHEDRAL || pair) && x[0] == R(kUndefined)) return R(0);
  if (pair && x[1] == R(kUndefined)) return R(0);
  return form_ef(scale, form, n, feat, x[0], pair ? x[1] : R(0), p, s, fault).e;
}

}  // namespace kern
