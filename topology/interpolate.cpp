// The interpolation builder of BUILD_MODEL.
#include <array>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/random.h"
#include "foundation/undefined.h"
#include "topology/build.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kStick = 1.5;   // length of an outward stick per unit of its length parameter
constexpr double kNoise = 0.4;   // noise (r - 1) * 0.4 on every placed coordinate
constexpr double kTiny = 1e-8;   // least length of an outward direction

// Long runs of residues are laid along a coil wound round a ring instead of a
// stick: a stick between two anchors a few angstroms apart, or the short
// stick of a chain end, would crowd hundreds of atoms into a ball the
// optimisation cannot untangle.
constexpr int kLongRun = 8;          // least residues of a run laid on the coil
constexpr double kCaCa = 3.8;        // path per residue between consecutive CA atoms
constexpr double kPitch = 5.0;       // rise of the coil per turn along the ring
constexpr double kCoilRadius = 6.0;  // largest radius of the coil
constexpr double kLeastCoil = 3.0;   // least radius of the coil
constexpr double kRingPerCoil = 3.0; // least ring radius in coil radii, so turns clear each other
constexpr double kTailRing = 0.75;   // part of the ring a chain end goes round
constexpr double kLift = 3.0;        // height of the coil above its anchors
constexpr double kRamp = 4 * kCaCa;  // path from an anchor up to the coil

using Point = std::array<double, 3>;

struct Stick {
  Point start, end;
  int first = 0, last = -1;  // atoms placed on the stick
};

class Interpolator {
 public:
  Interpolator(ranlib_common& random, int& seed, std::span<float> x, std::span<float> y,
               std::span<float> z, int natm, int method, std::span<const int> residue)
      : random_(random), seed_(seed), x_(x), y_(y), z_(z), natm_(natm), method_(method),
        residue_(residue) {}

  void run(bool initialize) {
    if (initialize)
      for (int a = 1; a <= natm_; ++a) x_[a - 1] = UNDEFINED_R;
    // The centre of the atoms placed at the start.
    Point sum{};
    int count = 0;
    for (int a = 1; a <= natm_; ++a)
      if (defined(a)) {
        sum[0] += x_[a - 1], sum[1] += y_[a - 1], sum[2] += z_[a - 1];
        ++count;
      }
    for (int k = 0; k < 3; ++k) centre_[k] = sum[k] / std::max(count, 1);

    int first = 0;  // first atom of the current run, 0 when none
    for (int a = 1; a <= natm_; ++a) {
      if (!defined(a)) {
        if (first == 0) first = a;
      } else if (first != 0) {
        insxyz(first, a - first);
        first = 0;
      }
    }
    if (first != 0) insxyz(first, natm_ - first + 1);
  }

 private:
  bool defined(int a) const { return a >= 1 && a <= natm_ && defined_r(x_[a - 1]); }
  Point at(int a) const { return {x_[a - 1], y_[a - 1], z_[a - 1]}; }
  double draw() { return ran3(random_, seed_); }

  // The unit direction from the centre to a placed atom. An atom at the
  // centre (the only placed atom of the model) points along the diagonal.
  Point outward(int a) const { return outward_of(at(a)); }

  // A stick end from atoms a and b with the length parameter len.
  Point findd(int a, int b, double len) {
    if (defined(a)) return at(a);
    if (defined(b)) {
      const Point p = at(b), u = outward(b);
      return {p[0] + kStick * len * u[0], p[1] + kStick * len * u[1], p[2] + kStick * len * u[2]};
    }
    Point r;
    for (double& v : r) v = (draw() - 0.5) * natm_ * kStick;
    return r;
  }

  // The sticks of the run f .. f + n - 1.
  int findd2(int f, int n, std::array<Stick, 2>& sticks) {
    const int ia = f - 1, ib = f + n;
    if (n != 1 && method_ != 2 && defined(ia) && defined(ib)) {
      if (method_ == 3) {
        const int k = n / 2;
        const double l1 = std::sqrt(static_cast<double>(k)), l2 = std::sqrt(static_cast<double>(n - k));
        sticks[0].start = findd(ia, ib - 1, l1);
        sticks[0].end = findd(ib - 1, ia, l1);
        sticks[0].first = ia + 1, sticks[0].last = ia + k;
        sticks[1].start = findd(ia + 1, ib, l2);
        sticks[1].end = findd(ib, ia + 1, l2);
        sticks[1].first = ia + k + 1, sticks[1].last = ib - 1;
        return 2;
      }
      sticks[0].start = findd(ia, ib, n);
      sticks[0].end = findd(ib, ia, n);
      sticks[0].first = ia + 1, sticks[0].last = ib - 1;
      return 1;
    }
    const int a = ia, b = defined(ia) && defined(ib) ? ib - 1 : ib;
    const double len = std::sqrt(static_cast<double>(n));
    sticks[0].start = findd(a, b, len);
    sticks[0].end = findd(b, a, len);
    sticks[0].first = ia + 1, sticks[0].last = ib - 1;
    return 1;
  }

