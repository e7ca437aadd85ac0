#include "aligners/tm_search.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <unordered_map>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Gap opening of the refining dynamic programming, on the scale of one
// pair's score (at most 1).
constexpr float kGapOpen = -0.6f;

// The search cutoff: pairs closer than this after a superposition are the
// ones the next superposition is fitted on.
double search_cutoff(double d0) { return std::clamp(d0, 4.5, 8.0); }

// Largest eigenvalue's eigenvector of a symmetric 4 x 4 matrix (cyclic
// Jacobi rotations).
std::array<double, 4> top_eigenvector(std::array<double, 16> a) {
  std::array<double, 16> v{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto at = [](std::array<double, 16>& m, int r, int c) -> double& { return m[size_t(4 * r + c)]; };
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int p = 0; p < 4; ++p) {
      diag += at(a, p, p) * at(a, p, p);
      for (int q = p + 1; q < 4; ++q) off += at(a, p, q) * at(a, p, q);
    }
    if (off <= 1e-30 * (diag + 1e-300)) break;
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 4; ++q) {
        const double apq = at(a, p, q);
        if (std::fabs(apq) < 1e-300) continue;
        const double theta = (at(a, q, q) - at(a, p, p)) / (2.0 * apq);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 4; ++k) {  // columns p and q
          const double akp = at(a, k, p), akq = at(a, k, q);
          at(a, k, p) = c * akp - s * akq;
          at(a, k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {  // rows p and q
          const double apk = at(a, p, k), aqk = at(a, q, k);
          at(a, p, k) = c * apk - s * aqk;
          at(a, q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          const double vkp = at(v, k, p), vkq = at(v, k, q);
          at(v, k, p) = c * vkp - s * vkq;
          at(v, k, q) = s * vkp + c * vkq;
        }
      }
  }
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (at(a, k, k) > at(a, best, best)) best = k;
  return {at(v, 0, best), at(v, 1, best), at(v, 2, best), at(v, 3, best)};
}

double det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The three indices of a 4 x 4 matrix other than k, in order.
constexpr int kOthers[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

// The determinant of the 3 x 3 minor of a row-major 4 x 4 matrix without
// row R and column C (fixed at compile time, so that each minor is its nine
// loads and its products alone).
template <int R, int C>
double minor4(const std::array<double, 16>& m) {
  auto e = [&m](int i, int j) { return m[size_t(4 * kOthers[R][i] + kOthers[C][j])]; };
  return det3(e(0, 0), e(0, 1), e(0, 2), e(1, 0), e(1, 1), e(1, 2), e(2, 0), e(2, 1), e(2, 2));
}

// +1 for an even index, -1 for an odd one: the signs of the cofactors.
constexpr double cofactor_sign(int k) { return k % 2 == 0 ? 1.0 : -1.0; }

// Column Col of the adjugate of a 4 x 4 matrix: the cofactors of its row Col.
template <int Col>
std::array<double, 4> adjugate_column(const std::array<double, 16>& m) {
  return {cofactor_sign(Col) * minor4<Col, 0>(m), cofactor_sign(1 + Col) * minor4<Col, 1>(m),
          cofactor_sign(2 + Col) * minor4<Col, 2>(m), cofactor_sign(3 + Col) * minor4<Col, 3>(m)};
}

// The unit quaternion of the best rotation for the covariance s (s[u][v]:
// sum of b_u a_v over centred points, b moved onto a) and the sums of squares
// ga and gb: the eigenvector of the largest eigenvalue of Horn's matrix N.
// That eigenvalue is the largest root of the characteristic polynomial,
// reached by Newton's method from the upper bound (ga + gb) / 2; the vector
// is the largest column of the adjugate of N minus the root. When that column
// vanishes (points on a line or in one place) Jacobi rotations decide.
std::array<double, 4> best_quaternion(const double (&s)[3][3], double ga, double gb) {
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2], syx = s[1][0], syy = s[1][1],
               syz = s[1][2], szx = s[2][0], szy = s[2][1], szz = s[2][2];
  const std::array<double, 16> nm{sxx + syy + szz, syz - szy,       szx - sxz,        sxy - syx,
                                   syz - szy,       sxx - syy - szz, sxy + syx,        szx + sxz,
                                   szx - sxz,       sxy + syx,       -sxx + syy - szz, syz + szy,
                                   sxy - syx,       szx + sxz,       syz + szy,        -sxx - syy + szz};
  double c2 = 0.0;
  for (auto& row : s)
    for (double v : row) c2 += v * v;
  c2 *= -2.0;
  const double c1 = -8.0 * det3(sxx, sxy, sxz, syx, syy, syz, szx, szy, szz);
  double c0 = 0.0;
  c0 += cofactor_sign(0) * nm[0] * minor4<0, 0>(nm);
  c0 += cofactor_sign(1) * nm[1] * minor4<0, 1>(nm);
  c0 += cofactor_sign(2) * nm[2] * minor4<0, 2>(nm);
  c0 += cofactor_sign(3) * nm[3] * minor4<0, 3>(nm);
  double x = 0.5 * (ga + gb);
  for (int it = 0; it < 60; ++it) {
    const double x2 = x * x;
    const double p = (x2 + c2) * x2 + c1 * x + c0;
    const double dp = 4.0 * x2 * x + 2.0 * c2 * x + c1;
    if (dp == 0.0) break;
    const double next = x - p / dp;
    const bool done = std::fabs(next - x) <= 1e-11 * std::fabs(next);
    x = next;
    if (done) break;
  }
  std::array<double, 16> m = nm;
  for (int k = 0; k < 4; ++k) m[size_t(5 * k)] -= x;
  std::array<double, 4> best{};
  double best_norm = 0.0;
  const std::array<double, 4> columns[4] = {adjugate_column<0>(m), adjugate_column<1>(m),
                                             adjugate_column<2>(m), adjugate_column<3>(m)};
  for (const std::array<double, 4>& v : columns) {
    const double norm = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
    if (norm > best_norm) {
      best_norm = norm;
      best = v;
    }
  }
  // The adjugate scales as the cube of the matrix; a column far below that
  // is rounding noise.
  const double scale = 0.5 * (ga + gb);
  if (best_norm > 1e-16 * scale * scale * scale * scale * scale * scale) return best;
  return top_eigenvector(nm);
}

