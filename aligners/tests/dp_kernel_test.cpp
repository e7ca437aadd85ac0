#include "aligners/dp_kernel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "aligners/tests/dp_oracle.h"
#include "state/test_run.h"

namespace {

// A column-major score matrix with its leading dimension.
struct Matrix {
  int ld = 0;
  std::vector<float> v;
  Matrix(int na, int nb, int extra = 0) : ld(na + extra), v(size_t(ld) * size_t(nb + extra), 0.0f) {}
  float& operator()(int i, int j) { return v[(i - 1) + size_t(j - 1) * size_t(ld)]; }
  ScoreView view() const { return {v.data(), ld}; }
};

struct Aligned {
  float score = 0.0f;
  bool complete = true;
  std::vector<oracle::Column> columns;
};

Aligned run_align9(const Matrix& s, int na, int nb, DpOptions opt, int capacity = 100) {
  std::vector<int> la(capacity), lb(capacity);
  DpPath path{la, lb};
  Aligned out;
  out.score = align9(s.view(), na, nb, opt, path);
  for (int p = 0; p < path.count; ++p) out.columns.push_back({la[p], lb[p]});
  return out;
}

std::string show(const std::vector<oracle::Column>& cols) {
  std::string s;
  for (auto [a, b] : cols) s += "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  return s;
}

// One random case of the table: lengths, gap costs, band, overhang, mode.
struct Case {
  int na, nb;
  double u, v;
  int diagonal, overhang;
  bool local;
  double sign;
};

class Kernel : public ::testing::Test {
 protected:
  TestRun t;
};

TEST_F(Kernel, MatchesTheBruteForceOracleOnRandomShortPairs) {
  // A table over gap costs, band widths, overhangs and both modes; each row
  // runs on many random real-valued score matrices (unique optimum).
  const std::vector<Case> table = {
      {5, 5, -2.0, -0.5, 100, 0, false, -1},  {6, 4, -1.0, -1.0, 100, 0, false, -1},
      {4, 6, -3.0, -0.2, 100, 2, false, -1},  {6, 6, -0.5, -0.5, 100, 6, false, -1},
      {5, 6, 2.0, 0.5, 100, 0, false, +1},    {6, 5, 1.0, 1.5, 100, 3, false, +1},
      {6, 6, -1.5, -0.5, 2, 0, false, -1},    {7, 4, -1.0, -0.5, 1, 1, false, -1},
      {4, 7, -1.0, -0.3, 0, 0, false, -1},    {6, 6, -1.0, -0.5, 3, 2, false, -1},
      {1, 5, -1.0, -0.5, 100, 0, false, -1},  {5, 1, -1.0, -0.5, 100, 2, false, -1},
      {0, 4, -1.0, -0.5, 100, 1, false, -1},  {3, 0, -1.0, -0.5, 100, 0, false, -1},
      {5, 5, -2.0, -0.5, 100, 0, true, -1},   {6, 4, -1.0, -1.0, 100, 0, true, -1},
      {5, 6, 1.0, 0.5, 100, 0, true, +1},     {6, 6, -1.0, -0.5, 2, 0, true, -1},
      {6, 5, -0.5, -0.2, 1, 0, true, -1},
  };
  std::mt19937 rng(12345);
  int compared = 0, ties = 0;
  for (const Case& c : table) {
    for (int rep = 0; rep < 40; ++rep) {
      Matrix s(c.na, c.nb);
      std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
      for (int i = 1; i <= c.na; ++i)
        for (int j = 1; j <= c.nb; ++j) s(i, j) = dist(rng);
      oracle::Affine o;
      o.na = c.na;
      o.nb = c.nb;
      o.score = [&](int i, int j) { return double(s(i, j)); };
      o.u = float(c.u);
      o.v = float(c.v);
      o.sign = c.sign;
      o.overhang = c.overhang;
      o.diagonal = c.diagonal;
      o.local = c.local;
      const oracle::Best best = o.solve();
      if (!best.found) continue;
      // A local optimum below 0 is no local alignment: the kernel reports it.
      if (c.local && o.goodness(best.score) <= 0) continue;
      DpOptions opt{float(c.u), float(c.v), c.diagonal, float(c.sign), c.overhang, c.local, 0.0f};
      const Aligned got = run_align9(s, c.na, c.nb, opt);
      const std::string where = "case " + std::to_string(&c - table.data()) + " rep " + std::to_string(rep);
      EXPECT_NEAR(got.score, best.score, 1e-4) << where;
      if (std::abs(best.score - best.second) < 1e-3) {
        ++ties;
        continue;
      }
      EXPECT_EQ(show(got.columns), show(best.columns)) << where;
      ++compared;
    }
  }
  EXPECT_GT(compared, 600);
  EXPECT_LT(ties, compared / 20);
}

TEST_F(Kernel, TiesGoToTheDiagonalThenToGapsInATheExtension) {
  // Pairing A1 with B2 after a gap ties with pairing A1 with B1 before one:
  // the diagonal wins at the end cell.
  {
    Matrix s(1, 2);
    DpOptions opt{-1.0f, -1.0f, 100, -1.0f, 0, false, 0.0f};
    EXPECT_EQ(show(run_align9(s, 1, 2, opt).columns), "(0,1)(1,2)");
  }
  // Both gap runs tie and beat the pair: the run of B positions opposite gaps
  // is taken, so A's position comes first.
  {
    Matrix s(1, 1);
    s(1, 1) = -100.0f;
    DpOptions opt{-1.0f, -1.0f, 100, -1.0f, 0, false, 0.0f};
    const Aligned a = run_align9(s, 1, 1, opt);
    EXPECT_EQ(show(a.columns), "(1,0)(0,1)");
    EXPECT_FLOAT_EQ(a.score, -4.0f);
  }
  // Extending the run of B gaps ties with opening a new one after the pair:
  // the run is extended.
  {
    Matrix s(1, 2);
    s(1, 1) = -2.0f;
    s(1, 2) = -10.0f;
    DpOptions opt{0.0f, -1.0f, 100, -1.0f, 0, false, 0.0f};
    const Aligned a = run_align9(s, 1, 2, opt);
    EXPECT_EQ(show(a.columns), "(1,0)(0,1)(0,2)");
    EXPECT_FLOAT_EQ(a.score, -3.0f);
  }
}

TEST_F(Kernel, EdgeCases) {
  // Identical sequences under a similarity give the all-diagonal alignment
  // whose score is the sum of the diagonal scores, whatever the band.
  for (int diagonal : {0, 1, 5, 100}) {
    Matrix s(4, 4);
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 4; ++j) s(i, j) = i == j ? 5.0f : -1.0f;
    DpOptions opt{-2.0f, -1.0f, diagonal, -1.0f, 0, false, 0.0f};
    const Aligned a = run_align9(s, 4, 4, opt);
    EXPECT_EQ(show(a.columns), "(1,1)(2,2)(3,3)(4,4)") << diagonal;
    EXPECT_FLOAT_EQ(a.score, 20.0f);
  }
  // A negative band width is used as 0 (nothing is written before column 0).
  {
    std::mt19937 rng(3);
    Matrix s(7, 4);
    for (float& x : s.v) x = float(rng() % 9) - 4.0f;
    DpOptions narrow{-2.0f, -1.0f, 0, -1.0f, 0, false, 0.0f};
    DpOptions negative = narrow;
    negative.diagonal = -40;
    const Aligned a = run_align9(s, 7, 4, narrow), b = run_align9(s, 7, 4, negative);
    EXPECT_EQ(show(b.columns), show(a.columns));
    EXPECT_EQ(b.score, a.score);
  }
  // Overhang 0: a leading gap of L costs u + v*L; a negative overhang is 0.
  {
    Matrix s(2, 4);
    s(1, 3) = s(2, 4) = 10.0f;
    DpOptions opt{-3.0f, -1.0f, 100, -1.0f, -5, false, 0.0f};
    const Aligned a = run_align9(s, 2, 4, opt);
    EXPECT_EQ(show(a.columns), "(0,1)(0,2)(1,3)(2,4)");
    EXPECT_FLOAT_EQ(a.score, 20.0f - 5.0f);
  }
  // An overhang as long as the gaps makes both end gaps free.
  {
    Matrix s(2, 6);
    s(1, 3) = s(2, 4) = 10.0f;
    DpOptions opt{-3.0f, -1.0f, 100, -1.0f, 2, false, 0.0f};
    const Aligned a = run_align9(s, 2, 6, opt);
    EXPECT_EQ(show(a.columns), "(0,1)(0,2)(1,3)(2,4)(0,5)(0,6)");
    EXPECT_FLOAT_EQ(a.score, 20.0f);
  }
  // No positions in A: every position of B stands opposite a gap, in order.
  {
    Matrix s(1, 3);
    DpOptions opt{-3.0f, -1.0f, 100, -1.0f, 0, false, 0.0f};
    const Aligned a = run_align9(s, 0, 3, opt);
    EXPECT_EQ(show(a.columns), "(0,1)(0,2)(0,3)");
    EXPECT_FLOAT_EQ(a.score, -6.0f);
  }
  // Local mode: the aligned block is flanked by unaligned positions, B's
  // before A's at both ends.
  {
    Matrix s(4, 4);
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 4; ++j) s(i, j) = -3.0f;
    s(2, 3) = 4.0f;
    s(3, 4) = 4.0f;
    DpOptions opt{-2.0f, -1.0f, 100, -1.0f, 0, true, 0.0f};
    const Aligned a = run_align9(s, 4, 4, opt);
    EXPECT_EQ(show(a.columns), "(0,1)(0,2)(1,0)(2,3)(3,4)(4,0)");
    EXPECT_FLOAT_EQ(a.score, 8.0f);
  }
}

