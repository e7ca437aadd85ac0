// Least-squares fitting: exact recovery of a rigid motion, the degenerate
// inputs, the statistics of fitxyz and fit2xyz, the least-squares line, and
// the RMSD of real structure pairs against an independent SVD superposition.
#include "alignment/least_squares.h"
#include "coordinates/tests/svd_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/undefined.h"
#include "state/test_run.h"

namespace {

struct Points {
  std::vector<float> x, y, z;
  int n() const { return static_cast<int>(x.size()); }
  void add(float a, float b, float c) { x.push_back(a), y.push_back(b), z.push_back(c); }
};

// Rotation by the angle about a unit axis, as a column-major matrix.
Mat3 rotation(Vec3 u, float angle) {
  const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  Mat3 r{};
  r[m3(1, 1)] = t * u[0] * u[0] + c, r[m3(1, 2)] = t * u[0] * u[1] - s * u[2],
  r[m3(1, 3)] = t * u[0] * u[2] + s * u[1];
  r[m3(2, 1)] = t * u[0] * u[1] + s * u[2], r[m3(2, 2)] = t * u[1] * u[1] + c,
  r[m3(2, 3)] = t * u[1] * u[2] - s * u[0];
  r[m3(3, 1)] = t * u[0] * u[2] - s * u[1], r[m3(3, 2)] = t * u[1] * u[2] + s * u[0],
  r[m3(3, 3)] = t * u[2] * u[2] + c;
  return r;
}

Points moved(const Points& p, const Mat3& r, Vec3 t) {
  Points q = p;
  trnsf1(q.x, q.y, q.z, q.n(), r, t);
  return q;
}

Points cloud() {
  Points p;
  const float c[][3] = {{1, 2, 3},  {4, -1, 0}, {-2, 5, 1}, {0, 0, 7},
                        {3, 3, -4}, {-5, 1, 2}, {2, -6, 1}, {6, 4, 4}};
  for (auto& v : c) p.add(v[0], v[1], v[2]);
  return p;
}

TEST(LeastSquares, RecoversARigidMotion) {
  TestRun t;
  const Points a = cloud();
  const Mat3 r = rotation({0.6f, 0.0f, 0.8f}, 2.1f);
  const Points b = moved(a, r, {10, -3, 5});
  Points out = a;
  const FitrResult f = fitr(true, a.x, a.y, a.z, b.x, b.y, b.z, a.n(), out.x, out.y, out.z);
  EXPECT_GT(f.rms_before, 5.0f);
  EXPECT_LT(f.rms_after, 1e-4f);
  EXPECT_NEAR(f.c2[0], aver3(b.x, b.y, b.z, b.n())[0], 1e-5f);
  // The rotation found is the inverse of the one applied.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(f.motion.r[m3(i, j)], r[m3(j, i)], 1e-5f);
  EXPECT_EQ(t.take_log(), "");

  // With the fit switch off the set is only copied.
  const FitrResult g = fitr(false, a.x, a.y, a.z, b.x, b.y, b.z, a.n(), out.x, out.y, out.z);
  EXPECT_EQ(g.rms_after, g.rms_before);
  EXPECT_EQ(out.x, b.x);
}

TEST(LeastSquares, InertiaTensor) {
  Points p;
  p.add(1, 0, 0);
  p.add(0, 2, 0);
  const Mat3 t = inertia(p.x, p.y, p.z, 2);
  EXPECT_FLOAT_EQ(t[m3(1, 1)], 4);
  EXPECT_FLOAT_EQ(t[m3(2, 2)], 1);
  EXPECT_FLOAT_EQ(t[m3(3, 3)], 5);
  EXPECT_FLOAT_EQ(t[m3(1, 2)], 0);
  p.add(1, 1, 0);
  EXPECT_FLOAT_EQ(inertia(p.x, p.y, p.z, 3)[m3(2, 1)], -1);
}

TEST(LeastSquares, DegenerateInputIsReported) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  // Two points: no rotation, the centroids brought together.
  Points a, b, out;
  a.add(0, 0, 0), a.add(2, 0, 0);
  b.add(5, 5, 5), b.add(5, 7, 5);
  out = b;
  Motion m = lsqfit(2, a.x, a.y, a.z, b.x, b.y, b.z, out.x, out.y, out.z);
  EXPECT_EQ(m.r, (Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_FLOAT_EQ(m.t[0], -4.0f);
  EXPECT_FLOAT_EQ(m.t[1], -6.0f);
  EXPECT_EQ(count_message(t.take_log(), 700), 1);

  // Points on one line: the fit is still exact, and reported.
  a = {}, b = {};
  for (int i = 0; i < 5; ++i) a.add(float(i), 0, 0), b.add(0, float(i), 3);
  out = b;
  lsqfit(5, a.x, a.y, a.z, b.x, b.y, b.z, out.x, out.y, out.z);
  EXPECT_LT(rmsq3(a.x, a.y, a.z, out.x, out.y, out.z, 5), 1e-5f);
  EXPECT_EQ(count_message(t.take_log(), 701), 1);
  for (float v : out.x) EXPECT_FALSE(std::isnan(v));
}

// A structure of CA-only or several-atom residues, built in place.
struct Mini {
  Points p;
  std::vector<AtomName> names;
  std::vector<int> first;
  void residue(std::initializer_list<std::pair<const char*, Vec3>> atoms) {
    first.push_back(p.n() + 1);
    for (auto& [name, v] : atoms) {
      names.emplace_back(name);
      p.add(v[0], v[1], v[2]);
    }
  }
  FitStructure view() const {
    return {p.x, p.y, p.z, names, first, p.n(), static_cast<int>(first.size())};
  }
  MovedStructure moving() {
    return {p.x, p.y, p.z, names, first, p.n(), static_cast<int>(first.size())};
  }
};

// Options that count every pair of a near-exact fit in the statistics.
FitOptions stats_options() {
  FitOptions opt;
  opt.cut_rms = opt.cut_drms = 1.0f;
  opt.local_limit = 100.0f;
  return opt;
}

// fitxyz with every atom of structure 1 in use; structure 2 is moved.
FitResult fit_all(const FitOptions& opt, const Mini& s1, Mini& s2, const std::vector<int>& ires1,
                  const std::vector<int>& ires2) {
  const auto n = static_cast<std::size_t>(s1.p.n());
  std::unique_ptr<bool[]> use(new bool[n]);
  std::fill_n(use.get(), n, true);
  MovedStructure mv = s2.moving();
  return fitxyz(opt, s1.view(), mv, ires1, ires2, static_cast<int>(ires1.size()),
                std::span<const bool>(use.get(), n));
}

TEST(FitXyz, StatisticsAndPerPositionValues) {
  TestRun t;
  Mini s1, s2;
  const Mat3 r = rotation({0, 0, 1}, 0.7f);
  const Points c = cloud();
  // Residue k of both structures holds N and CA; residue 3 of structure 2
  // names its atoms differently; structure 2 is a moved copy.
  for (int k = 0; k < 4; ++k) {
    s1.residue({{"N", {c.x[2 * k], c.y[2 * k], c.z[2 * k]}},
                {"CA", {c.x[2 * k + 1], c.y[2 * k + 1], c.z[2 * k + 1]}}});
  }
  const Points m = moved(c, r, {1, 2, 3});
  for (int k = 0; k < 4; ++k) {
    const bool odd = k == 2;
    s2.residue({{odd ? "X1" : "N", {m.x[2 * k], m.y[2 * k], m.z[2 * k]}},
                {odd ? "X2" : "CA", {m.x[2 * k + 1], m.y[2 * k + 1], m.z[2 * k + 1]}}});
  }
  // Pairs: 1-1, gap, 2-2, 3-3 (no common names), 4-4.
  const std::vector<int> ires1{1, 0, 2, 3, 4}, ires2{1, 2, 2, 3, 4};
  FitOptions opt = stats_options();
  const FitResult f = fit_all(opt, s1, s2, ires1, ires2);
  EXPECT_EQ(f.stats.n, 6);
  EXPECT_LT(f.stats.rms_after, 1e-4f);
  EXPECT_NEAR(f.stats.drms, 0.0f, 1e-4f);
  EXPECT_EQ(f.stats.n_cut_rms, 6);
  EXPECT_EQ(f.stats.n_cut_drms, 15);
  ASSERT_EQ(f.mean_distance.size(), 5u);
  EXPECT_EQ(f.mean_distance[1], UNDEFINED_R);  // a gap
  EXPECT_EQ(f.mean_distance[3], UNDEFINED_R);  // no atom of equal name
  EXPECT_NEAR(f.mean_distance[0], 0.0f, 1e-4f);
  EXPECT_NEAR(f.local_drms[4], 0.0f, 1e-4f);
  EXPECT_EQ(f.local_drms[3], UNDEFINED_R);
  // Every atom of structure 2 was moved back onto structure 1, the odd
  // residue included.
  for (int a = 0; a < 8; ++a) EXPECT_NEAR(s2.p.x[a], c.x[a], 1e-4f);

  // A local distance limit that no pair meets leaves the local DRMS unset.
  opt.local_limit = 0.1f;
  const FitResult g = fit_all(opt, s1, s2, ires1, ires2);
  EXPECT_EQ(g.local_drms[0], UNDEFINED_R);
  EXPECT_NE(g.mean_distance[0], UNDEFINED_R);
}

// The distances of 70,144 atoms (a four-chain assembly) number more than an
// int holds; their count within the cutoff must keep its value.
TEST(FitXyz, CountOfDistancesHoldsMorePairsThanAnInt) {
  const std::int64_t n = 70144, pairs = n * (n - 1) / 2;
  FitStats st;
  st.n_cut_drms = pairs;
  EXPECT_EQ(st.n_cut_drms, 2460055296LL);
  std::int64_t count = pairs;
  const std::vector<float> p{0.0f, 1.0f};
  drmsq3(p, p, p, p, p, p, 2, 1.0f, count);
  EXPECT_EQ(count, 1);
}

TEST(FitXyz, NoEquivalentAtoms) {
  TestRun t;
  Mini s1, s2;
  s1.residue({{"CA", {0, 0, 0}}});
  s2.residue({{"CB", {5, 5, 5}}});
  bool use[1] = {true};
  const std::vector<int> ires{1};
  FitOptions opt;
  MovedStructure mv = s2.moving();
  const FitResult f = fitxyz(opt, s1.view(), mv, ires, ires, 1, use);
  EXPECT_EQ(f.stats.n, 0);
  EXPECT_EQ(f.stats.rms_before, 0.0f);
  EXPECT_EQ(f.stats.rms_after, 0.0f);
  EXPECT_EQ(f.stats.drms, -1.0f);
  EXPECT_EQ(f.stats.cut_drms, -1.0f);
  EXPECT_EQ(f.stats.n_cut_drms, 0);
  EXPECT_EQ(f.mean_distance[0], UNDEFINED_R);
  EXPECT_EQ(s2.p.x[0], 5.0f);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("drmsq1__W> n<2"), std::string::npos);
  EXPECT_NE(log.find("drmsq3__W> n<2"), std::string::npos);
  EXPECT_EQ(count_message(log, 700), 1);
}

// Atoms with an undefined coordinate in either structure are no points of
// the fit, and those of structure 2 keep their marker when it is moved.
TEST(FitXyz, UndefinedAtomsTakeNoPart) {
  TestRun t;
  Mini s1, s2;
  const Mat3 r = rotation({0, 0.6f, 0.8f}, 1.3f);
  const Points c = cloud();
  const Points m = moved(c, r, {4, -2, 7});
  for (int k = 0; k < 4; ++k) {
    s1.residue({{"N", {c.x[2 * k], c.y[2 * k], c.z[2 * k]}},
                {"CA", {c.x[2 * k + 1], c.y[2 * k + 1], c.z[2 * k + 1]}}});
    s2.residue({{"N", {m.x[2 * k], m.y[2 * k], m.z[2 * k]}},
                {"CA", {m.x[2 * k + 1], m.y[2 * k + 1], m.z[2 * k + 1]}}});
  }
  // Undefined in both (atom 2), in structure 2 by x (3) or z alone (5), in
  // structure 1 only (7).
  s1.p.x[1] = s1.p.y[1] = s1.p.z[1] = UNDEFINED_R;
  s2.p.x[1] = s2.p.y[1] = s2.p.z[1] = UNDEFINED_R;
  s2.p.x[2] = UNDEFINED_R;
  s2.p.z[4] = UNDEFINED_R;
  s1.p.y[6] = UNDEFINED_R;
  const Mini before = s2;
  const std::vector<int> ires{1, 2, 3, 4};
  const FitResult f = fit_all(stats_options(), s1, s2, ires, ires);
  EXPECT_EQ(f.stats.n, 4);
  EXPECT_LT(f.stats.rms_after, 1e-4f);
  EXPECT_NEAR(f.stats.drms, 0.0f, 1e-4f);
  for (int a : {0, 3, 5, 6, 7}) EXPECT_NEAR(s2.p.x[a], c.x[a], 1e-4f) << a;
  for (int a : {1, 2, 4}) {
    EXPECT_EQ(s2.p.x[a], before.p.x[a]) << a;
    EXPECT_EQ(s2.p.y[a], before.p.y[a]) << a;
    EXPECT_EQ(s2.p.z[a], before.p.z[a]) << a;
  }
}

TEST(FitXyz, ReferenceAtomAndMatchingModes) {
  TestRun t;
  Mini s1, s2;
  s1.residue({{"N", {0, 0, 0}}, {"CA", {1, 0, 0}}});
  s1.residue({{"N", {0, 5, 0}}, {"CA", {1, 5, 0}}});
  s2.residue({{"N", {0, 0, 0}}, {"CA", {1, 0, 0}}});
  s2.residue({{"N", {0, 9, 0}}, {"CA", {1, 9, 0}}});
  FitOptions opt;
  opt.ref_atom = "CA";
  opt.ref_distance = 2.0f;
  FitStructure v1 = s1.view(), v2 = s2.view();
  EXPECT_TRUE(good_position(opt, v1, v2, 1, 1, 1, 1));
  EXPECT_FALSE(good_position(opt, v1, v2, 3, 3, 2, 2));  // CA atoms 4 apart
  opt.ref_atom = "CB";
  EXPECT_FALSE(good_position(opt, v1, v2, 1, 1, 1, 1));  // no such atom
  opt.ref_atom = "";
  EXPECT_TRUE(good_position(opt, v1, v2, 3, 3, 2, 2));
  opt.matching = true;
  opt.cut_rms = 3.0f;
  EXPECT_TRUE(good_position(opt, v1, v2, 1, 1, 1, 1));
  EXPECT_FALSE(good_position(opt, v1, v2, 3, 3, 2, 2));
}

TEST(Fit2Xyz, TooFewPairsChangeNothing) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  Points a = cloud(), b = moved(cloud(), rotation({1, 0, 0}, 1.0f), {3, 0, 0});
  const std::vector<int> rep{1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<int> ires1{1, 2, 0}, ires2{1, 2, 3};
  const Points before = b;
  Fit2Result f = fit2xyz(a.x, a.y, a.z, b.x, b.y, b.z, rep, rep, 8, 8, 8, ires1, ires2, 3, 1.0f);
  EXPECT_FALSE(f.done);
  EXPECT_EQ(b.x, before.x);
  EXPECT_EQ(count_message(t.take_log(), 296), 1);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);