// The motion from the quaternion, with the centroids ca (of a) and cb (of b).
void motion_from(std::array<double, 4> q, const double (&ca)[3], const double (&cb)[3], Rigid& m) {
  const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& v : q) v /= len;
  const double q0 = q[0], qx = q[1], qy = q[2], qz = q[3];
  m.r = {q0 * q0 + qx * qx - qy * qy - qz * qz, 2 * (qx * qy - q0 * qz), 2 * (qx * qz + q0 * qy),
         2 * (qy * qx + q0 * qz), q0 * q0 - qx * qx + qy * qy - qz * qz, 2 * (qy * qz - q0 * qx),
         2 * (qz * qx - q0 * qy), 2 * (qz * qy + q0 * qx), q0 * q0 - qx * qx - qy * qy + qz * qz};
  for (int u = 0; u < 3; ++u)
    m.t[size_t(u)] = ca[u] - (m.r[size_t(3 * u)] * cb[0] + m.r[size_t(3 * u + 1)] * cb[1] +
                              m.r[size_t(3 * u + 2)] * cb[2]);
}

// Least-squares motion of the points b onto a: those of the list when one
// is given, else k from `first` to `last` (exclusive). The sums are taken in
// one pass and centred afterwards, which suits points near the origin.
bool fit_points(const float* ax, const float* ay, const float* az, const float* bx, const float* by,
                const float* bz, const int* list, size_t first, size_t last, Rigid& m,
                const float* weight = nullptr) {
  m = Rigid{};
  double sa[3] = {0, 0, 0}, sb[3] = {0, 0, 0}, s[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  double ga = 0.0, gb = 0.0, n = 0.0;
  for (size_t q = first; q < last; ++q) {
    const size_t k = list ? size_t(list[q]) : q;
    const double w = weight ? weight[k] : 1.0;
    const double a0 = ax[k], a1 = ay[k], a2 = az[k], b0 = bx[k], b1 = by[k], b2 = bz[k];
    const double wb0 = w * b0, wb1 = w * b1, wb2 = w * b2;
    sa[0] += w * a0, sa[1] += w * a1, sa[2] += w * a2;
    sb[0] += wb0, sb[1] += wb1, sb[2] += wb2;
    s[0][0] += wb0 * a0, s[0][1] += wb0 * a1, s[0][2] += wb0 * a2;
    s[1][0] += wb1 * a0, s[1][1] += wb1 * a1, s[1][2] += wb1 * a2;
    s[2][0] += wb2 * a0, s[2][1] += wb2 * a1, s[2][2] += wb2 * a2;
    ga += w * (a0 * a0 + a1 * a1 + a2 * a2);
    gb += wb0 * b0 + wb1 * b1 + wb2 * b2;
    n += w;
  }
  if (!(n > 0.0)) return false;
  const double ca[3] = {sa[0] / n, sa[1] / n, sa[2] / n}, cb[3] = {sb[0] / n, sb[1] / n, sb[2] / n};
  double norm = 0.0;
  for (int u = 0; u < 3; ++u)
    for (int v = 0; v < 3; ++v) {
      s[u][v] -= n * cb[u] * ca[v];
      norm += s[u][v] * s[u][v];
    }
  ga -= n * (ca[0] * ca[0] + ca[1] * ca[1] + ca[2] * ca[2]);
  gb -= n * (cb[0] * cb[0] + cb[1] * cb[1] + cb[2] * cb[2]);
  const bool defined = (weight || last - first >= 3) && norm > 1e-12;
  if (defined) {
    motion_from(best_quaternion(s, ga, gb), ca, cb, m);
  } else {
    for (int u = 0; u < 3; ++u) m.t[size_t(u)] = ca[u] - cb[u];
  }
  return defined;
}

// A 64-bit key per index, to hash sets and lists of indices.
std::uint64_t index_key(std::uint64_t k) {
  std::uint64_t z = k + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A set of 64-bit hashes (open addressing). A slot holds a hash of the
// current generation or is free, so that clearing costs nothing.
class HashSet {
 public:
  void clear() {
    if (++generation_ == 0) {  // every generation used: start again
      slots_.assign(slots_.size(), Slot{});
      generation_ = 1;
    }
    count_ = 0;
  }
  // False when h was in the set already.
  bool insert(std::uint64_t h) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.generation != generation_) {
        s = {h, generation_};
        ++count_;
        return true;
      }
      if (s.hash == h) return false;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t generation = 0;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, 2 * old.size()), Slot{});
    const std::uint32_t g = generation_;
    generation_ = 1;
    count_ = 0;
    for (const Slot& s : old)
      if (s.generation == g && g != 0) insert(s.hash);
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
  std::uint32_t generation_ = 1;
};

// How hard a superposition search tries.
struct Effort {
  int start_step;      // distance between fragment starts; 0: half the fragment
  int iterations;      // refits on the close pairs from each fragment
  int fragment_sizes;  // fragment lengths tried, halving from all pairs down to 4
  int polish = 0;      // weighted refits of the best motion
};

constexpr Effort kThorough{0, 8, 99, 30};
// A refinement's first superposition: fragments of all pairs down to an
// eighth of them, four refits from each, the weighted refits finishing; the
// rounds after it start warm.
constexpr Effort kFast{80, 4, 4, 5};
constexpr Effort kQuick{0, 3, 2};
constexpr Effort kGlance{1, 2, 1};
constexpr Effort kWarm{0, 8, 1, 5};
constexpr Effort kNudge{0, 1, 0, 3};
constexpr int kMinFragment = 4;

