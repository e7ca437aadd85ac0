// The search toward the TM-score: the least-squares motion it fits with, d0,
// the secondary structure read from the points, the TM-score of a given
// alignment, and the alignments the search finds for a structure against a
// moved and edited copy of itself and against a homologue.
#include "aligners/tm_search.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Points {
  std::vector<float> x, y, z;
  int n() const { return int(x.size()); }
  void add(double a, double b, double c) { x.push_back(float(a)), y.push_back(float(b)), z.push_back(float(c)); }
};

// Row-major rotation by the angle about a unit axis.
std::array<double, 9> rotation(double ux, double uy, double uz, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return {t * ux * ux + c,      t * ux * uy - s * uz, t * ux * uz + s * uy,
          t * ux * uy + s * uz, t * uy * uy + c,      t * uy * uz - s * ux,
          t * ux * uz - s * uy, t * uy * uz + s * ux, t * uz * uz + c};
}

Points moved(const Points& p, const std::array<double, 9>& r, double tx, double ty, double tz) {
  Points q;
  for (int k = 0; k < p.n(); ++k) {
    const double x = p.x[size_t(k)], y = p.y[size_t(k)], z = p.z[size_t(k)];
    q.add(r[0] * x + r[1] * y + r[2] * z + tx, r[3] * x + r[4] * y + r[5] * z + ty,
          r[6] * x + r[7] * y + r[8] * z + tz);
  }
  return q;
}

// The CA atoms of one chain of a CA trace in the test data.
Points chain_of_file(const std::string& path, char chain) {
  std::ifstream in(path);
  Points p;
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 4, "ATOM") == 0 && line.compare(12, 4, " CA ") == 0 && line[21] == chain)
      p.add(std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8)));
  return p;
}

Points haemoglobin(char chain) {
  return chain_of_file(TESSARIN_SOURCE_DIR "/aligners/tests/data/4hhb_ab_ca.pdb", chain);
}

TmChain chain(const Points& p, std::vector<unsigned char> has = {}) {
  if (has.empty()) has.assign(size_t(p.n()), 1);
  return tm_chain(p.x, p.y, p.z, has);
}

// Residue i of chain 1 paired with residue i + offset of chain 2.
TmMatch ungapped(int n1, int n2, int offset) {
  TmMatch m(size_t(n1) + 1, 0);
  for (int i = 1; i <= n1; ++i)
    if (i + offset >= 1 && i + offset <= n2) m[size_t(i)] = i + offset;
  return m;
}

TEST(TmKabsch, RecoversRigidMotions) {
  const Points a = haemoglobin('A');
  struct Case {
    double ux, uy, uz, angle, tx, ty, tz;
  };
  // No motion, a small and a large turn, a half turn (the quaternion's
  // scalar part vanishes) and a turn about an oblique axis.
  const Case cases[] = {{1, 0, 0, 0.0, 0, 0, 0},
                        {0, 0, 1, 1e-3, 5, 0, 0},
                        {0, 1, 0, 2.5, -3, 40, 2},
                        {0.6, 0, 0.8, M_PI, 10, 10, 10},
                        {0.48, 0.6, 0.64, -1.2, 0, -7, 100}};
  for (const Case& c : cases) {
    const Points b = moved(a, rotation(c.ux, c.uy, c.uz, c.angle), c.tx, c.ty, c.tz);
    Rigid m;
    ASSERT_TRUE(kabsch(a.x, a.y, a.z, b.x, b.y, b.z, m)) << c.angle;
    const Points back = moved(b, m.r, m.t[0], m.t[1], m.t[2]);
    for (int k = 0; k < a.n(); ++k) {
      EXPECT_NEAR(back.x[size_t(k)], a.x[size_t(k)], 2e-3) << c.angle;
      EXPECT_NEAR(back.z[size_t(k)], a.z[size_t(k)], 2e-3) << c.angle;
    }
  }
}

TEST(TmKabsch, DegeneratePoints) {
  // Points on a line: any turn about it fits; the one given is a rotation.
  Points line, shifted;
  for (int k = 0; k < 5; ++k) line.add(k, 2.0 * k, -k), shifted.add(k + 1.0, 2.0 * k, -k);
  Rigid m;
  kabsch(line.x, line.y, line.z, shifted.x, shifted.y, shifted.z, m);
  const Points back = moved(shifted, m.r, m.t[0], m.t[1], m.t[2]);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(back.x[size_t(k)], line.x[size_t(k)], 1e-4);
  const auto& r = m.r;
  const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                     r[2] * (r[3] * r[7] - r[4] * r[6]);
  EXPECT_NEAR(det, 1.0, 1e-9);
  // Two points: no rotation is defined; the centroids are brought together.
  Points two, other;
  two.add(0, 0, 0), two.add(2, 0, 0);
  other.add(5, 5, 5), other.add(5, 7, 5);
  EXPECT_FALSE(kabsch(two.x, two.y, two.z, other.x, other.y, other.z, m));
  EXPECT_DOUBLE_EQ(m.r[0], 1.0);
  EXPECT_DOUBLE_EQ(m.t[0], -4.0);
  EXPECT_DOUBLE_EQ(m.t[1], -6.0);
}