  ires1 = {1, 2, 3, 4, 5, 6, 7, 8};
  f = fit2xyz(a.x, a.y, a.z, b.x, b.y, b.z, rep, rep, 8, 8, 8, ires1, ires1, 8, 1.0f);
  EXPECT_TRUE(f.done);
  EXPECT_LT(f.stats.rms_after, 1e-4f);
  EXPECT_EQ(f.stats.n_cut_rms, 8);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(b.y[i], a.y[i], 1e-4f);
}

// Representative atoms with an undefined coordinate in either structure are
// no points of the fit, and those of structure 2 keep their marker when it
// is moved; so are the atoms that represent no residue.
TEST(Fit2Xyz, UndefinedAtomsTakeNoPart) {
  TestRun t;
  const Points a = cloud();
  Points b = moved(a, rotation({0, 0.6f, 0.8f}, 1.3f), {4, -2, 7});
  // Undefined in both (atom 2), in structure 2 by x (3) or z alone (5), in
  // structure 1 only (7); atom 8 of structure 2 represents no residue.
  Points s1 = a;
  s1.x[1] = s1.y[1] = s1.z[1] = UNDEFINED_R;
  s1.y[6] = UNDEFINED_R;
  b.x[1] = b.y[1] = b.z[1] = UNDEFINED_R;
  b.x[2] = UNDEFINED_R;
  b.z[4] = UNDEFINED_R;
  b.y[7] = UNDEFINED_R;
  const Points before = b;
  const std::vector<int> rep{1, 2, 3, 4, 5, 6, 7, 8}, ires{1, 2, 3, 4, 5, 6, 7};
  const Fit2Result f =
      fit2xyz(s1.x, s1.y, s1.z, b.x, b.y, b.z, rep, rep, 8, 8, 8, ires, ires, 7, 1.0f);
  ASSERT_TRUE(f.done);
  EXPECT_EQ(f.stats.n, 3);
  EXPECT_LT(f.stats.rms_after, 1e-4f);
  EXPECT_NEAR(f.stats.drms, 0.0f, 1e-4f);
  for (int i : {0, 3, 5, 6}) EXPECT_NEAR(b.x[i], a.x[i], 1e-4f) << i;
  for (int i : {1, 2, 4, 7}) {
    EXPECT_EQ(b.x[i], before.x[i]) << i;
    EXPECT_EQ(b.y[i], before.y[i]) << i;
    EXPECT_EQ(b.z[i], before.z[i]) << i;
  }
}

