/*
 * Superposes one set of points on another by least squares, measures how well they agree, and fits
 * a line through points. The two structure-level fits first collect equivalent atoms into plain
 * coordinate arrays, leaving out atoms without coordinates; these go through fitr and lsqfit,
 * which centre both sets, take the rotation from getrot and derive the translation. The motion
 * carries set 2 onto set 1 and is applied to the whole second structure after the pairs have been
 * copied out. Residue and atom numbers count from 1, positions in the collected arrays from 0.
 */
#include "alignment/least_squares.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/matrices.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/words.h"

namespace {

constexpr Mat3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Relative gap below which the two largest eigenvalues of the quaternion
// matrix count as equal: the best rotation is then not unique.
constexpr double kDegenerateGap = 1e-5;

Vec3 apply(const Motion& m, float x, float y, float z) {
  const Mat3& r = m.r;
  return {r[m3(1, 1)] * x + r[m3(1, 2)] * y + r[m3(1, 3)] * z + m.t[0],
          r[m3(2, 1)] * x + r[m3(2, 2)] * y + r[m3(2, 3)] * z + m.t[1],
          r[m3(3, 1)] * x + r[m3(3, 2)] * y + r[m3(3, 3)] * z + m.t[2]};
}

// Last atom of residue r of a structure.
int last_atom(const FitStructure& s, int r) {
  // With iatmr1 = {1, 5} and 9 atoms, residue 1 ends at atom 4 and residue 2, the last, at atom 9.
  return r < s.nres ? s.iatmr1[static_cast<std::size_t>(r)] - 1 : s.natm;
}

float dist(FloatSpan x1, FloatSpan y1, FloatSpan z1, int i, FloatSpan x2, FloatSpan y2,
           FloatSpan z2, int j) {
  const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
  return dist1(x1[a], y1[a], z1[a], x2[b], y2[b], z2[b]);
}

// Atom i (0-based) has coordinates: none of x, y, z is the undefined marker.
bool placed(FloatSpan x, FloatSpan y, FloatSpan z, std::size_t i) {
  return defined_xyz(x[i], y[i], z[i]);
}
bool placed(const FitStructure& s, std::size_t i) { return placed(s.x, s.y, s.z, i); }

// The first n atoms moved by the motion, those without coordinates left
// undefined.
void move_placed(std::span<float> x, std::span<float> y, std::span<float> z, int n,
                 const Motion& m) {
  // trnsf1 point by point, inline: the same arithmetic (float matrix times
  // double coordinates, double translation).
  const Mat3& t = m.r;
  const double vx = m.t[0], vy = m.t[1], vz = m.t[2];
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    // The motion would turn the undefined marker into an ordinary number that placed() then
    // accepts.
    if (!placed(x, y, z, i)) continue;
    const double px = x[i], py = y[i], pz = z[i];
    x[i] = static_cast<float>(t[m3(1, 1)] * px + t[m3(1, 2)] * py + t[m3(1, 3)] * pz + vx);
    y[i] = static_cast<float>(t[m3(2, 1)] * px + t[m3(2, 2)] * py + t[m3(2, 3)] * pz + vy);
    z[i] = static_cast<float>(t[m3(3, 1)] * px + t[m3(3, 2)] * py + t[m3(3, 3)] * pz + vz);
  }
}

void take_fit(FitStats& st, const FitrResult& f, int n) {
  st.n = n;
  st.rms_before = f.rms_before;
  st.rms_after = f.rms_after;
  st.motion = f.motion;
  st.c1 = f.c1;
  st.c2 = f.c2;
}

}  // namespace

