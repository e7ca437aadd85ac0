// The interpolation builder of BUILD_MODEL.
#include <array>
#include <cmath>

#include "foundation/random.h"
#include "foundation/undefined.h"
#include "topology/build.h"

namespace {

constexpr double kStick = 1.5;   // length of an outward stick per unit of its length parameter
constexpr double kNoise = 0.4;   // noise (r - 1) * 0.4 on every placed coordinate
constexpr double kTiny = 1e-8;   // least length of an outward direction

using Point = std::array<double, 3>;

struct Stick {
  Point start, end;
  int first = 0, last = -1;  // atoms placed on the stick
};

class Interpolator {
 public:
  Interpolator(ranlib_common& random, int& seed, std::span<float> x, std::span<float> y,
               std::span<float> z, int natm, int method)
      : random_(random), seed_(seed), x_(x), y_(y), z_(z), natm_(natm), method_(method) {}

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
  Point outward(int a) const {
    const Point p = at(a);
    Point u{p[0] - centre_[0], p[1] - centre_[1], p[2] - centre_[2]};
    const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (len < kTiny) {
      const double d = 1.0 / std::sqrt(3.0);
      return {d, d, d};
    }
    for (double& v : u) v /= len;
    return u;
  }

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

  ranlib_common& random_;
  int& seed_;
  std::span<float> x_, y_, z_;
  int natm_, method_;
  Point centre_{};
};

}  // namespace

void build_interpolation(bool initialize, ranlib_common& random, int& seed, std::span<float> x,
                         std::span<float> y, std::span<float> z, int natm, int method) {
  Interpolator(random, seed, x, y, z, natm, method).run(initialize);
}
