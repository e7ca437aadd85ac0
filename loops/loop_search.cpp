#include "loops/loop_search.h"

#include <algorithm>
#include <cmath>

namespace {

LVec sub(const LVec& a, const LVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
LVec add(const LVec& a, const LVec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
LVec scale(const LVec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const LVec& a, const LVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
LVec cross(const LVec& a, const LVec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dist(const LVec& a, const LVec& b) { return std::sqrt(dot(sub(a, b), sub(a, b))); }
LVec unit(const LVec& a) {
  const double l = std::sqrt(dot(a, a));
  return l > 0.0 ? scale(a, 1.0 / l) : LVec{0.0, 0.0, 0.0};
}

// The eigenvector of the largest eigenvalue of a symmetric 4 x 4 matrix
// (cyclic Jacobi rotations).
std::array<double, 4> top_eigenvector(std::array<double, 16> a) {
  std::array<double, 16> v{};
  for (int i = 0; i < 4; ++i) v[i * 5] = 1.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += a[p * 4 + q] * a[p * 4 + q];
    if (off < 1e-22) break;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) {
        const double apq = a[p * 4 + q];
        if (std::fabs(apq) < 1e-300) continue;
        const double theta = (a[q * 4 + q] - a[p * 4 + p]) / (2.0 * apq);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 4; ++k) {
          const double akp = a[k * 4 + p], akq = a[k * 4 + q];
          a[k * 4 + p] = c * akp - s * akq;
          a[k * 4 + q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {
          const double apk = a[p * 4 + k], aqk = a[q * 4 + k];
          a[p * 4 + k] = c * apk - s * aqk;
          a[q * 4 + k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          const double vkp = v[k * 4 + p], vkq = v[k * 4 + q];
          v[k * 4 + p] = c * vkp - s * vkq;
          v[k * 4 + q] = s * vkp + c * vkq;
        }
      }
  }
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (a[k * 5] > a[best * 5]) best = k;
  return {v[0 * 4 + best], v[1 * 4 + best], v[2 * 4 + best], v[3 * 4 + best]};
}

LVec at(const std::int16_t* p, double inv) { return {p[0] * inv, p[1] * inv, p[2] * inv}; }

}  // namespace

LoopBackbone library_residue(const LoopLibrary& lib, std::uint32_t i) {
  const double inv = 1.0 / lib.scale;
  return {at(lib.nc + std::size_t(i) * 6, inv), at(lib.ca + std::size_t(i) * 3, inv),
          at(lib.nc + std::size_t(i) * 6 + 3, inv)};
}

double superpose_points(std::span<const LVec> a, std::span<const LVec> b, std::array<double, 9>& r, LVec& t) {
  const std::size_t n = std::min(a.size(), b.size());
  LVec ca{}, cb{};
  for (std::size_t k = 0; k < n; ++k) ca = add(ca, a[k]), cb = add(cb, b[k]);
  ca = scale(ca, 1.0 / double(n));
  cb = scale(cb, 1.0 / double(n));
  // Horn's quaternion: the rotation of b onto a maximises sum a'.(R b').
  double s[3][3] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const LVec x = sub(b[k], cb), y = sub(a[k], ca);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] += x[i] * y[j];
  }
  const std::array<double, 16> m = {
      s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0],
      s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2],
      s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1],
      s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]};
  const std::array<double, 4> q = top_eigenvector(m);
  const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
  r = {q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2),
       2 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1),
       2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3};
  const LVec rc = {r[0] * cb[0] + r[1] * cb[1] + r[2] * cb[2], r[3] * cb[0] + r[4] * cb[1] + r[5] * cb[2],
                   r[6] * cb[0] + r[7] * cb[1] + r[8] * cb[2]};
  t = sub(ca, rc);
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const LVec& p = b[k];
    const LVec y = {r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + t[0], r[3] * p[0] + r[4] * p[1] + r[5] * p[2] + t[1],
                    r[6] * p[0] + r[7] * p[1] + r[8] * p[2] + t[2]};
    sum += dot(sub(y, a[k]), sub(y, a[k]));
  }
  return std::sqrt(sum / double(n));
}