  void insxyz(int f, int n) {
    if (method_ == 1 && lay_long_run(f, n)) return;
    std::array<Stick, 2> sticks;
    const int count = findd2(f, n, sticks);
    for (int s = 0; s < count; ++s) {
      const Stick& st = sticks[s];
      const int m = st.last - st.first + 1;
      for (int a = st.first; a <= st.last; ++a) {
        const double t = static_cast<double>(a - st.first + 1) / (m + 1);
        const double r1 = draw(), r2 = draw(), r3 = draw();
        x_[a - 1] = static_cast<float>(st.start[0] + t * (st.end[0] - st.start[0]) + (r1 - 1.0) * kNoise);
        y_[a - 1] = static_cast<float>(st.start[1] + t * (st.end[1] - st.start[1]) + (r2 - 1.0) * kNoise);
        z_[a - 1] = static_cast<float>(st.start[2] + t * (st.end[2] - st.start[2]) + (r3 - 1.0) * kNoise);
      }
    }
  }

  // The residues of the run f .. f + n - 1 (0 without residue numbers).
  int residues(int f, int n) const {
    if (static_cast<int>(residue_.size()) < f + n - 1) return 0;
    int count = 1;
    for (int a = f + 1; a < f + n; ++a)
      if (residue_[a - 1] != residue_[a - 2]) ++count;
    return count;
  }

  // Lays a long run of residues along a coil round a ring, about kCaCa of path
  // per residue, and says whether it did. A run between two anchors goes out
  // from the first and comes back to the second; a chain end goes three
  // quarters round from its anchor. The ring lies away from the centre of
  // the placed atoms. Short runs, and runs whose anchors lie at least half
  // their path apart, are left to the sticks.
  bool lay_long_run(int f, int n) {
    const int r = residues(f, n);
    if (r < kLongRun) return false;
    const int ia = f - 1, ib = f + n;
    const bool loop = defined(ia) && defined(ib);
    const double path = kCaCa * (loop ? r + 1 : r);
    Point start, end{}, v{};
    if (loop) {
      start = at(ia), end = at(ib);
      v = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
      if (norm(v) >= path / 2) return false;
    } else if (defined(ia) || defined(ib)) {
      start = at(defined(ia) ? ia : ib);
    } else {
      start = findd(ia, ib, std::sqrt(static_cast<double>(n)));
    }
    Point u;
    frame(outward_of(start), v, u);
    const Point w = cross(v, u);
    const double part = loop ? 1.0 : kTailRing;

    // The coil radius: the largest up to kCoilRadius whose ring is wide enough;
    // below kLeastCoil, whose turns would bring residues too close along the
    // chain, a plain ring.
    const double turn = 2.0 * kPi;
    auto ring_radius = [&](double rc) {
      const double wind = turn * rc / kPitch;
      return path / std::sqrt(1.0 + wind * wind) / (turn * part);
    };
    double rc = kCoilRadius;
    while (rc > 0.0 && ring_radius(rc) < kRingPerCoil * rc) rc -= 0.1;
    if (rc < kLeastCoil) rc = 0.0;
    double radius = ring_radius(rc);

    // The ring starts above the anchors, clear of the surface they lie on.
    Point mid = start;
    if (loop)
      for (int k = 0; k < 3; ++k) mid[k] = (start[k] + end[k]) / 2;
    for (int k = 0; k < 3; ++k) mid[k] += (rc + kLift) * u[k];
    // The path at t in [0, 1], before its ends are moved onto the anchors.
    auto raw = [&](double t, double ring) {
      const double theta = turn * part * t;
      const double turns = turn * part * ring / kPitch;
      const double phi = kPi / 2 + turn * turns * t;
      Point p;
      for (int k = 0; k < 3; ++k) {
        const double radial = -u[k] * std::cos(theta) - v[k] * std::sin(theta);
        const double coil = radial * std::cos(phi) + w[k] * std::sin(phi);
        p[k] = mid[k] + ring * (u[k] + radial) + rc * coil;
      }
      return p;
    };
    // Each end moved onto its anchor, the move fading out over kRamp of path.
    auto fade = [&](double t) {
      const double s = t * path;
      return s < kRamp ? 0.5 * (1.0 + std::cos(kPi * s / kRamp)) : 0.0;
    };
    const Point first = raw(0.0, radius);
    auto point = [&](double t, double ring) {
      Point p = raw(t, ring);
      const Point last = raw(1.0, ring);
      const double near_start = fade(t), near_end = loop ? fade(1.0 - t) : 0.0;
      for (int k = 0; k < 3; ++k)
        p[k] += near_start * (start[k] - first[k]) + near_end * (end[k] - last[k]);
      return p;
    };

    // Samples of the path with their length from the start; the ring scaled
    // until the path has its length.
    const int samples = std::max(64 * n, 1024);
    std::vector<double> length(samples + 1);
    auto measure = [&](double ring) {
      Point prev = point(0.0, ring);
      length[0] = 0.0;
      for (int i = 1; i <= samples; ++i) {
        const Point p = point(static_cast<double>(i) / samples, ring);
        length[i] = length[i - 1] + distance(prev, p);
        prev = p;
      }
      return length[samples];
    };
    for (int pass = 0; pass < 4; ++pass) radius *= path / measure(radius);
    measure(radius);

    // The atoms at equal steps of length, as many steps past the last atom
    // as between two atoms for a loop (the second anchor ends the path).
    const int steps = loop ? n + 1 : n;
    int i = 0;
    for (int k = 1; k <= n; ++k) {
      const double s = length[samples] * k / steps;
      while (i < samples && length[i + 1] < s) ++i;
      const double span = length[std::min(i + 1, samples)] - length[i];
      const double t = (i + (span > 0 ? (s - length[i]) / span : 0.0)) / samples;
      const Point p = point(std::min(t, 1.0), radius);
      const int a = defined(ia) || !defined(ib) ? f + k - 1 : ib - k;
      const double r1 = draw(), r2 = draw(), r3 = draw();
      x_[a - 1] = static_cast<float>(p[0] + (r1 - 1.0) * kNoise);
      y_[a - 1] = static_cast<float>(p[1] + (r2 - 1.0) * kNoise);
      z_[a - 1] = static_cast<float>(p[2] + (r3 - 1.0) * kNoise);
    }
    return true;
  }