// The cells of a grid that lie near a point of a chain: a cell counts when
// its centre lies within radius of a point, give or take half a cell.
class Occupancy {
 public:
  void build(const TmChain& c, float radius, float cell) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    bool any = false;
    for (int k = 0; k < c.n(); ++k) {
      if (!c.has[size_t(k)]) continue;
      const float p[3] = {c.x[size_t(k)], c.y[size_t(k)], c.z[size_t(k)]};
      for (int u = 0; u < 3; ++u) lo[u] = std::min(lo[u], p[u]), hi[u] = std::max(hi[u], p[u]);
      any = true;
    }
    if (!any) return;
    inv_ = 1.0f / cell;
    for (int u = 0; u < 3; ++u) {
      origin_[u] = lo[u] - radius - cell;
      size_[u] = int((hi[u] + radius + cell - origin_[u]) * inv_) + 1;
    }
    cells_.assign(size_t(size_[0]) * size_t(size_[1]) * size_t(size_[2]), 0);
    const int reach = int(radius * inv_) + 1;
    const float r2 = (radius + 0.5f * cell) * (radius + 0.5f * cell);
    for (int k = 0; k < c.n(); ++k) {
      if (!c.has[size_t(k)]) continue;
      const float p[3] = {c.x[size_t(k)], c.y[size_t(k)], c.z[size_t(k)]};
      int q[3];
      for (int u = 0; u < 3; ++u) q[u] = int((p[u] - origin_[u]) * inv_);
      const int e_first = std::max(0, q[2] - reach), e_last = std::min(size_[2] - 1, q[2] + reach);
      for (int a = std::max(0, q[0] - reach); a <= std::min(size_[0] - 1, q[0] + reach); ++a)
        for (int b = std::max(0, q[1] - reach); b <= std::min(size_[1] - 1, q[1] + reach); ++b) {
          const float dx = origin_[0] + (float(a) + 0.5f) * cell - p[0];
          const float dy = origin_[1] + (float(b) + 0.5f) * cell - p[1];
          const float dxy = dx * dx + dy * dy;
          if (dxy > r2) continue;  // no cell of the column is near
          // Along the column the distance falls to the point and rises past
          // it (every step of its rounding keeps that order), so the near
          // cells are one run: its ends are found from both sides.
          auto near = [&](int e) {
            const float dz = origin_[2] + (float(e) + 0.5f) * cell - p[2];
            return dxy + dz * dz <= r2;
          };
          int lo = e_first, hi = e_last;
          while (lo <= hi && !near(lo)) ++lo;
          while (hi > lo && !near(hi)) --hi;
          for (int e = lo; e <= hi; ++e) cells_[index(a, b, e)] = 1;
        }
    }
  }
  bool at(float x, float y, float z) const {
    if (cells_.empty()) return false;
    const float p[3] = {x, y, z};
    int q[3];
    for (int u = 0; u < 3; ++u) {
      const float f = (p[u] - origin_[u]) * inv_;
      if (!(f >= 0.0f) || f >= float(size_[u])) return false;
      q[u] = int(f);
    }
    return cells_[index(q[0], q[1], q[2])] != 0;
  }

 private:
  size_t index(int a, int b, int e) const {
    return (size_t(a) * size_t(size_[1]) + size_t(b)) * size_t(size_[2]) + size_t(e);
  }
  float origin_[3] = {0, 0, 0}, inv_ = 1.0f;
  int size_[3] = {0, 0, 0};
  std::vector<unsigned char> cells_;
};

// For n pairs, the squared distance of a_k from b_k moved by the motion m
// (rotation row by row, then translation) and its score 1 / (1 + d2 inv).
void pair_terms(const float* __restrict ax, const float* __restrict ay, const float* __restrict az,
                const float* __restrict bx, const float* __restrict by, const float* __restrict bz,
                int n, const std::array<float, 12>& m, float inv, float* __restrict d2,
                float* __restrict term) {
  const float r0 = m[0], r1 = m[1], r2 = m[2], r3 = m[3], r4 = m[4], r5 = m[5], r6 = m[6],
              r7 = m[7], r8 = m[8], t0 = m[9], t1 = m[10], t2 = m[11];
  for (int k = 0; k < n; ++k) {
    const float x = bx[k], y = by[k], z = bz[k];
    const float dx = ax[k] - (r0 * x + r1 * y + r2 * z + t0);
    const float dy = ay[k] - (r3 * x + r4 * y + r5 * z + t1);
    const float dz = az[k] - (r6 * x + r7 * y + r8 * z + t2);
    const float e = dx * dx + dy * dy + dz * dz;
    d2[k] = e;
    term[k] = 1.0f / (1.0f + e * inv);
  }
}

// One column of pair scores: residue i of chain 1 against one point (x, y, z)
// of chain 2, 0 where residue i has no point.
void score_column(const float* __restrict x1, const float* __restrict y1, const float* __restrict z1,
                  const unsigned char* __restrict has, int n, float x, float y, float z, float inv,
                  float* __restrict col) {
  for (int i = 0; i < n; ++i) {
    const float dx = x1[i] - x, dy = y1[i] - y, dz = z1[i] - z;
    const float v = 1.0f / (1.0f + (dx * dx + dy * dy + dz * dz) * inv);
    col[i] = has[i] ? v : 0.0f;
  }
}