// Moments are taken about the origin with unit weights, so the points must be centred first for
// the axes to pass through their centroid. Only the upper triangle is summed, in double, and then
// mirrored.
Mat3 inertia(FloatSpan x, FloatSpan y, FloatSpan z, int n) {
  double t[3][3] = {};
  for (int i = 0; i < n; ++i) {
    const double px = x[i], py = y[i], pz = z[i];
    t[0][0] += py * py + pz * pz;
    t[1][1] += px * px + pz * pz;
    t[2][2] += px * px + py * py;
    t[0][1] -= px * py;
    t[0][2] -= px * pz;
    t[1][2] -= py * pz;
  }
  t[1][0] = t[0][1];
  t[2][0] = t[0][2];
  t[2][1] = t[1][2];
  Mat3 m{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) m[m3(i, j)] = static_cast<float>(t[i - 1][j - 1]);
  return m;
}

// Finds the rotation that takes set 2 onto set 1, both centred by the caller, as the eigenvector
// of the largest eigenvalue of a symmetric 4 x 4 matrix; its four components form a unit
// quaternion. Points are summed without a test for the undefined marker, so callers must leave
// such atoms out.
Mat3 getrot(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2, FloatSpan z2,
            int n) {
  if (n <= 2) {
    wrtmsg(700, "getrot", {.I = {std::max(n, 0)}});
    return kIdentity;
  }
  // Cross sums S_ab = sum of a2 * b1.
  double sxx = 0, sxy = 0, sxz = 0, syx = 0, syy = 0, syz = 0, szx = 0, szy = 0, szz = 0;
  for (int i = 0; i < n; ++i) {
    const double ax = x2[i], ay = y2[i], az = z2[i];
    const double bx = x1[i], by = y1[i], bz = z1[i];
    sxx += ax * bx, sxy += ax * by, sxz += ax * bz;
    syx += ay * bx, syy += ay * by, syz += ay * bz;
    szx += az * bx, szy += az * by, szz += az * bz;
  }
  std::array<float, 16> q{}, vec{};
  std::array<float, 4> val{};
  auto Q = [&q](int i, int j) -> float& { return q[mat_at(i, j, 4)]; };
  // For two equal sets the off-diagonal terms of column 4 vanish and Q(4, 4) is the sum of all
  // squares, the largest eigenvalue; the vector (0, 0, 0, 1) then gives the identity matrix below.
  Q(1, 1) = static_cast<float>(-sxx + syy - szz);
  Q(2, 2) = static_cast<float>(sxx - syy - szz);
  Q(3, 3) = static_cast<float>(-sxx - syy + szz);
  Q(4, 4) = static_cast<float>(sxx + syy + szz);
  Q(1, 2) = Q(2, 1) = static_cast<float>(-(sxy + syx));
  Q(1, 3) = Q(3, 1) = static_cast<float>(-(syz + szy));
  Q(1, 4) = Q(4, 1) = static_cast<float>(szx - sxz);
  Q(2, 3) = Q(3, 2) = static_cast<float>(sxz + szx);
  Q(2, 4) = Q(4, 2) = static_cast<float>(szy - syz);
  Q(3, 4) = Q(4, 3) = static_cast<float>(syx - sxy);
  meigns(q, val, vec, 4, 4);

  // The largest eigenvalue; the first of equal ones wins.
  int best = 0;
  float top = -1.0e30f;
  for (int k = 0; k < 4; ++k)
    if (val[k] > top) {
      top = val[k];
      best = k;
    }
  if (!(top > -1.0e30f)) return kIdentity;  // coordinates that are not numbers
  // meigns is expected to put the largest eigenvalue first; another order is reported, but best
  // still picks the right vector.
  if (best != 0) wrtmsg(295, "getrot", {.R = {val[0], val[1], val[2], val[3]}});
  // Points on one line (or all in one place): the two largest eigenvalues
  // coincide and the rotation about the line is free.
  float second = -1.0e30f;
  for (int k = 0; k < 4; ++k)
    if (k != best) second = std::max(second, val[k]);
  const double scale = std::max({std::fabs(double(top)), std::fabs(double(second)), 1e-30});
  // Values 100 and 99.9995 differ by 0.0005, less than 1e-5 * 100 = 0.001, and are reported. The
  // rotation is still returned: it is one of many equally good ones.
  if ((double(top) - second) <= kDegenerateGap * scale) wrtmsg(701, "getrot", {.I = {n}});

  // q4 is the scalar part; q2, q1 and q3 belong to the x, y and z axes. Every element below is a
  // sum of products of two components, so the arbitrary sign of the eigenvector does not matter.
  const double q1 = vec[mat_at(1, best + 1, 4)], q2 = vec[mat_at(2, best + 1, 4)],
               q3 = vec[mat_at(3, best + 1, 4)], q4 = vec[mat_at(4, best + 1, 4)];
  Mat3 r{};
  r[m3(1, 1)] = static_cast<float>(q4 * q4 + q2 * q2 - q1 * q1 - q3 * q3);
  r[m3(1, 2)] = static_cast<float>(2 * (q3 * q4 - q1 * q2));
  r[m3(1, 3)] = static_cast<float>(2 * (q1 * q4 + q2 * q3));
  r[m3(2, 1)] = static_cast<float>(-2 * (q1 * q2 + q3 * q4));
  r[m3(2, 2)] = static_cast<float>(q4 * q4 + q1 * q1 - q2 * q2 - q3 * q3);
  r[m3(2, 3)] = static_cast<float>(2 * (q2 * q4 - q1 * q3));
  r[m3(3, 1)] = static_cast<float>(2 * (q2 * q3 - q1 * q4));
  r[m3(3, 2)] = static_cast<float>(-2 * (q1 * q3 + q2 * q4));
  r[m3(3, 3)] = static_cast<float>(q4 * q4 + q3 * q3 - q1 * q1 - q2 * q2);
  return r;
}