// Without the distance statistics the fit and the moved structure are the
// same; fit2_distances on structure 2 as it was gives the DRMS values the
// full fit gives.
TEST(Fit2Xyz, DistanceStatisticsApart) {
  TestRun t;
  const Points a = cloud();
  Points b = moved(a, rotation({0, 0.6f, 0.8f}, 1.3f), {4, -2, 7});
  b.x[2] += 0.7f, b.z[5] -= 1.1f;  // pairs that are not exact
  Points full = b, bare = b;
  const std::vector<int> rep{1, 2, 3, 4, 5, 6, 7, 8}, ires{1, 2, 3, 4, 5, 6, 7, 8};
  const Fit2Result f =
      fit2xyz(a.x, a.y, a.z, full.x, full.y, full.z, rep, rep, 8, 8, 8, ires, ires, 8, 0.5f);
  const Fit2Result g = fit2xyz(a.x, a.y, a.z, bare.x, bare.y, bare.z, rep, rep, 8, 8, 8, ires, ires,
                               8, 0.5f, false);
  ASSERT_TRUE(f.done && g.done);
  EXPECT_EQ(full.x, bare.x);
  EXPECT_EQ(full.z, bare.z);
  EXPECT_EQ(f.stats.rms_after, g.stats.rms_after);
  EXPECT_EQ(f.stats.n_cut_rms, g.stats.n_cut_rms);
  EXPECT_EQ(g.stats.drms, 0.0f);
  EXPECT_GT(f.stats.drms, 0.0f);
  EXPECT_LT(f.stats.n_cut_drms, 28);
  FitStats st = g.stats;
  fit2_distances(st, a.x, a.y, a.z, b.x, b.y, b.z, rep, rep, 8, 8, 8, ires, ires, 8, 0.5f);
  EXPECT_EQ(st.drms, f.stats.drms);
  EXPECT_EQ(st.cut_drms, f.stats.cut_drms);
  EXPECT_EQ(st.n_cut_drms, f.stats.n_cut_drms);
}