class Search {
 public:
  Search(const TmChain& c1, const TmChain& c2, int length, const TmDpSettings& dp)
      : c1_(c1), c2_(c2), n1_(c1.n()), n2_(c2.n()), length_(std::max(length, 1)), dp_(dp) {
    d0_ = tm_d0(length_);
    d02_ = d0_ * d0_;
    cut_ = search_cutoff(d0_);
    score_.assign(size_t(n1_) * size_t(std::max(n2_, 1)), 0.0f);
    tx_.resize(size_t(n2_)), ty_.resize(size_t(n2_)), tz_.resize(size_t(n2_));
    la_.resize(size_t(n1_ + n2_ + 2));
    for (auto* v : {&ax_, &ay_, &az_, &bx_, &by_, &bz_}) v->resize(size_t(n1_));
    d2_.resize(size_t(n1_));
    term_.resize(size_t(n1_));
    sel_.resize(size_t(n1_));
    lb_.resize(size_t(n1_ + n2_ + 2));
    const int n = std::max(n1_, n2_) + 1;
    key_.resize(size_t(n));
    for (int k = 0; k < n; ++k) key_[size_t(k)] = index_key(std::uint64_t(k));
    near_.build(c1_, float(std::min(d0_, 4.0)), 1.5f);
  }

  // The TM-score of an alignment and its motion.
  TmScored score(const TmMatch& m, const Effort& e, const Rigid* warm = nullptr) {
    gather(m);
    TmScored r;
    r.tm = superpose(e, r.motion, warm) / double(length_);
    return r;
  }

  // The TM-score that starts a refinement (fast effort). The last one is
  // kept: the best placement's motion is taken just before a refinement
  // starts from that placement.
  const TmScored& start_score(const TmMatch& m) {
    if (m != started_) {
      started_score_ = score(m, kFast);
      started_ = m;
    }
    return started_score_;
  }

  // Refines an alignment by superposition and dynamic programming until it
  // no longer changes, or reaches an alignment an earlier refinement met
  // (whose course from there is known); the best alignment met on the way
  // and its score.
  std::pair<TmMatch, TmScored> refine(TmMatch m, float gap, int max_rounds, double scale = 1.0) {
    scale_ = scale;
    TmMatch best = m;
    TmScored best_score;
    best_score.tm = -1.0;
    path_.clear();
    Rigid last;
    for (int round = 0; round < max_rounds; ++round) {
      const std::uint64_t h =
          hash(m) ^ index_key(std::uint64_t(std::int64_t(std::lround(gap * 1000.0f)) & 0xfffff) ^
                              (std::uint64_t(std::lround(scale * 1000.0)) << 20));
      if (const auto seen = ends_.find(h); seen != ends_.end()) {
        const auto& [m2, s2] = results_[size_t(seen->second)];
        if (s2.tm > best_score.tm) best = m2, best_score = s2;
        break;
      }
      path_.push_back(h);
      // After the first round the motion of the last is a start of its own,
      // and a few fragments suffice.
      const TmScored s = round == 0 ? start_score(m) : score(m, kWarm, &last);
      last = s.motion;
      if (s.tm > best_score.tm) {
        best_score = s;
        best = m;
      }
      scores_from(s.motion);
      dp(gap, next_);
      if (next_ == m) break;
      std::swap(m, next_);
    }
    results_.push_back({best, best_score});
    for (std::uint64_t h : path_) ends_[h] = int(results_.size()) - 1;
    scale_ = 1.0;
    return {best, best_score};
  }

  // Fills the score matrix for chain 2 moved by the motion.
  void scores_from(const Rigid& mo) {
    for (int j = 0; j < n2_; ++j) {
      const double x = c2_.x[size_t(j)], y = c2_.y[size_t(j)], z = c2_.z[size_t(j)];
      tx_[size_t(j)] = float(mo.r[0] * x + mo.r[1] * y + mo.r[2] * z + mo.t[0]);
      ty_[size_t(j)] = float(mo.r[3] * x + mo.r[4] * y + mo.r[5] * z + mo.t[1]);
      tz_[size_t(j)] = float(mo.r[6] * x + mo.r[7] * y + mo.r[8] * z + mo.t[2]);
    }
    const float inv = float(1.0 / (d02_ * scale_ * scale_));
    const float* x1 = c1_.x.data();
    const float* y1 = c1_.y.data();
    const float* z1 = c1_.z.data();
    const unsigned char* h1 = c1_.has.data();
    for (int j = 0; j < n2_; ++j) {
      float* col = score_.data() + size_t(j) * size_t(n1_);
      if (!c2_.has[size_t(j)]) {
        std::fill(col, col + n1_, 0.0f);
        continue;
      }
      score_column(x1, y1, z1, h1, n1_, tx_[size_t(j)], ty_[size_t(j)], tz_[size_t(j)], inv, col);
    }
  }

  // The best motion for the pairs of m whose residue of chain 1 lies in
  // first..last.
  TmScored score_part(const TmMatch& m, int first, int last) {
    TmMatch part(m.size(), 0);
    for (int i = std::max(first, 1); i <= last && i < int(m.size()); ++i) part[size_t(i)] = m[size_t(i)];
    return score(part, kFast);
  }

  // The motion that superposes residues j0..j0+len-1 of chain 2 (0-based)
  // on i0..i0+len-1 of chain 1, every one with a point; false otherwise or
  // when their RMS deviation after the fit exceeds max_rms.
  bool fit_fragment(int i0, int j0, int len, float max_rms, Rigid& mo) {
    for (int k = 0; k < len; ++k) {
      const size_t i = size_t(i0 + k), j = size_t(j0 + k);
      if (!c1_.has[i] || !c2_.has[j]) return false;
      put(k, i, j);
    }
    np_ = len;
    if (!fit_points(ax_.data(), ay_.data(), az_.data(), bx_.data(), by_.data(), bz_.data(), nullptr, 0,
                    size_t(len), mo))
      return false;
    distances(mo);
    float sum = 0.0f;
    for (int k = 0; k < len; ++k) sum += d2_[size_t(k)];
    return sum <= max_rms * max_rms * float(len);
  }