  // The unit direction from the centre to a point, the diagonal for the centre.
  Point outward_of(const Point& p) const {
    Point u{p[0] - centre_[0], p[1] - centre_[1], p[2] - centre_[2]};
    const double len = norm(u);
    if (len < kTiny) {
      const double d = 1.0 / std::sqrt(3.0);
      return {d, d, d};
    }
    for (double& c : u) c /= len;
    return u;
  }

  // Unit v along the chord (any direction across `out` when there is none)
  // and unit u, `out` made square to v.
  static void frame(const Point& out, Point& v, Point& u) {
    double len = norm(v);
    if (len < kTiny) {
      v = std::abs(out[0]) < 0.9 ? cross(out, Point{1, 0, 0}) : cross(out, Point{0, 1, 0});
      len = norm(v);
    }
    for (double& c : v) c /= len;
    const double along = out[0] * v[0] + out[1] * v[1] + out[2] * v[2];
    u = {out[0] - along * v[0], out[1] - along * v[1], out[2] - along * v[2]};
    len = norm(u);
    if (len < kTiny) {
      u = std::abs(v[0]) < 0.9 ? cross(v, Point{1, 0, 0}) : cross(v, Point{0, 1, 0});
      len = norm(u);
    }
    for (double& c : u) c /= len;
  }
  static double norm(const Point& p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }
  static double distance(const Point& p, const Point& q) {
    return norm(Point{p[0] - q[0], p[1] - q[1], p[2] - q[2]});
  }
  static Point cross(const Point& p, const Point& q) {
    return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
  }

  ranlib_common& random_;
  int& seed_;
  std::span<float> x_, y_, z_;
  int natm_, method_;
  std::span<const int> residue_;
  Point centre_{};
};

}  // namespace

void build_interpolation(bool initialize, ranlib_common& random, int& seed, std::span<float> x,
                         std::span<float> y, std::span<float> z, int natm, int method,
                         std::span<const int> residue) {
  Interpolator(random, seed, x, y, z, natm, method, residue).run(initialize);
}