TEST(Fit2Xyz, TooFewPairsEndTheRunAtTheDefaultErrorLimit) {
  TestRun t;
  Points a = cloud(), b = cloud();
  const std::vector<int> rep{1, 2}, ires{1, 2};
  EXPECT_THROW(fit2xyz(a.x, a.y, a.z, b.x, b.y, b.z, rep, rep, 8, 2, 2, ires, ires, 2, 1.0f),
               RunEnded);
}

TEST(LsqLin, LineThroughPoints) {
  TestRun t;
  // Points near the line through (1, 1, 1) along (1, 2, 2) / 3.
  Points p;
  const float off[][3] = {{0.1f, 0, 0}, {0, -0.1f, 0.05f}, {-0.05f, 0.05f, 0}, {0, 0, -0.1f}};
  for (int i = 0; i < 4; ++i)
    p.add(1 + i * 1.0f / 3 + off[i][0], 1 + i * 2.0f / 3 + off[i][1], 1 + i * 2.0f / 3 + off[i][2]);
  LineFit l = lsqlin(p.x, p.y, p.z, 4);
  ASSERT_TRUE(l.defined);
  EXPECT_NEAR(l.direction[0], 1.0f / 3, 0.05f);
  EXPECT_NEAR(l.direction[1], 2.0f / 3, 0.05f);
  EXPECT_NEAR(l.direction[2], 2.0f / 3, 0.05f);
  // The arrays are left centred.
  EXPECT_NEAR(aver3(p.x, p.y, p.z, 4)[0], 0.0f, 1e-6f);

  // Collinear points, given from the far end: the direction runs from the
  // first point to the last and the end points are the points themselves.
  Points q;
  for (int i = 3; i >= 0; --i) q.add(2.0f * i, 0, 5);
  l = lsqlin(q.x, q.y, q.z, 4);
  EXPECT_NEAR(l.direction[0], -1.0f, 1e-6f);
  EXPECT_NEAR(l.first[0], 6.0f, 1e-5f);
  EXPECT_NEAR(l.last[0], 0.0f, 1e-5f);
  EXPECT_NEAR(l.first[2], 5.0f, 1e-5f);
  EXPECT_EQ(t.take_log(), "");

  // All points in one place: no line, reported, and the run goes on.
  Points r;
  for (int i = 0; i < 4; ++i) r.add(1, 1, 1);
  l = lsqlin(r.x, r.y, r.z, 4);
  EXPECT_FALSE(l.defined);
  EXPECT_EQ(count_message(t.take_log(), 702), 1);
}