  // How many points of chain 2, moved by the motion, lie near a point of
  // chain 1 (within the cells of the occupancy map).
  int near_count(const Rigid& mo) const {
    int count = 0;
    for (int j = 0; j < n2_; ++j) {
      if (!c2_.has[size_t(j)]) continue;
      const double x = c2_.x[size_t(j)], y = c2_.y[size_t(j)], z = c2_.z[size_t(j)];
      count += near_.at(float(mo.r[0] * x + mo.r[1] * y + mo.r[2] * z + mo.t[0]),
                        float(mo.r[3] * x + mo.r[4] * y + mo.r[5] * z + mo.t[1]),
                        float(mo.r[6] * x + mo.r[7] * y + mo.r[8] * z + mo.t[2]));
    }
    return count;
  }

  // Adds w to the score of every pair of the same secondary structure.
  void add_ss_match(float w) {
    for (int j = 0; j < n2_; ++j) {
      float* col = score_.data() + size_t(j) * size_t(n1_);
      const char t = c2_.ss[size_t(j)];
      for (int i = 0; i < n1_; ++i)
        if (c1_.ss[size_t(i)] == t) col[i] += w;
    }
  }

  // The score matrix of secondary-structure matches alone.
  void ss_scores() {
    std::fill(score_.begin(), score_.end(), 0.0f);
    add_ss_match(1.0f);
  }

  // Dynamic programming on the score matrix; the alignment into m.
  float dp(float gap, TmMatch& m) {
    DpOptions o{gap, 0.0f, dp_.diagonal, -1.0f, dp_.local ? 0 : dp_.overhang, dp_.local,
                dp_.local_cutoff};
    DpPath path{la_, lb_};
    const float value = align9(ScoreView{score_.data(), n1_}, n1_, n2_, o, path, work_);
    m.assign(size_t(n1_) + 1, 0);
    for (int k = 0; k < path.count; ++k)
      if (la_[size_t(k)] > 0 && lb_[size_t(k)] > 0) m[size_t(la_[size_t(k)])] = lb_[size_t(k)];
    return value;
  }

 private:
  std::uint64_t hash(const TmMatch& m) const {
    std::uint64_t h = 0;
    for (size_t i = 1; i < m.size(); ++i)
      if (m[i] > 0) h += key_[i] * (2 * std::uint64_t(m[i]) + 1);
    return h;
  }

  void put(int k, size_t i, size_t j) {
    ax_[size_t(k)] = c1_.x[i], ay_[size_t(k)] = c1_.y[i], az_[size_t(k)] = c1_.z[i];
    bx_[size_t(k)] = c2_.x[j], by_[size_t(k)] = c2_.y[j], bz_[size_t(k)] = c2_.z[j];
  }

  void gather(const TmMatch& m) {
    int k = 0;
    for (int i = 1; i <= n1_; ++i) {
      const int j = m[size_t(i)];
      if (j > 0 && c1_.has[size_t(i - 1)] && c2_.has[size_t(j - 1)]) put(k++, size_t(i - 1), size_t(j - 1));
    }
    np_ = k;
  }

  // The best sum of pair scores over the motions that the search tries on
  // the gathered pairs: from each fragment's fit, refits on the pairs that
  // lie within the cutoff, until that set repeats one met before (from there
  // on the course is known).
  double superpose(const Effort& e, Rigid& best, const Rigid* warm = nullptr) {
    const int n = np_;
    best = Rigid{};
    if (n == 0) return 0.0;
    sets_.clear();
    double best_sum = -1.0;
    Rigid mo;
    // From a motion: refits on the close pairs.
    auto climb = [&]() {
      for (int it = 0; it < e.iterations; ++it) {
        const double sum = distances(mo);
        if (sum > best_sum) {
          best_sum = sum;
          best = mo;
        }
        if (!sets_.insert(select(n)) || it + 1 == e.iterations) break;
        fit_points(ax_.data(), ay_.data(), az_.data(), bx_.data(), by_.data(), bz_.data(),
                   sel_.data(), 0, size_t(nsel_), mo);
      }
    };
    if (warm) {
      mo = *warm;
      climb();
    }
    int sizes = 0;
    for (int len = n; e.fragment_sizes > 0; len = std::max(len / 2, kMinFragment)) {
      const int step = e.start_step > 0 ? e.start_step : std::max(1, len / 2);
      for (int start = 0;; start += step) {
        start = std::min(start, n - len);
        fit_points(ax_.data(), ay_.data(), az_.data(), bx_.data(), by_.data(), bz_.data(), nullptr,
                   size_t(start), size_t(start + len), mo);
        climb();
        if (start + len >= n) break;
      }
      if (len <= kMinFragment || ++sizes >= e.fragment_sizes) break;
    }
    // The best motion brought to the nearest maximum of the score: each pair
    // weighted by the derivative of its score, 1 / (1 + d^2 / d0^2)^2.
    mo = best;
    for (int it = 0; it < e.polish; ++it) {
      if (it == 0) distances(mo);  // later, the distances of mo are the last ones taken
      for (int k = 0; k < n; ++k) term_[size_t(k)] *= term_[size_t(k)];
      fit_points(ax_.data(), ay_.data(), az_.data(), bx_.data(), by_.data(), bz_.data(), nullptr, 0,
                 size_t(n), mo, term_.data());
      const double sum = distances(mo);
      if (sum <= best_sum + 1e-9 * best_sum) {
        if (sum > best_sum) best_sum = sum, best = mo;
        break;
      }
      best_sum = sum;
      best = mo;
    }
    return best_sum;
  }

  // Lists the pairs within the cutoff (grown until at least three are, or
  // all); the hash of that set.
  std::uint64_t select(int n) {
    for (float cut = float(cut_);; cut += 0.5f) {
      const float c2 = cut * cut;
      // Without branches: every index is written at the end of the list,
      // which grows past it only when the pair is within the cutoff.
      int count = 0;
      std::uint64_t h = 0;
      for (int k = 0; k < n; ++k) {
        const bool in = d2_[size_t(k)] < c2;
        sel_[size_t(count)] = k;
        count += in;
        h += key_[size_t(k)] & -std::uint64_t(in);
      }
      nsel_ = count;
      if (count >= 3 || count == n) return h;
    }
  }