// Works on centred copies so that the rotation can be found apart from the translation; the moved
// set 2 goes to xo, yo and zo. With two points or fewer getrot returns the identity and only the
// translation remains.
Motion lsqfit(int n, FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
              FloatSpan z2, std::span<float> xo, std::span<float> yo, std::span<float> zo) {
  const std::size_t m = static_cast<std::size_t>(std::max(n, 0));
  std::vector<float> work(6 * m);
  std::span<float> w(work);
  std::span<float> cx1 = w.subspan(0, m), cy1 = w.subspan(m, m), cz1 = w.subspan(2 * m, m);
  std::span<float> cx2 = w.subspan(3 * m, m), cy2 = w.subspan(4 * m, m), cz2 = w.subspan(5 * m, m);
  const Vec3 c1 = centr4(x1, y1, z1, cx1, cy1, cz1, n);
  const Vec3 c2 = centr4(x2, y2, z2, cx2, cy2, cz2, n);
  Motion mo;
  mo.r = getrot(cx1, cy1, cz1, cx2, cy2, cz2, n);
  const Vec3 rc2 = apply(Motion{mo.r, {0, 0, 0}}, c2[0], c2[1], c2[2]);
  // Set 2's centroid must land on set 1's: with c1 = (5, 0, 0) and a rotation taking c2 = (1, 2,
  // 0) to (-2, 1, 0), t is (7, -1, 0).
  mo.t = {c1[0] - rc2[0], c1[1] - rc2[1], c1[2] - rc2[2]};
  trnsf3(x2, y2, z2, xo, yo, zo, n, mo.r, mo.t);
  return mo;
}

FitrResult fitr(bool fit, FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
                FloatSpan z2, int n, std::span<float> xo, std::span<float> yo,
                std::span<float> zo) {
  FitrResult f;
  f.rms_before = rmsq3(x1, y1, z1, x2, y2, z2, n);
  f.c1 = aver3(x1, y1, z1, n);
  f.c2 = aver3(x2, y2, z2, n);
  if (fit) {
    f.motion = lsqfit(n, x1, y1, z1, x2, y2, z2, xo, yo, zo);
  } else {
    // Without a fit the output is a plain copy, so rms_after repeats rms_before and the motion
    // keeps its default value.
    for (int i = 0; i < n; ++i) xo[i] = x2[i], yo[i] = y2[i], zo[i] = z2[i];
  }
  f.rms_after = rmsq3(x1, y1, z1, xo, yo, zo, n);
  return f;
}