// CA atoms of one chain of a PDB file by residue number (first model,
// alternate locations other than A skipped); a parser of the test's own.
std::map<std::string, Vec3> read_ca(const std::string& path, char chain) {
  std::map<std::string, Vec3> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ENDMDL", 0) == 0) break;
    if (line.rfind("ATOM  ", 0) != 0 || line.size() < 54) continue;
    if (line.substr(12, 4) != " CA " || line[21] != chain) continue;
    if (line[16] != ' ' && line[16] != 'A') continue;
    out.emplace(line.substr(22, 5), Vec3{std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)),
                                         std::stof(line.substr(46, 8))});
  }
  return out;
}

TEST(FitXyz, RealStructurePairsAgreeWithAnSvdSuperposition) {
  const std::string data = TESSARIN_DATA_DIR "/structures/";
  if (!std::filesystem::is_directory(data)) GTEST_SKIP() << "no shared structures";
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  TestRun t;
  struct Pair {
    const char* a;
    char ca;
    const char* b;
    char cb;
  } pairs[] = {{"4HHB.pdb", 'A', "2HHB.pdb", 'A'}, {"4HHB.pdb", 'A', "1HHO.pdb", 'A'},
               {"1A6M.pdb", 'A', "1DWR.pdb", 'A'}, {"4HHB.pdb", 'B', "4HHB.pdb", 'D'},
               {"2TGA.pdb", 'A', "1TRN_A.pdb", 'A'}};
  const std::string tmp = testing::TempDir() + "/lsq_pairs.txt";
  std::ofstream out(tmp);
  std::vector<float> ours;
  for (const Pair& p : pairs) {
    const auto a = read_ca(data + p.a, p.ca), b = read_ca(data + p.b, p.cb);
    Mini s1, s2;
    for (const auto& [num, v] : a) {
      auto it = b.find(num);
      if (it == b.end()) continue;
      s1.residue({{"CA", v}});
      s2.residue({{"CA", it->second}});
    }
    const int n = s1.p.n();
    ASSERT_GT(n, 50) << p.a << " " << p.b;
    std::vector<int> ires(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ires[static_cast<std::size_t>(i)] = i + 1;
    std::unique_ptr<bool[]> use(new bool[static_cast<std::size_t>(n)]);
    std::fill_n(use.get(), n, true);
    out << n << "\n";
    for (int i = 0; i < n; ++i)
      out << s1.p.x[i] << " " << s1.p.y[i] << " " << s1.p.z[i] << " " << s2.p.x[i] << " "
          << s2.p.y[i] << " " << s2.p.z[i] << "\n";
    FitOptions opt;
    opt.cut_rms = opt.cut_drms = opt.local_limit = 3.0f;
    MovedStructure mv = s2.moving();
    ours.push_back(
        fitxyz(opt, s1.view(), mv, ires, ires, n, std::span<const bool>(use.get(), n)).stats.rms_after);
  }
  out.close();
  const std::optional<std::vector<float>> ref = svd_rmsd(tmp);
  if (!ref) GTEST_SKIP() << "numpy not available";
  const std::vector<float>& svd = *ref;
  ASSERT_EQ(svd.size(), ours.size());
  float worst = 0.0f;
  for (std::size_t k = 0; k < ours.size(); ++k) {
    EXPECT_NEAR(ours[k], svd[k], 1e-3f) << pairs[k].a << " " << pairs[k].b;
    worst = std::max(worst, std::fabs(ours[k] - svd[k]));
    std::printf("%s:%c - %s:%c  RMSD %.6f (SVD %.6f)\n", pairs[k].a, pairs[k].ca, pairs[k].b,
                pairs[k].cb, ours[k], svd[k]);
  }
  std::printf("largest difference from the SVD superposition: %.2e A\n", worst);
}

}  // namespace