  // Squared distances of the gathered pairs under the motion; the sum of
  // their scores.
  double distances(const Rigid& mo) {
    const int n = np_;
    const float r0 = float(mo.r[0]), r1 = float(mo.r[1]), r2 = float(mo.r[2]), r3 = float(mo.r[3]),
                r4 = float(mo.r[4]), r5 = float(mo.r[5]), r6 = float(mo.r[6]), r7 = float(mo.r[7]),
                r8 = float(mo.r[8]), t0 = float(mo.t[0]), t1 = float(mo.t[1]), t2 = float(mo.t[2]);
    const float inv = float(1.0 / d02_);
    pair_terms(ax_.data(), ay_.data(), az_.data(), bx_.data(), by_.data(), bz_.data(), n,
               {r0, r1, r2, r3, r4, r5, r6, r7, r8, t0, t1, t2}, inv, d2_.data(), term_.data());
    return sum_of_scores(term_.data(), n);
  }

  const TmChain& c1_;
  const TmChain& c2_;
  int n1_, n2_, length_;
  TmDpSettings dp_;
  double d0_ = 0, d02_ = 0, cut_ = 0;
  double scale_ = 1.0;  // of d0 in the pair scores of the dynamic programming
  std::vector<float> score_, tx_, ty_, tz_;
  std::vector<int> la_, lb_;
  DpWork work_;
  TmMatch next_;
  std::vector<float> ax_, ay_, az_, bx_, by_, bz_;  // the gathered pairs, np_ of them
  int np_ = 0;
  std::vector<float> d2_, term_;
  std::vector<int> sel_;  // the pairs within the cutoff, nsel_ of them
  int nsel_ = 0;
  std::vector<std::uint64_t> key_;
  Occupancy near_;  // where chain 1 has a point near
  HashSet sets_;  // the sets of close pairs met in one superposition search
  // Every alignment met in a refinement leads to the best of its course.
  std::unordered_map<std::uint64_t, int> ends_;
  std::vector<std::pair<TmMatch, TmScored>> results_;
  std::vector<std::uint64_t> path_;
  TmMatch started_;  // the last start scored, and its score
  TmScored started_score_;
};

// The ungapped alignment that pairs residue i of chain 1 with i + offset of
// chain 2, into m (whose storage is reused).
void ungapped(int n1, int n2, int offset, TmMatch& m) {
  m.assign(size_t(n1) + 1, 0);
  for (int i = 1; i <= n1; ++i)
    if (i + offset >= 1 && i + offset <= n2) m[size_t(i)] = i + offset;
}

int pairs_with_points(const TmChain& c1, const TmChain& c2, const TmMatch& m) {
  int n = 0;
  for (size_t i = 1; i < m.size(); ++i)
    if (m[i] > 0 && c1.has[i - 1] && c2.has[size_t(m[i] - 1)]) ++n;
  return n;
}

// The position lists of an alignment: between pairs (and at both ends) the
// unpaired residues of chain 2 first, then those of chain 1.
void to_lists(const TmMatch& m, int n1, int n2, std::vector<int>& la, std::vector<int>& lb) {
  la.clear(), lb.clear();
  int i = 1, j = 1;
  auto flush = [&](int upto_i, int upto_j) {
    for (; j < upto_j; ++j) la.push_back(0), lb.push_back(j);
    for (; i < upto_i; ++i) la.push_back(i), lb.push_back(0);
  };
  for (int a = 1; a <= n1; ++a) {
    const int b = m[size_t(a)];
    if (b <= 0) continue;
    flush(a, b);
    la.push_back(a), lb.push_back(b);
    i = a + 1, j = b + 1;
  }
  flush(n1 + 1, n2 + 1);
}

}  // namespace

TmChain tm_chain(std::span<const float> x, std::span<const float> y, std::span<const float> z,
                 std::span<const unsigned char> has) {
  TmChain c;
  c.x.assign(x.begin(), x.end());
  c.y.assign(y.begin(), y.end());
  c.z.assign(z.begin(), z.end());
  c.has.assign(has.begin(), has.end());
  c.ss = point_secondary_structure(c);
  // Centred on the mean of its points, so that sums of coordinates and their
  // products keep their precision.
  double mean[3] = {0, 0, 0};
  int n = 0;
  for (size_t k = 0; k < c.has.size(); ++k)
    if (c.has[k]) mean[0] += c.x[k], mean[1] += c.y[k], mean[2] += c.z[k], ++n;
  for (size_t k = 0; n > 0 && k < c.has.size(); ++k) {
    c.x[k] = float(c.x[k] - mean[0] / n);
    c.y[k] = float(c.y[k] - mean[1] / n);
    c.z[k] = float(c.z[k] - mean[2] / n);
  }
  return c;
}