TEST_F(Kernel, MessagesOfLocalModeAndFullLists) {
  Matrix s(3, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) s(i, j) = -1.0f;
  // A positive overhang means nothing to a local alignment (249); with every
  // cell reset there is no end (251) and all positions stand opposite gaps.
  DpOptions opt{-2.0f, -1.0f, 100, -1.0f, 2, true, 0.0f};
  const Aligned a = run_align9(s, 3, 3, opt);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("distdp1_249W>"), std::string::npos) << log;
  EXPECT_NE(log.find("distdp3_251W>"), std::string::npos) << log;
  EXPECT_EQ(show(a.columns), "(0,1)(0,2)(0,3)(1,0)(2,0)(3,0)");
  EXPECT_FLOAT_EQ(a.score, 0.0f);
  EXPECT_EQ(opt.overhang, 2);

  // The diagonal alignment of 3 positions does not fit lists of 3 (the
  // alignment must stay below the capacity): message 252, the error status
  // is raised; lists of 4 hold it.
  t.top().i(topvar::STOP_ON_ERROR) = 2;
  DpOptions glob{-2.0f, -1.0f, 100, -1.0f, 0, false, 0.0f};
  std::vector<int> la(3), lb(3);
  DpPath path{la, lb};
  align9(s.view(), 3, 3, glob, path);
  EXPECT_FALSE(path.complete);
  EXPECT_EQ(path.count, 2);  // the entries stored before the lists were full
  const std::string log2 = t.take_log();
  EXPECT_NE(log2.find("pntdp___252E>"), std::string::npos) << log2;
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);
  std::vector<int> la7(4), lb7(4);
  DpPath path7{la7, lb7};
  EXPECT_TRUE(t.take_log().empty());
  align9(s.view(), 3, 3, glob, path7);
  EXPECT_EQ(path7.count, 3);
}