// Decides whether two atoms of matching name may form a pair, from the coordinates as they stand
// before the fit. In matching mode the atoms themselves must be near and ref_atom is not looked
// at; otherwise the reference atoms of both residues must be, and a residue without one rejects
// the pair. A blank ref_atom accepts every pair.
bool good_position(const FitOptions& opt, const FitStructure& s1, const FitStructure& s2, int a1,
                   int a2, int r1, int r2) {
  if (opt.matching)
    return dist(s1.x, s1.y, s1.z, a1 - 1, s2.x, s2.y, s2.z, a2 - 1) <= opt.cut_rms;
  if (trim_both(opt.ref_atom).empty()) return true;
  const StructView v1{{}, {}, s1.iatmr1, s1.atmnam, s1.natm, s1.nres};
  const StructView v2{{}, {}, s2.iatmr1, s2.atmnam, s2.natm, s2.nres};
  const int b1 = indxatm(opt.ref_atom, r1, v1), b2 = indxatm(opt.ref_atom, r2, v2);
  if (b1 < 1 || b2 < 1) return false;
  return dist(s1.x, s1.y, s1.z, b1 - 1, s2.x, s2.y, s2.z, b2 - 1) <= opt.ref_distance;
}

// Each position of the pair list can yield several atom pairs, kept as a contiguous range in the
// arrays so that per-position results can be taken later. The arrays are copies, so moving s2 at
// the end does not alter the statistics.
FitResult fitxyz(const FitOptions& opt, const FitStructure& s1, MovedStructure& s2,
                 std::span<const int> ires1, std::span<const int> ires2, int npairs,
                 std::span<const bool> use1) {
  FitResult res;
  const FitStructure v2 = s2.view();

  // 1. Equivalent atoms, position by position.
  struct Part {
    int position;     // in the pair list, 0-based
    int first, last;  // range of its pairs in the sets
  };
  std::vector<Part> parts;
  std::vector<float> ax, ay, az, bx, by, bz;
  for (int k = 0; k < npairs; ++k) {
    const int r1 = ires1[static_cast<std::size_t>(k)], r2 = ires2[static_cast<std::size_t>(k)];
    // A skipped position gets no Part, and its results stay UNDEFINED_R.
    if (r1 <= 0 || r2 <= 0 || r1 > s1.nres || r2 > v2.nres) continue;
    Part part{k, static_cast<int>(ax.size()), 0};
    for (int a1 = s1.iatmr1[r1 - 1]; a1 <= last_atom(s1, r1); ++a1) {
      if (a1 < 1 || a1 > s1.natm || !use1[static_cast<std::size_t>(a1 - 1)]) continue;
      const std::string_view n1 = s1.atmnam[static_cast<std::size_t>(a1 - 1)].view();
      for (int a2 = v2.iatmr1[r2 - 1]; a2 <= last_atom(v2, r2); ++a2) {
        if (a2 < 1 || a2 > v2.natm) continue;
        const std::string_view n2 = trim_both(v2.atmnam[static_cast<std::size_t>(a2 - 1)].view());
        if (n2.empty() || indexw(n1, n2) == 0) continue;
        const auto i = static_cast<std::size_t>(a1 - 1), j = static_cast<std::size_t>(a2 - 1);
        // An atom without coordinates in either structure is no point of the fit.
        if (!placed(s1, i) || !placed(v2, j)) continue;
        // A rejected candidate does not end the search: the next atom of the residue is tried, and
        // the first accepted one closes it for a1.
        if (!good_position(opt, s1, v2, a1, a2, r1, r2)) continue;
        ax.push_back(s1.x[i]), ay.push_back(s1.y[i]), az.push_back(s1.z[i]);
        bx.push_back(v2.x[j]), by.push_back(v2.y[j]), bz.push_back(v2.z[j]);
        break;
      }
    }
    part.last = static_cast<int>(ax.size());
    parts.push_back(part);
  }
  const int n = static_cast<int>(ax.size());

  // 2. The fit of the pairs and 3. its statistics.
  std::vector<float> fx(ax.size()), fy(ax.size()), fz(ax.size());
  if (opt.fit && n < 3) wrtmsg(700, "fitxyz", {.I = {n}});
  FitrResult f;
  if (opt.fit && n < 3) {
    // Fewer than three pairs fix no rotation: the centroids are brought
    // together and nothing more (no eigenproblem of a degenerate matrix).
    f = fitr(false, ax, ay, az, bx, by, bz, n, fx, fy, fz);
    if (n > 0) {
      f.motion.t = {f.c1[0] - f.c2[0], f.c1[1] - f.c2[1], f.c1[2] - f.c2[2]};
      trnsf3(bx, by, bz, fx, fy, fz, n, f.motion.r, f.motion.t);
      f.rms_after = rmsq3(ax, ay, az, fx, fy, fz, n);
    }
  } else {
    f = fitr(opt.fit, ax, ay, az, bx, by, bz, n, fx, fy, fz);
  }
  FitStats& st = res.stats;
  take_fit(st, f, n);
  st.cut_rms = rmsq4(ax, ay, az, fx, fy, fz, n, opt.cut_rms, st.n_cut_rms);

  // 4.-6. Per-position mean distance and local DRMS.
  res.mean_distance.assign(static_cast<std::size_t>(std::max(npairs, 0)), UNDEFINED_R);
  res.local_drms.assign(static_cast<std::size_t>(std::max(npairs, 0)), UNDEFINED_R);
  for (const Part& p : parts) {
    if (p.last <= p.first) continue;
    double sum = 0.0;
    for (int i = p.first; i < p.last; ++i) sum += dist(ax, ay, az, i, fx, fy, fz, i);
    res.mean_distance[static_cast<std::size_t>(p.position)] =
        static_cast<float>(sum / (p.last - p.first));
  }
  // DRMS, cutoff DRMS and local DRMS in one pass over the atom pairs. The
  // intra-structure distances of set 2 are those of its fitted copy (a rigid
  // motion keeps them), so every sum reads one pair of distances.
  std::vector<double> lsum(parts.size(), 0.0);
  std::vector<int> lcount(parts.size(), 0);
  // Fewer than two points have no distances, and n * (n - 1) / 2 below would be a division by
  // zero.
  if (n < 2) {
    st.drms = drmsq1(ax, ay, az, bx, by, bz, n);
    st.cut_drms = drmsq3(ax, ay, az, bx, by, bz, n, opt.cut_drms, st.n_cut_drms);
  } else {
    std::vector<int> part_of(static_cast<std::size_t>(n));
    for (std::size_t p = 0; p < parts.size(); ++p)
      for (int i = parts[p].first; i < parts[p].last; ++i) part_of[static_cast<std::size_t>(i)] = static_cast<int>(p);
    const float limit = opt.local_limit, cut = opt.cut_drms, cut2 = cut * cut;
    double all = 0.0, within = 0.0;
    std::int64_t nwithin = 0;
    const float *pax = ax.data(), *pay = ay.data(), *paz = az.data();
    const float *pbx = bx.data(), *pby = by.data(), *pbz = bz.data();
    for (int i = 0; i < n - 1; ++i) {
      const int pi = part_of[static_cast<std::size_t>(i)];
      for (int j = i + 1; j < n; ++j) {
        const double ux = pax[i] - pax[j], uy = pay[i] - pay[j], uz = paz[i] - paz[j];
        const double vx = pbx[i] - pbx[j], vy = pby[i] - pby[j], vz = pbz[i] - pbz[j];
        const float d1 = static_cast<float>(std::sqrt(ux * ux + uy * uy + uz * uz));
        const float d2 = static_cast<float>(std::sqrt(vx * vx + vy * vy + vz * vz));
        const float d = d1 - d2;
        const double term = static_cast<double>(d) * d;
        all += term;
        if (std::fabs(d) <= cut) within += term, ++nwithin;
        // Pairs of atoms of two positions, near in either structure.
        const int pj = part_of[static_cast<std::size_t>(j)];
        // One short distance is enough: with a limit of 10, lengths 9 and 12 count and 11 and 12
        // do not. Comparing the square, 9 for the first pair, with cut2 amounts to comparing the
        // difference of 3 with a cutoff that is not negative.
        if (pi == pj || (d1 > limit && d2 > limit) || static_cast<float>(term) > cut2) continue;
        // The term goes to both positions, so each mean covers all accepted pairs that touch the
        // position.
        lsum[static_cast<std::size_t>(pi)] += term, lsum[static_cast<std::size_t>(pj)] += term;
        ++lcount[static_cast<std::size_t>(pi)], ++lcount[static_cast<std::size_t>(pj)];
      }
    }
    // For 4 points the divisor is 6 pairs; the cast to double comes before the product, which
    // could overflow an int.
    st.drms = static_cast<float>(std::sqrt(all / (static_cast<double>(n) * (n - 1) / 2)));
    st.n_cut_drms = nwithin;
    st.cut_drms = nwithin > 0 ? static_cast<float>(std::sqrt(within / nwithin)) : 0.0f;
  }
  for (std::size_t p = 0; p < parts.size(); ++p)
    if (lcount[p] > 0)
      res.local_drms[static_cast<std::size_t>(parts[p].position)] =
          static_cast<float>(std::sqrt(lsum[p] / lcount[p]));

  // 7. Every atom of structure 2 moved; those without coordinates stay so.
  move_placed(s2.x, s2.y, s2.z, s2.natm, st.motion);
  return res;
}