std::vector<char> point_secondary_structure(const TmChain& c) {
  const int n = c.n();
  std::vector<char> ss(size_t(n), 'C');
  auto d = [&c](int a, int b) {
    const double dx = c.x[size_t(a)] - c.x[size_t(b)], dy = c.y[size_t(a)] - c.y[size_t(b)],
                 dz = c.z[size_t(a)] - c.z[size_t(b)];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  // Distances (i-2, i), (i-2, i+1), (i-2, i+2), (i-1, i+1), (i-1, i+2), (i, i+2)
  // of an ideal helix and an ideal strand, and how far each may stray.
  constexpr std::array<double, 6> helix{5.45, 5.18, 6.37, 5.45, 5.18, 5.45};
  constexpr std::array<double, 6> strand{6.1, 10.4, 13.0, 6.1, 10.4, 6.1};
  for (int i = 2; i + 2 < n; ++i) {
    bool all = true;
    for (int k = i - 2; k <= i + 2; ++k) all = all && c.has[size_t(k)];
    if (!all) continue;
    const std::array<double, 6> got{d(i - 2, i), d(i - 2, i + 1), d(i - 2, i + 2),
                                    d(i - 1, i + 1), d(i - 1, i + 2), d(i, i + 2)};
    auto near = [&got](const std::array<double, 6>& ideal, double tol) {
      for (size_t k = 0; k < 6; ++k)
        if (std::fabs(got[k] - ideal[k]) >= tol) return false;
      return true;
    };
    if (near(helix, 2.1)) ss[size_t(i)] = 'H';
    else if (near(strand, 1.42)) ss[size_t(i)] = 'E';
    else if (got[2] < 8.0) ss[size_t(i)] = 'T';
  }
  return ss;
}

double tm_d0(int length) {
  if (length <= 21) return 0.5;
  return std::max(0.5, 1.24 * std::cbrt(double(length) - 15.0) - 1.8);
}

bool kabsch(std::span<const float> ax, std::span<const float> ay, std::span<const float> az,
            std::span<const float> bx, std::span<const float> by, std::span<const float> bz,
            Rigid& m) {
  return fit_points(ax.data(), ay.data(), az.data(), bx.data(), by.data(), bz.data(), nullptr, 0,
                    ax.size(), m);
}

TmScored tm_score(const TmChain& c1, const TmChain& c2, const TmMatch& m, int length,
                  bool thorough) {
  Search s(c1, c2, length, TmDpSettings{});
  return s.score(m, thorough ? kThorough : kFast);
}

// Refined starts that end at the best alignment, from which count on that
// alignment is taken for the optimum: starts from all sides (the given
// alignment, the ends, the best placements) that meet there leave no other
// optimum near, and no further kind of start nor way out of it is tried.
constexpr int kSettled = 6;

// The search: the starts refined so far and the best of them, and the
// steps that add starts of its own.
struct TmAligner::Impl {
  Impl(const TmChain& c1, const TmChain& c2, int length, const TmDpSettings& dp)
      : c1(c1), c2(c2), search(c1, c2, length, dp) {
    int p1 = 0, p2 = 0;
    for (unsigned char h : c1.has) p1 += h;
    for (unsigned char h : c2.has) p2 += h;
    usable = p1 >= 3 && p2 >= 3;
    min_overlap = std::max(3, std::min(p1, p2) / 2);
  }

  // Refines a start (the pair scores of its dynamic programming taken with
  // d0 times scale); the result competes for the best.
  TmMatch refine(const TmMatch& start, double scale = 1.0) {
    if (!usable || int(start.size()) != c1.n() + 1) return start;
    auto [refined, sc] = search.refine(start, kGapOpen, 30, scale);
    if (sc.tm >= 0.0) found.push_back({sc.tm, refined});
    if (sc.tm > best_tm) {
      best_tm = sc.tm;
      best = refined;
    }
    return refined;
  }

  // The alignment from the dynamic programming on the current pair scores.
  void refine_scores(float gap) {
    search.dp(gap, work);
    refine(work);
  }

  std::optional<Rigid> placements();
  void fragments();
  void secondary(const Rigid* placed);
  void diversify();
  TmScored polish(TmMatch& out);

  // Whether kSettled refined starts ended at the best alignment.
  bool settled() const {
    return std::count_if(found.begin(), found.end(), [this](const auto& f) { return f.second == best; }) >=
           kSettled;
  }

  const TmChain& c1;
  const TmChain& c2;
  Search search;
  bool usable = false;
  int min_overlap = 3;
  std::vector<std::pair<double, TmMatch>> found;  // every refined alignment
  TmMatch best;
  double best_tm = -1.0;
  TmMatch work;
};

TmAligner::TmAligner(const TmChain& c1, const TmChain& c2, int length, const TmDpSettings& dp)
    : impl_(std::make_unique<Impl>(c1, c2, length, dp)) {}

TmAligner::~TmAligner() = default;

TmMatch TmAligner::refine(const TmMatch& start) { return impl_->refine(start); }

// The best ungapped placements of the two chains: every placement looked at
// briefly, the most promising ones more closely; the two best are refined.
// The motion of the best, when there is one.
std::optional<Rigid> TmAligner::Impl::placements() {
  const int n1 = c1.n(), n2 = c2.n();
  std::vector<std::pair<double, int>> placed;
  TmMatch m;
  for (int offset = -(n1 - 1); offset <= n2 - 1; ++offset) {
    ungapped(n1, n2, offset, m);
    if (pairs_with_points(c1, c2, m) >= min_overlap) placed.push_back({search.score(m, kGlance).tm, offset});
  }
  std::sort(placed.begin(), placed.end(), std::greater<>());
  placed.resize(std::min<size_t>(placed.size(), 10));
  for (auto& [tm, offset] : placed) {
    ungapped(n1, n2, offset, m);
    tm = search.score(m, kQuick).tm;
  }
  std::sort(placed.begin(), placed.end(), std::greater<>());
  std::optional<Rigid> motion;
  for (size_t k = 0; k < placed.size() && k < 2; ++k) {
    ungapped(n1, n2, placed[k].second, m);
    if (k == 0) motion = search.start_score(m).motion;
    refine(m);
  }
  return motion;
}

// Superpositions of short fragments of the two chains, each ungapped: the
// one that brings the most points of chain 2 near points of chain 1 starts
// an alignment (dynamic programming under that superposition).
void TmAligner::Impl::fragments() {
  const int n1 = c1.n(), n2 = c2.n();
  const int frag = std::clamp(std::min(n1, n2) / 5, 8, 20);
  const int step = std::max(2, frag / 2);
  int best_count = -1;
  Rigid mo, best_motion;
  for (int i0 = 0; i0 + frag <= n1; i0 += step)
    for (int j0 = 0; j0 + frag <= n2; j0 += step)
      if (search.fit_fragment(i0, j0, frag, 3.0f, mo)) {
        const int count = search.near_count(mo);
        if (count > best_count) best_count = count, best_motion = mo;
      }
  if (best_count < 0) return;
  search.scores_from(best_motion);
  refine_scores(kGapOpen);
}

// Secondary structure alone, and with the distances of the best placement.
void TmAligner::Impl::secondary(const Rigid* placed) {
  search.ss_scores();
  refine_scores(-1.0f);
  if (!placed) return;
  search.scores_from(*placed);
  search.add_ss_match(0.5f);
  refine_scores(kGapOpen);
}

// Ways out of a nearby optimum. The best alignment realigned under the
// superposition of a part of its pairs alone (halves, thirds): a region that
// the whole superposition compromises may find its own register. And the
// best refined again with the pair scores taken with a wider d0 for a while.
void TmAligner::Impl::diversify() {
  const TmMatch top = best;
  std::vector<int> paired;
  for (int i = 1; i < int(top.size()); ++i)
    if (top[size_t(i)] > 0) paired.push_back(i);
  const int np = int(paired.size());
  for (int parts : {2, 3})
    for (int k = 0; k < parts && np >= 3 * parts; ++k) {
      const TmScored part =
          search.score_part(top, paired[size_t(k * np / parts)], paired[size_t((k + 1) * np / parts - 1)]);
      search.scores_from(part.motion);
      refine_scores(kGapOpen);
    }
  refine(refine(top, 1.25));
}

// Every pair adds to the TM-score: under the best motion, the alignment that
// pairs the most closely without regard to gaps. Then runs of pairs moved by
// up to three residues along chain 2, and single pairs by one, while that
// raises the TM-score.
TmScored TmAligner::Impl::polish(TmMatch& out) {
  out = best;
  TmScored fin = search.score(out, kThorough);
  TmMatch m;
  for (int round = 0; round < 5; ++round) {
    search.scores_from(fin.motion);
    search.dp(0.0f, m);
    if (m == out) break;
    const TmScored next = search.score(m, kWarm, &fin.motion);
    if (next.tm <= fin.tm) break;
    fin = next;
    out = m;
  }
  const int n1 = c1.n(), n2 = c2.n();
  TmMatch cur = out;
  TmScored now = search.score(cur, kNudge, &fin.motion);
  bool moved = false;
  // Residues first..last of chain 1 moved by `by` along chain 2, kept when
  // the TM-score rises.
  auto attempt = [&](int first, int last, int by) {
    int before = 0, after = n2 + 1;
    for (int k = first - 1; k >= 1 && before == 0; --k) before = std::max(cur[size_t(k)], 0);
    for (int k = last + 1; k <= n1 && after == n2 + 1; ++k)
      if (cur[size_t(k)] > 0) after = cur[size_t(k)];
    if (cur[size_t(first)] + by <= before || cur[size_t(last)] + by >= after) return false;
    for (int k = first; k <= last; ++k)
      if (cur[size_t(k)] > 0) cur[size_t(k)] += by;
    const TmScored t = search.score(cur, kNudge, &now.motion);
    if (t.tm > now.tm + 1e-9) {
      now = t;
      return moved = true;
    }
    for (int k = first; k <= last; ++k)
      if (cur[size_t(k)] > 0) cur[size_t(k)] -= by;
    return false;
  };
  for (int pass = 0; pass < 5; ++pass) {
    bool better = false;
    for (int i = 1; i <= n1;) {
      if (cur[size_t(i)] <= 0) {
        ++i;
        continue;
      }
      int last = i;  // the run of pairs with no gap between them
      while (last + 1 <= n1 && cur[size_t(last + 1)] == cur[size_t(last)] + 1) ++last;
      for (int by : {1, -1, 2, -2, 3, -3})
        if (attempt(i, last, by)) {
          better = true;
          break;
        }
      i = last + 1;
    }
    for (int i = 1; i <= n1; ++i)
      if (cur[size_t(i)] > 0 && (attempt(i, i, 1) || attempt(i, i, -1))) better = true;
    if (!better) break;
  }
  if (moved) {
    const TmScored t = search.score(cur, kThorough);
    if (t.tm > fin.tm) {
      fin = t;
      out = cur;
    }
  }
  return fin;
}

TmSearchResult TmAligner::best() {
  Impl& im = *impl_;
  TmSearchResult res;
  if (!im.usable) return res;
  const std::optional<Rigid> placed = im.placements();
  if (!im.settled()) {
    im.fragments();
    im.secondary(placed ? &*placed : nullptr);
  }
  if (im.best_tm < 0.0) return res;
  if (!im.settled()) im.diversify();
  TmMatch out;
  const TmScored fin = im.polish(out);
  res.found = true;
  res.tm = fin.tm;
  to_lists(out, im.c1.n(), im.c2.n(), res.la, res.lb);
  return res;
}

double sum_of_scores(const float* term, int n) {
  const int b = std::bit_width(unsigned(std::max(n, 0)));
  if (b <= 20) {
    const float least = float(1u << b) * 0x1p-30f;  // 2^(b - 30), exactly
    // The four running sums and the test of every score in one pass; a
    // score below the least sends the sum to the other way.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    bool exact = true;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
      exact &= (term[k] >= least) & (term[k + 1] >= least) & (term[k + 2] >= least) &
               (term[k + 3] >= least);
      s0 += term[k];
      s1 += term[k + 1];
      s2 += term[k + 2];
      s3 += term[k + 3];
    }
    for (; k < n; ++k) {
      exact &= term[k] >= least;
      s0 += term[k];
    }
    if (exact) return (s0 + s1) + (s2 + s3);
  }
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += term[k];
  return sum;
}