// The recurrence written out as it is described: full matrices, every sum
// formed and compared in double precision and stored in single precision,
// global mode, wide band. The kernel computes its values in single precision
// and only its directions from double comparisons; this reference shows that
// both give the same values and the same alignments where the rounding
// matters (large values, fractional costs).
struct Literal {
  float score = 0.0f;
  std::vector<oracle::Column> columns;
};

Literal literal_global(const Matrix& s, int na, int nb, float u, float v, float sign) {
  auto better = [&](double x, double y) { return sign * x < sign * y; };
  auto as_good = [&](double x, double y) { return sign * x <= sign * y; };
  const float e = float(sign * 1.0e7);
  const float up = float(double(u) + double(v));
  std::vector<std::vector<float>> d(na + 1, std::vector<float>(nb + 1, e));
  std::vector<std::vector<int>> t(na + 1, std::vector<int>(nb + 1, 0));
  std::vector<float> p(nb + 1, e);
  std::vector<int> pstart(nb + 1, 0);
  d[0][0] = 0.0f;
  for (int i = 1; i <= na; ++i) d[i][0] = float(double(u) + double(v) * i);
  for (int j = 1; j <= nb; ++j) d[0][j] = float(double(u) + double(v) * j);
  for (int i = 1; i <= na; ++i) {
    float q = e;
    int qstart = 0;
    for (int j = 1; j <= nb; ++j) {
      int runa, runb;
      const double a1 = double(up) + d[i - 1][j], b1 = double(v) + p[j];
      if (better(a1, b1)) {
        p[j] = float(a1);
        pstart[j] = i - 1;
        runa = 1;
      } else {
        p[j] = float(b1);
        runa = i - pstart[j];
      }
      const double a2 = double(up) + d[i][j - 1], b2 = double(v) + q;
      if (better(a2, b2)) {
        q = float(a2);
        qstart = j - 1;
        runb = 1;
      } else {
        q = float(b2);
        runb = j - qstart;
      }
      const double c = double(d[i - 1][j - 1]) + double(s.v[(i - 1) + size_t(j - 1) * s.ld]);
      if (as_good(q, p[j])) {
        if (as_good(c, q)) d[i][j] = float(c), t[i][j] = 0;
        else d[i][j] = q, t[i][j] = -runb;
      } else if (as_good(c, p[j])) {
        d[i][j] = float(c), t[i][j] = 0;
      } else {
        d[i][j] = p[j], t[i][j] = runa;
      }
    }
  }
  Literal out;
  out.score = d[na][nb];
  int i = na, j = nb;
  std::vector<oracle::Column> back;
  while (i > 0 && j > 0) {
    const int k = t[i][j];
    if (k == 0) back.push_back({i--, j--});
    else if (k > 0) for (int m = 0; m < k; ++m) back.push_back({i--, 0});
    else for (int m = 0; m < -k; ++m) back.push_back({0, j--});
  }
  for (; i > 0; --i) back.push_back({i, 0});
  for (; j > 0; --j) back.push_back({0, j});
  out.columns.assign(back.rbegin(), back.rend());
  return out;
}