namespace {

// The representative-atom pairs of fit2xyz: the positions where both
// residues have a representative atom with coordinates.
struct Fit2Pairs {
  std::vector<float> ax, ay, az, bx, by, bz;
};

// Takes at most one pair per position. An atom number of 0 or less in rep1 or rep2 leaves the
// position out; natm2 bounds the second number, while the first has no such bound here, so rep1
// must stay within x1.
Fit2Pairs fit2_pairs(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
                     FloatSpan z2, std::span<const int> rep1, std::span<const int> rep2, int natm2,
                     int nres1, int nres2, std::span<const int> ires1, std::span<const int> ires2,
                     int npairs) {
  Fit2Pairs p;
  for (int k = 0; k < npairs; ++k) {
    const int r1 = ires1[static_cast<std::size_t>(k)], r2 = ires2[static_cast<std::size_t>(k)];
    if (r1 <= 0 || r2 <= 0 || r1 > nres1 || r2 > nres2) continue;
    const int a1 = rep1[static_cast<std::size_t>(r1 - 1)], a2 = rep2[static_cast<std::size_t>(r2 - 1)];
    if (a1 <= 0 || a2 <= 0 || a2 > natm2) continue;
    const auto i = static_cast<std::size_t>(a1 - 1), j = static_cast<std::size_t>(a2 - 1);
    // A representative atom without coordinates in either structure is no
    // point of the fit.
    if (!placed(x1, y1, z1, i) || !placed(x2, y2, z2, j)) continue;
    p.ax.push_back(x1[i]), p.ay.push_back(y1[i]), p.az.push_back(z1[i]);
    p.bx.push_back(x2[j]), p.by.push_back(y2[j]), p.bz.push_back(z2[j]);
  }
  return p;
}

// Compares distances inside each set, which a rigid motion keeps, so the result is the same before
// and after the second structure is moved, apart from rounding.
void distance_stats(FitStats& st, const Fit2Pairs& p, float cutoff) {
  const int n = static_cast<int>(p.ax.size());
  st.drms = drmsq1(p.ax, p.ay, p.az, p.bx, p.by, p.bz, n);
  st.cut_drms = drmsq3(p.ax, p.ay, p.az, p.bx, p.by, p.bz, n, cutoff, st.n_cut_drms);
}

}  // namespace

