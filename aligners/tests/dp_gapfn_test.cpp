#include "aligners/dp_gapfn.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "aligners/tests/dp_oracle.h"
#include "state/test_run.h"

namespace {

constexpr int kLd = 12;  // the caller's MAXRES in these tests

// A score matrix and a gap-penalty matrix dimensioned as a caller with
// MAXRES = kLd holds them.
struct Inputs {
  std::vector<float> s = std::vector<float>(kLd * kLd, 0.0f);
  std::vector<float> gp = std::vector<float>((kLd + 2) * (kLd + 2), 1.0f);
  float& S(int i, int j) { return s[(i - 1) + (j - 1) * kLd]; }
  float& G(int k, int i) { return gp[k + i * (kLd + 2)]; }
};

struct Result {
  float score = 0.0f;
  std::string columns;
};

Result run10(Inputs& in, int na, int nb, DpOptions opt, float c, int maxgap, int ld = kLd) {
  std::vector<int> la(kLd), lb(kLd);
  DpPath path{la, lb};
  Result r;
  r.score = align10({in.s.data(), kLd}, na, nb, opt, c, {in.gp.data(), kLd + 2}, maxgap, ld, path);
  for (int p = 0; p < path.count; ++p)
    r.columns += "(" + std::to_string(la[p]) + "," + std::to_string(lb[p]) + ")";
  return r;
}

std::string show(const std::vector<oracle::Column>& cols) {
  std::string s;
  for (auto [a, b] : cols) s += "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  return s;
}

class GapKernel : public ::testing::Test {
 protected:
  TestRun t;
};

TEST_F(GapKernel, MatchesTheBruteForceOracleOnRandomShortPairs) {
  struct Case {
    int na, nb;
    float a, b, c;
    int diagonal, overhang, maxgap;
    bool local;
    float sign;
  };
  const std::vector<Case> table = {
      {5, 5, -2.0f, -0.5f, -0.2f, 100, 0, 10, false, -1}, {5, 4, -1.0f, -1.0f, 0.0f, 100, 1, 3, false, -1},
      {4, 6, -3.0f, -0.3f, -0.5f, 100, 0, 2, false, -1},  {6, 5, 1.0f, 0.5f, 0.3f, 100, 2, 4, false, +1},
      {5, 5, -1.0f, -0.5f, -0.2f, 2, 0, 3, false, -1},    {6, 4, -1.0f, -0.5f, 0.0f, 1, 1, 10, false, -1},
      {1, 4, -1.0f, -0.5f, 0.0f, 100, 0, 10, false, -1},  {4, 1, -1.0f, -0.5f, 0.0f, 100, 3, 10, false, -1},
      {5, 5, -2.0f, -0.5f, -0.2f, 100, 0, 10, true, -1},  {5, 4, -1.0f, -1.0f, 0.0f, 100, 0, 2, true, -1},
      {5, 5, 1.0f, 0.5f, 0.2f, 100, 0, 3, true, +1},      {5, 5, -1.0f, -0.5f, 0.0f, 2, 0, 10, true, -1},
      {5, 4, -1.0f, -0.5f, 0.0f, 100, 2, 10, true, -1},
  };
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> sdist(-4.0f, 4.0f), gdist(0.5f, 2.0f);
  int compared = 0;
  for (const Case& c : table) {
    for (int rep = 0; rep < 20; ++rep) {
      Inputs in;
      for (int i = 1; i <= c.na; ++i)
        for (int j = 1; j <= c.nb; ++j) in.S(i, j) = sdist(rng);
      for (int i = 1; i <= c.na + 1; ++i)
        for (int k = 0; k < i; ++k) in.G(k, i) = gdist(rng);
      oracle::GapFn o;
      o.na = c.na;
      o.nb = c.nb;
      o.score = [&](int i, int j) { return double(in.S(i, j)); };
      o.gp = [&](int k, int i) { return double(in.G(k, i)); };
      o.a = c.a;
      o.b = c.b;
      o.c = c.c;
      o.sign = c.sign;
      o.overhang = c.overhang;
      o.diagonal = c.diagonal;
      o.maxgap = c.maxgap;
      o.local = c.local;
      const oracle::Best best = o.solve();
      if (!best.found || (c.local && o.goodness(best.score) <= 0)) continue;
      DpOptions opt{c.a, c.b, c.diagonal, c.sign, c.overhang, c.local, 0.0f};
      const Result got = run10(in, c.na, c.nb, opt, c.c, c.maxgap);
      const std::string where = "case " + std::to_string(&c - table.data()) + " rep " + std::to_string(rep);
      EXPECT_NEAR(got.score, best.score, 1e-4) << where;
      if (std::abs(best.score - best.second) < 1e-3) continue;
      EXPECT_EQ(got.columns, show(best.columns)) << where;
      ++compared;
    }
  }
  EXPECT_GT(compared, 200);
}

TEST_F(GapKernel, GapCostsAndLimits) {
  // Gp constant at 1 and c = 0: an interior gap of t positions costs a + b*t,
  // a step that skips nothing costs nothing; a step that skips both costs one
  // opening and c less per position skipped in both.
  Inputs in;
  EXPECT_FLOAT_EQ(gappen(4, 4, 3, 3, 6, 6, 0, 2.0f, 0.5f, 0.0f, {in.gp.data(), kLd + 2}), 0.0f);
  EXPECT_FLOAT_EQ(gappen(5, 3, 1, 2, 6, 6, 0, 2.0f, 0.5f, 0.0f, {in.gp.data(), kLd + 2}), 2.0f + 0.5f * 3);
  EXPECT_FLOAT_EQ(gappen(5, 5, 1, 2, 6, 6, 0, 2.0f, 0.5f, 0.25f, {in.gp.data(), kLd + 2}),
                  2.0f + 0.5f * 5 - 0.25f * 2);
  // Leading positions of B before the first position of A are free up to
  // the overhang, and so are trailing positions at the virtual end.
  EXPECT_FLOAT_EQ(gappen(1, 4, 0, 0, 6, 6, 2, 2.0f, 0.5f, 0.0f, {in.gp.data(), kLd + 2}), 2.0f + 0.5f);
  EXPECT_FLOAT_EQ(gappen(7, 7, 6, 4, 6, 6, 2, 2.0f, 0.5f, 0.0f, {in.gp.data(), kLd + 2}), 0.0f);
  in.G(1, 5) = 3.0f;
  EXPECT_FLOAT_EQ(gappen(5, 2, 1, 1, 6, 6, 0, 2.0f, 0.5f, 0.0f, {in.gp.data(), kLd + 2}), 6.0f + 1.5f);

  // A gap of maxgap positions inside the alignment is impossible; one of
  // maxgap - 1 positions is allowed. Pairing A1-B1 and A5-B2 needs a gap of
  // three positions of A.
  Inputs g;
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 2; ++j) g.S(i, j) = -5.0f;
  g.S(1, 1) = g.S(5, 2) = 10.0f;
  DpOptions opt{-1.0f, -0.1f, 100, -1.0f, 0, false, 0.0f};
  EXPECT_EQ(run10(g, 5, 2, opt, 0.0f, 4).columns, "(1,1)(2,0)(3,0)(4,0)(5,2)");
  EXPECT_NE(run10(g, 5, 2, opt, 0.0f, 3).columns, "(1,1)(2,0)(3,0)(4,0)(5,2)");