TEST_F(Kernel, SinglePrecisionValuesKeepTheDoublePrecisionChoices) {
  std::mt19937 rng(321);
  int differ_in_float = 0;
  for (int rep = 0; rep < 400; ++rep) {
    const int na = 2 + int(rng() % 9), nb = 2 + int(rng() % 9);
    Matrix s(na, nb);
    // Large scores on a coarse grid with fine gap costs: sums round in single
    // precision, and many of them tie there but not in double precision.
    const float base = float(1 << (20 + rng() % 6));
    for (int i = 1; i <= na; ++i)
      for (int j = 1; j <= nb; ++j) s(i, j) = base * float(rng() % 3) + float(rng() % 4) * 0.5f;
    const float u = -float(rng() % 5) * 0.3f - 0.01f, v = -float(rng() % 7) * 0.1f - 0.013f;
    const float sign = rep % 2 ? 1.0f : -1.0f;
    if (float(double(u) + double(v)) + base != double(u + v) + base) ++differ_in_float;
    const Literal want = literal_global(s, na, nb, u, v, sign);
    DpOptions opt{u, v, 99999, sign, 0, false, 0.0f};
    const Aligned got = run_align9(s, na, nb, opt);
    EXPECT_EQ(got.score, want.score) << rep;
    EXPECT_EQ(show(got.columns), show(want.columns)) << rep;
  }
  EXPECT_GT(differ_in_float, 50);
}

TEST_F(Kernel, SubstitutionKernelsAgreeWithTheScoreMatrixKernel) {
  // align5 on residue types equals align9 on the matrix of their scores, and
  // align7 returns the same score; types outside the matrix score 0.
  std::mt19937 rng(99);
  const int ldm = 6;
  std::vector<float> m(ldm * ldm);
  std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
  for (float& x : m) x = dist(rng);
  std::uniform_int_distribution<int> type(0, ldm + 1);
  std::uniform_int_distribution<int> len(0, 30);
  DpWork work;
  for (int rep = 0; rep < 300; ++rep) {
    const int na = len(rng), nb = len(rng);
    std::vector<int> ta(na), tb(nb);
    for (int& x : ta) x = type(rng);
    for (int& x : tb) x = type(rng);
    Matrix s(std::max(na, 1), std::max(nb, 1));
    for (int i = 1; i <= na; ++i)
      for (int j = 1; j <= nb; ++j) {
        const int a = ta[i - 1], b = tb[j - 1];
        s(i, j) = (a >= 1 && a <= ldm && b >= 1 && b <= ldm) ? m[(a - 1) + (b - 1) * ldm] : 0.0f;
      }
    const bool local = rep % 3 == 0;
    const float sign = rep % 5 == 0 ? 1.0f : -1.0f;
    DpOptions opt{sign * 2.0f, sign * 0.5f, 1 + rep % 40, sign, local ? 0 : rep % 4, local, 0.0f};
    DpOptions o5 = opt, o7 = opt;
    const Aligned want = run_align9(s, na, nb, opt, 80);
    std::vector<int> la(80), lb(80);
    DpPath path{la, lb};
    const float got = align5(ta, tb, m.data(), ldm, na, nb, o5, path, work);
    EXPECT_EQ(got, want.score) << rep;
    std::vector<oracle::Column> cols;
    for (int p = 0; p < path.count; ++p) cols.push_back({la[p], lb[p]});
    EXPECT_EQ(show(cols), show(want.columns)) << rep;
    EXPECT_EQ(align7(ta, tb, m.data(), ldm, na, nb, o7, work), got) << rep;
  }
}

}  // namespace