// The sum of the pair scores equals the sum one score after another, bit for
// bit, whether it is taken in four running sums (every score large enough)
// or not: scores of every size, tiny ones on both sides of the bound, not a
// number, and counts around the multiples of four.
TEST(TmSumOfScores, EqualsTheSumInOrder) {
  auto in_order = [](const std::vector<float>& t) {
    double sum = 0.0;
    for (float v : t) sum += v;
    return sum;
  };
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> log_x(-6.0, 12.0);
  std::vector<float> t;
  for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 58, 63, 64, 65, 300, 1023, 1024, 5000})
    for (int trial = 0; trial < 20; ++trial) {
      t.clear();
      for (int k = 0; k < n; ++k) t.push_back(1.0f / (1.0f + float(std::pow(10.0, log_x(rng)))));
      const double want = in_order(t);
      EXPECT_TRUE(same(sum_of_scores(t.data(), n), want)) << n << " " << trial;
      if (n == 0) continue;
      // The bound of the four running sums, 2^-(30 - b) for n < 2^b, and
      // scores just below and above it among many near 1.
      const int b = std::bit_width(unsigned(n));
      for (float tiny : {std::ldexp(1.0f, b - 30), std::nextafter(std::ldexp(1.0f, b - 30), 0.0f),
                         std::ldexp(1.0f, b - 31) * 1.5f, 1e-30f, std::nanf("")}) {
        for (float& v : t) v = 1.0f - float(rng() % 1000) * 1e-7f;
        t[size_t(rng() % unsigned(n))] = tiny;
        const double got = sum_of_scores(t.data(), n), expect = in_order(t);
        EXPECT_TRUE(same(got, expect) || (std::isnan(got) && std::isnan(expect))) << n << " " << tiny;
      }
    }
}

TEST(TmD0, ByLength) {
  const struct {
    int length;
    double d0;
  } cases[] = {{1, 0.5},
               {21, 0.5},
               {22, 1.24 * std::cbrt(7.0) - 1.8},
               {100, 1.24 * std::cbrt(85.0) - 1.8},
               {300, 1.24 * std::cbrt(285.0) - 1.8}};
  for (const auto& c : cases) EXPECT_NEAR(tm_d0(c.length), c.d0, 1e-12) << c.length;
}

TEST(PointSecondaryStructure, IdealHelixAndStrand) {
  // An alpha helix: radius 2.3, rise 1.5 and 100 degrees a residue; a strand:
  // rise 3.3 a residue, zigzag of 0.9 either side.
  Points p;
  for (int k = 0; k < 12; ++k) {
    const double t = k * 100.0 * M_PI / 180.0;
    p.add(2.3 * std::cos(t), 2.3 * std::sin(t), 1.5 * k);
  }
  for (int k = 0; k < 10; ++k) p.add(20 + 3.3 * k, (k % 2 ? 0.9 : -0.9), 40);
  const TmChain c = chain(p);
  const std::string ss(c.ss.begin(), c.ss.end());
  EXPECT_EQ(ss.substr(2, 8), "HHHHHHHH");
  EXPECT_EQ(ss.substr(14, 6), "EEEEEE");
  // Ends have no neighbours enough; a residue without a point breaks both.
  EXPECT_EQ(ss[0], 'C');
  EXPECT_EQ(ss.back(), 'C');
  std::vector<unsigned char> has(size_t(p.n()), 1);
  has[6] = 0;
  const TmChain gap = chain(p, has);
  for (int k = 4; k <= 8; ++k) EXPECT_EQ(gap.ss[size_t(k)], 'C') << k;
}

TEST(TmScore, OfGivenAlignments) {
  const Points a = haemoglobin('A');
  const int n = a.n();
  const Points b = moved(a, rotation(0, 0.6, 0.8, 2.0), 30, -4, 12);
  const TmChain c1 = chain(a), c2 = chain(b);
  // Every residue with itself: 1; half of them: one half; one residue out
  // of step: much less.
  EXPECT_NEAR(tm_score(c1, c2, ungapped(n, n, 0), n, true).tm, 1.0, 1e-6);
  TmMatch half = ungapped(n, n, 0);
  for (int i = 1; i <= n; i += 2) half[size_t(i)] = 0;
  EXPECT_NEAR(tm_score(c1, c2, half, n, false).tm, double(n / 2) / n, 1e-6);
  EXPECT_LT(tm_score(c1, c2, ungapped(n, n, 1), n, true).tm, 0.6);
  // A residue without a point adds nothing.
  std::vector<unsigned char> has(size_t(n), 1);
  has[40] = 0;
  EXPECT_NEAR(tm_score(chain(a, has), c2, ungapped(n, n, 0), n, true).tm, double(n - 1) / n, 1e-6);
  // Normalised by another length.
  EXPECT_NEAR(tm_score(c1, c2, ungapped(n, n, 0), 2 * n, true).tm, 0.5, 1e-6);
}