// With fewer than three pairs the call reports it, leaves x2, y2 and z2 as they were and does not
// set done. Otherwise the motion found from the representative atoms is applied to all natm2 atoms
// that have coordinates.
Fit2Result fit2xyz(FloatSpan x1, FloatSpan y1, FloatSpan z1, std::span<float> x2,
                   std::span<float> y2, std::span<float> z2, std::span<const int> rep1,
                   std::span<const int> rep2, int natm2, int nres1, int nres2,
                   std::span<const int> ires1, std::span<const int> ires2, int npairs,
                   float cutoff, bool with_distances) {
  Fit2Result res;
  const Fit2Pairs p =
      fit2_pairs(x1, y1, z1, x2, y2, z2, rep1, rep2, natm2, nres1, nres2, ires1, ires2, npairs);
  const int n = static_cast<int>(p.ax.size());
  res.stats.n = n;
  if (n < 3) {
    wrtmsg(296, "fit2xyz", {.I = {n}});
    recover(1);
    return res;
  }
  std::vector<float> fx(p.ax.size()), fy(p.ax.size()), fz(p.ax.size());
  FitStats& st = res.stats;
  take_fit(st, fitr(true, p.ax, p.ay, p.az, p.bx, p.by, p.bz, n, fx, fy, fz), n);
  st.cut_rms = rmsq4(p.ax, p.ay, p.az, fx, fy, fz, n, cutoff, st.n_cut_rms);
  if (with_distances) distance_stats(st, p, cutoff);
  move_placed(x2, y2, z2, natm2, st.motion);
  res.done = true;
  return res;
}