double superposed_rmsd(std::span<const LVec> a, std::span<const LVec> b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0.0;
  LVec ca{}, cb{};
  for (std::size_t k = 0; k < n; ++k) ca = add(ca, a[k]), cb = add(cb, b[k]);
  ca = scale(ca, 1.0 / double(n));
  cb = scale(cb, 1.0 / double(n));
  double s[3][3] = {}, g = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const LVec x = sub(b[k], cb), y = sub(a[k], ca);
    g += dot(x, x) + dot(y, y);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] += x[i] * y[j];
  }
  // The largest eigenvalue of Horn's matrix (as in superpose_points) is the
  // largest root of its characteristic polynomial x^4 + c2 x^2 + c1 x + c0,
  // found by Newton's method from g / 2, an upper bound of it: no
  // eigenvector and no rotation are needed for the RMSD.
  const double k[4][4] = {
      {s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
      {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
      {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
      {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}};
  double squares = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) squares += s[i][j] * s[i][j];
  const double c2 = -2.0 * squares;
  const double det_s = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                       s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                       s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
  const double c1 = -8.0 * det_s;
  // det(k) by the 2 x 2 minors of its first two rows and last two rows.
  const double m0 = k[0][0] * k[1][1] - k[1][0] * k[0][1], m1 = k[0][0] * k[1][2] - k[1][0] * k[0][2],
               m2 = k[0][0] * k[1][3] - k[1][0] * k[0][3], m3 = k[0][1] * k[1][2] - k[1][1] * k[0][2],
               m4 = k[0][1] * k[1][3] - k[1][1] * k[0][3], m5 = k[0][2] * k[1][3] - k[1][2] * k[0][3];
  const double n5 = k[2][2] * k[3][3] - k[3][2] * k[2][3], n4 = k[2][1] * k[3][3] - k[3][1] * k[2][3],
               n3 = k[2][1] * k[3][2] - k[3][1] * k[2][2], n2 = k[2][0] * k[3][3] - k[3][0] * k[2][3],
               n1 = k[2][0] * k[3][2] - k[3][0] * k[2][2], n0 = k[2][0] * k[3][1] - k[3][0] * k[2][1];
  const double c0 = m0 * n5 - m1 * n4 + m2 * n3 + m3 * n2 - m4 * n1 + m5 * n0;
  double x = 0.5 * g;
  for (int it = 0; it < 100; ++it) {
    const double x2 = x * x;
    const double f = (x2 + c2) * x2 + c1 * x + c0, df = 4.0 * x2 * x + 2.0 * c2 * x + c1;
    if (df == 0.0) break;
    const double step = f / df;
    x -= step;
    if (std::fabs(step) <= 1e-15 * std::fabs(x)) break;
  }
  return std::sqrt(std::max(0.0, (g - 2.0 * x) / double(n)));
}

namespace {

// Parts of the library searched one by one (by several threads side by
// side): enough that threads that run at unequal speeds end together.
constexpr std::uint32_t kSearchParts = 64;

// Orders candidates by stem RMSD, ties by library order.
bool fits_better(const LoopCandidate& x, const LoopCandidate& y) {
  return x.stem_rmsd < y.stem_rmsd || (x.stem_rmsd == y.stem_rmsd && x.start < y.start);
}

// Appends to out the fragments of chains [first_chain, end_chain) that fit
// the query's stems.
void search_chains(const LoopLibrary& lib, const LoopQuery& q, std::uint32_t first_chain, std::uint32_t end_chain,
                   std::vector<LoopCandidate>& out) {
  const int span = q.length + 1;  // residues from the first stem to the second
  const std::array<LVec, 6> want = {q.stem1.n, q.stem1.ca, q.stem1.c, q.stem2.n, q.stem2.ca, q.stem2.c};
  // The nine distances between the stems' atoms, a fit test that needs no
  // superposition; the CA-CA distance first, in library units.
  double cross_d[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cross_d[i * 3 + j] = dist(want[i], want[3 + j]);
  const double tol = q.max_rmsd * 2.0;
  const double d0 = cross_d[4] * lib.scale, lo = std::max(0.0, d0 - tol * lib.scale), hi = d0 + tol * lib.scale;
  const double lo2 = lo * lo, hi2 = hi * hi;
  std::array<LVec, 6> theirs;
  for (std::uint32_t k = first_chain; k < end_chain; ++k) {
    const LoopChain& ch = lib.chains[k];
    if (ch.length < std::uint32_t(span + 1)) continue;
    const std::uint32_t end = ch.first + ch.length - std::uint32_t(span);
    for (std::uint32_t i = ch.first; i < end; ++i) {
      const std::int16_t* a = lib.ca + std::size_t(i) * 3;
      const std::int16_t* b = lib.ca + std::size_t(i + span) * 3;
      const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
      const double d2 = dx * dx + dy * dy + dz * dz;
      if (d2 < lo2 || d2 > hi2) continue;
      bool bonded = true;
      for (int j = 0; j < span && bonded; ++j) bonded = (lib.flags[i + j] & kBondedToNext) != 0;
      if (!bonded) continue;
      const LoopBackbone s1 = library_residue(lib, i), s2 = library_residue(lib, i + span);
      theirs = {s1.n, s1.ca, s1.c, s2.n, s2.ca, s2.c};
      double dev = 0.0;
      for (int u = 0; u < 3; ++u)
        for (int v = 0; v < 3; ++v) {
          const double e = dist(theirs[u], theirs[3 + v]) - cross_d[u * 3 + v];
          dev += e * e;
        }
      if (std::sqrt(dev / 9.0) > q.max_rmsd * 1.5) continue;
      const double rmsd = superposed_rmsd(want, theirs);
      if (rmsd > q.max_rmsd) continue;
      out.push_back({i, float(rmsd)});
    }
  }
}

// Keeps the best `keep` candidates of list, in order.
void keep_best(std::vector<LoopCandidate>& list, int keep) {
  const auto n = std::min(list.size(), std::size_t(keep));
  std::partial_sort(list.begin(), list.begin() + std::ptrdiff_t(n), list.end(), fits_better);
  list.resize(n);
}

}  // namespace

std::vector<LoopCandidate> find_loop_candidates(const LoopLibrary& lib, const LoopQuery& q, WorkThreads* pool) {
  std::vector<LoopCandidate> out;
  if (!lib.ca || q.length < 1 || q.keep < 1) return out;
  if (!pool || pool->size() < 2) {
    search_chains(lib, q, 0, lib.nchain, out);
    keep_best(out, q.keep);
    return out;
  }
  // The chains cut into parts of about equal residues, each part's best
  // candidates found apart and then merged: the best of all are among the
  // best of their parts, and the order (stem RMSD, then library order) is a
  // total one, so the outcome is the same for any number of threads.
  std::array<std::uint32_t, kSearchParts + 1> bound{};
  bound[kSearchParts] = lib.nchain;
  for (std::uint32_t p = 1, k = 0; p < kSearchParts; ++p) {
    const std::uint64_t at = std::uint64_t(lib.nres) * p / kSearchParts;
    while (k < lib.nchain && lib.chains[k].first < at) ++k;
    bound[p] = k;
  }
  std::array<std::vector<LoopCandidate>, kSearchParts> part;
  pool->run(int(kSearchParts), [&](int p) {
    search_chains(lib, q, bound[std::size_t(p)], bound[std::size_t(p) + 1], part[std::size_t(p)]);
    keep_best(part[std::size_t(p)], q.keep);
  });
  for (const std::vector<LoopCandidate>& found : part) out.insert(out.end(), found.begin(), found.end());
  keep_best(out, q.keep);
  return out;
}

namespace {

// Rotates p about the axis through o along the unit vector u by the angle
// whose cosine and sine are c and s.
LVec rotate_about(const LVec& p, const LVec& o, const LVec& u, double c, double s) {
  const LVec v = sub(p, o);
  const LVec w = add(add(scale(v, c), scale(cross(u, v), s)), scale(u, dot(u, v) * (1.0 - c)));
  return add(o, w);
}

// Closes a chain onto its target by cyclic coordinate descent: chain[0] is
// the fixed first stem, chain[1..n] the loop, chain[n + 1] the fragment's
// second stem, brought onto `target` (the model's second stem) by turning
// phi and psi of the loop residues in turn, each by the angle that brings
// the second stem's atoms closest to the target. Returns the RMSD of the
// second stem's N, CA, C on the target at the end.
double close_onto(std::vector<LoopBackbone>& chain, const LoopBackbone& target, int sweeps) {
  const std::size_t last = chain.size() - 1;
  const auto rmsd = [&] {
    const LoopBackbone& e = chain[last];
    return std::sqrt((dot(sub(e.n, target.n), sub(e.n, target.n)) + dot(sub(e.ca, target.ca), sub(e.ca, target.ca)) +
                      dot(sub(e.c, target.c), sub(e.c, target.c))) / 3.0);
  };
  double now = rmsd();
  for (int sweep = 0; sweep < sweeps && now > 0.02; ++sweep) {
    for (std::size_t i = 1; i < last; ++i) {
      for (int torsion = 0; torsion < 2; ++torsion) {
        // phi turns about N-CA (moving C of the residue and all after it),
        // psi about CA-C (moving all residues after it).
        const LVec o = torsion == 0 ? chain[i].n : chain[i].ca;
        const LVec u = unit(sub(torsion == 0 ? chain[i].ca : chain[i].c, o));
        const LoopBackbone& e = chain[last];
        double num = 0.0, den = 0.0;
        for (const auto& [f, t] : {std::pair{e.n, target.n}, std::pair{e.ca, target.ca}, std::pair{e.c, target.c}}) {
          const LVec fv = sub(f, o), tv = sub(t, o);
          const LVec fp = sub(fv, scale(u, dot(fv, u))), tp = sub(tv, scale(u, dot(tv, u)));
          num += dot(u, cross(fp, tp));
          den += dot(fp, tp);
        }
        const double angle = std::atan2(num, den), c = std::cos(angle), s = std::sin(angle);
        if (torsion == 0) chain[i].c = rotate_about(chain[i].c, o, u, c, s);
        for (std::size_t k = i + 1; k <= last; ++k) {
          chain[k].n = rotate_about(chain[k].n, o, u, c, s);
          chain[k].ca = rotate_about(chain[k].ca, o, u, c, s);
          chain[k].c = rotate_about(chain[k].c, o, u, c, s);
        }
      }
    }
    now = rmsd();
  }
  return now;
}

}  // namespace

float place_loop_candidate(const LoopLibrary& lib, const LoopCandidate& cand, const LoopQuery& q,
                           std::vector<LoopBackbone>& loop) {
  const std::uint32_t i = cand.start;
  const int n = q.length;
  // The fragment superposed on the first stem, then closed onto the second.
  const LoopBackbone s1 = library_residue(lib, i);
  const std::array<LVec, 3> want = {q.stem1.n, q.stem1.ca, q.stem1.c};
  const std::array<LVec, 3> theirs = {s1.n, s1.ca, s1.c};
  std::array<double, 9> r;
  LVec t;
  superpose_points(want, theirs, r, t);
  const auto move = [&](const LVec& p) {
    return LVec{r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + t[0], r[3] * p[0] + r[4] * p[1] + r[5] * p[2] + t[1],
                r[6] * p[0] + r[7] * p[1] + r[8] * p[2] + t[2]};
  };
  std::vector<LoopBackbone> chain(std::size_t(n) + 2);
  chain[0] = q.stem1;
  for (int k = 1; k <= n + 1; ++k) {
    const LoopBackbone b = library_residue(lib, i + std::uint32_t(k));
    chain[std::size_t(k)] = {move(b.n), move(b.ca), move(b.c)};
  }
  const double rest = close_onto(chain, q.stem2, 30);
  loop.assign(chain.begin() + 1, chain.begin() + 1 + n);
  return float(rest);
}

LVec place_cb(const LVec& n, const LVec& ca, const LVec& c) {
  const LVec b = unit(sub(ca, n)), d = unit(sub(ca, c));
  const LVec bis = unit(add(b, d));
  const LVec perp = unit(cross(sub(n, ca), sub(c, ca)));
  return add(ca, scale(add(scale(bis, 0.5773), scale(perp, 0.8165)), 1.53));
}

LVec place_o(const LVec& ca, const LVec& c, const LVec& n_next) {
  const LVec u = unit(add(unit(sub(ca, c)), unit(sub(n_next, c))));
  return sub(c, scale(u, 1.23));
}

LVec place_h(const LVec& c_prev, const LVec& n, const LVec& ca) {
  const LVec u = unit(add(unit(sub(c_prev, n)), unit(sub(ca, n))));
  return sub(n, scale(u, 1.01));
}

double dihedral_deg(const LVec& p0, const LVec& p1, const LVec& p2, const LVec& p3) {
  const LVec b0 = sub(p0, p1), b1 = unit(sub(p2, p1)), b2 = sub(p3, p2);
  const LVec v = sub(b0, scale(b1, dot(b0, b1))), w = sub(b2, scale(b1, dot(b2, b1)));
  return std::atan2(dot(cross(b1, v), w), dot(v, w)) * 57.29577951308232;
}