// The alignment lists of a result: every residue of both chains once, in
// increasing order; the pairs as a match.
TmMatch checked_match(const TmSearchResult& r, int n1, int n2) {
  EXPECT_EQ(r.la.size(), r.lb.size());
  TmMatch m(size_t(n1) + 1, 0);
  int i = 0, j = 0;
  for (size_t p = 0; p < r.la.size(); ++p) {
    EXPECT_TRUE(r.la[p] > 0 || r.lb[p] > 0);
    if (r.la[p] > 0) {
      EXPECT_EQ(r.la[p], ++i);
    }
    if (r.lb[p] > 0) {
      EXPECT_EQ(r.lb[p], ++j);
    }
    if (r.la[p] > 0 && r.lb[p] > 0) m[size_t(r.la[p])] = r.lb[p];
  }
  EXPECT_EQ(i, n1);
  EXPECT_EQ(j, n2);
  return m;
}

// The alpha chain and a moved copy of it that lacks residues 60 to 67 and
// has six residues of another place in front.
struct EditedCopy {
  Points a = haemoglobin('A'), b;
  EditedCopy() {
    Points edited;
    const Points extra = moved(haemoglobin('B'), rotation(1, 0, 0, 0.3), 25, 25, 25);
    for (int k = 0; k < 6; ++k) edited.add(extra.x[size_t(k)], extra.y[size_t(k)], extra.z[size_t(k)]);
    for (int k = 0; k < a.n(); ++k)
      if (k + 1 < 60 || k + 1 > 67) edited.add(a.x[size_t(k)], a.y[size_t(k)], a.z[size_t(k)]);
    b = moved(edited, rotation(0.48, 0.6, 0.64, 1.0), -8, 3, 50);
  }
  // The search found the copy: each residue with itself.
  void expect_found(const TmSearchResult& r) const {
    ASSERT_TRUE(r.found);
    const TmMatch m = checked_match(r, a.n(), b.n());
    for (int i = 1; i <= a.n(); ++i) {
      if (i >= 60 && i <= 67) continue;
      EXPECT_EQ(m[size_t(i)], i < 60 ? i + 6 : i - 2) << i;
    }
    EXPECT_NEAR(r.tm, double(a.n() - 8) / a.n(), 2e-3);
  }
};

TEST(TmAligner, FindsAnEditedCopy) {
  const EditedCopy e;
  const TmChain c1 = chain(e.a), c2 = chain(e.b);
  TmAligner search(c1, c2, e.a.n(), TmDpSettings{});
  e.expect_found(search.best());
}

TEST(TmAligner, StartsThatMeetSettleTheSearch) {
  // Four starts out of step by a few residues, refined to the copy, and the
  // placements that reach it too: the search takes that alignment without
  // trying starts of other kinds, and still polishes it.
  const EditedCopy e;
  const TmChain c1 = chain(e.a), c2 = chain(e.b);
  TmAligner search(c1, c2, e.a.n(), TmDpSettings{});
  for (int offset : {6, 4, 8, 5}) search.refine(ungapped(e.a.n(), e.b.n(), offset));
  e.expect_found(search.best());
}

TEST(TmAligner, RefinesStartsAndFindsAHomologue) {
  // Haemoglobin alpha against beta: a start of everything out of step by
  // twelve residues is refined into the alignment of the structures.
  const Points a = haemoglobin('A'), b = haemoglobin('B');
  const TmChain c1 = chain(a), c2 = chain(b);
  TmAligner search(c1, c2, a.n(), TmDpSettings{});
  const TmMatch start = ungapped(a.n(), b.n(), -12);
  const TmMatch refined = search.refine(start);
  EXPECT_GT(tm_score(c1, c2, refined, a.n(), true).tm, tm_score(c1, c2, start, a.n(), true).tm + 0.3);
  const TmSearchResult r = search.best();
  ASSERT_TRUE(r.found);
  const TmMatch m = checked_match(r, a.n(), b.n());
  EXPECT_GT(r.tm, 0.9);
  EXPECT_NEAR(tm_score(c1, c2, m, a.n(), true).tm, r.tm, 1e-3);
}

TEST(TmAligner, TooFewPoints) {
  Points p;
  p.add(0, 0, 0), p.add(3.8, 0, 0), p.add(7.6, 0, 0);
  const Points a = haemoglobin('A');
  const TmChain c1 = chain(p, {1, 0, 1}), c2 = chain(a);
  TmAligner search(c1, c2, 3, TmDpSettings{});
  const TmMatch start = ungapped(3, a.n(), 0);
  EXPECT_EQ(search.refine(start), start);
  EXPECT_FALSE(search.best().found);
}

}  // namespace