  // maxgap of 0 finds no predecessor anywhere: every position opposite gaps.
  const Result none = run10(g, 5, 2, opt, 0.0f, 0);
  EXPECT_EQ(none.columns, "(0,1)(0,2)(1,0)(2,0)(3,0)(4,0)(5,0)");
}

TEST_F(GapKernel, TheScoreMatrixIsOnlyRead) {
  // A matrix of exactly nA x nB: the virtual end row and column are not
  // stored in it, and it comes back unchanged.
  std::vector<float> s = {1.0f, -1.0f, 2.0f, -2.0f, 3.0f, 0.5f};  // 2 x 3
  const std::vector<float> copy = s;
  std::vector<float> gp((kLd + 2) * (kLd + 2), 1.0f);
  std::vector<int> la(kLd), lb(kLd);
  DpPath path{la, lb};
  DpOptions opt{-1.0f, -0.5f, 100, -1.0f, 0, false, 0.0f};
  align10({s.data(), 2}, 2, 3, opt, 0.0f, {gp.data(), kLd + 2}, 10, kLd, path);
  EXPECT_TRUE(path.complete);
  EXPECT_EQ(s, copy);
}

TEST_F(GapKernel, CapacityAndLocalMessages) {
  Inputs in;
  DpOptions opt{-1.0f, -0.5f, 100, -1.0f, 0, false, 0.0f};
  t.top().i(topvar::STOP_ON_ERROR) = 2;
  // MAXRES below max(nA, nB) + 1: message 223, nothing is aligned.
  const Result r = run10(in, 5, 3, opt, 0.0f, 10, 5);
  EXPECT_EQ(r.columns, "");
  EXPECT_NE(t.take_log().find("align10_223E>"), std::string::npos);
  // Local mode: 249 for a positive overhang, 251 and the cutoff when no
  // cell reaches the cutoff.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) in.S(i, j) = -1.0f;
  DpOptions loc{-1.0f, -0.5f, 100, -1.0f, 1, true, 0.5f};
  run10(in, 3, 3, loc, 0.0f, 10);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("align10_249W>"), std::string::npos) << log;
  EXPECT_NE(log.find("align10_251W> Local alignment found no end better than the cutoff:       0.5000\n"),
            std::string::npos)
      << log;
}

}  // namespace