// Computes the distance statistics apart from the fit; the other fields of st are not touched.
void fit2_distances(FitStats& st, FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2,
                    FloatSpan y2, FloatSpan z2, std::span<const int> rep1,
                    std::span<const int> rep2, int natm2, int nres1, int nres2,
                    std::span<const int> ires1, std::span<const int> ires2, int npairs,
                    float cutoff) {
  distance_stats(st,
                 fit2_pairs(x1, y1, z1, x2, y2, z2, rep1, rep2, natm2, nres1, nres2, ires1, ires2, npairs),
                 cutoff);
}

// Takes the axis of least inertia through the centroid and projects the first and last point on it
// to get the ends. project adds the centroid back, so x, y and z must hold centred coordinates by
// then, which is the work of centr3.
LineFit lsqlin(std::span<float> x, std::span<float> y, std::span<float> z, int n) {
  LineFit line;
  line.centroid = centr3(x, y, z, n);
  Mat3 t = inertia(x, y, z, n);
  std::array<float, 3> val{};
  Mat3 vec{};
  meigns(t, val, vec, 3, 3);
  // Column 3 is the wanted axis only if meigns returns the smallest eigenvalue last, in line with
  // the descending order getrot expects.
  const Vec3 u{vec[m3(1, 3)], vec[m3(2, 3)], vec[m3(3, 3)]};
  auto project = [&](int i) {
    const float s = u[0] * x[i] + u[1] * y[i] + u[2] * z[i];
    return Vec3{line.centroid[0] + s * u[0], line.centroid[1] + s * u[1],
                line.centroid[2] + s * u[2]};
  };
  if (n < 1) {
    wrtmsg(702, "lsqlin", {.I = {n}});
    return line;
  }
  line.first = project(0);
  line.last = project(n - 1);
  Vec3 d{line.last[0] - line.first[0], line.last[1] - line.first[1],
         line.last[2] - line.first[2]};
  // The direction runs from the first to the last point, which fixes the sign an eigenvector
  // leaves open: ends (0, 0, 0) and (0, 3, 4) give length 5 and (0, 0.6, 0.8).
  const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
  // A single point, or ends that project to one place, has no direction: first and last are set
  // but defined is not.
  if (length < 1e-8) {
    wrtmsg(702, "lsqlin", {.I = {n}});
    return line;
  }
  line.direction = {static_cast<float>(d[0] / length), static_cast<float>(d[1] / length),
                    static_cast<float>(d[2] / length)};
  line.defined = true;
  return line;
}
