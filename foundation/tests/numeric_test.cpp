/*
 * Checks the special functions, straight-line fit and correlation against closed forms and known
 * digits. The first three tests compare return values directly. The last one drives the functions
 * into arguments they refuse or sums they give up on, then reads the log that TestRun collected.
 * That test depends on order: the stop setting must be in place before the calls, and the log is
 * taken after them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/numeric.h"
#include "foundation/run_end.h"
#include "state/test_run.h"

TEST(Numeric, SpecialFunctionsAgainstKnownValues) {
  struct Case { const char* what; float got, want, tol; };
  float gln = 0.0f;
  // Some wanted values follow by hand: Q(2, x) = (1 + x) exp(-x), so Q(2, 1) = 2/e = 0.7358, and
  // I_0.4(2, 3) = 0.3456 + 0.1536 + 0.0256 = 0.5248. A tolerance of 0 demands the exact value.
  const Case cases[] = {
      {"ln gamma(1)", gammln(1.0f), 0.0f, 1e-6f},
      {"ln gamma(2)", gammln(2.0f), 0.0f, 1e-6f},
      {"ln gamma(0.5)", gammln(0.5f), 0.5723649f, 1e-5f},
      {"ln gamma(10)", gammln(10.0f), 12.801827f, 1e-4f},
      {"Q(1, 0.5) by series", gammq(1.0f, 0.5f), std::exp(-0.5f), 1e-6f},
      {"Q(1, 3) by fraction", gammq(1.0f, 3.0f), std::exp(-3.0f), 1e-6f},
      {"Q(2, 1)", gammq(2.0f, 1.0f), 0.73575888f, 1e-6f},
      {"Q(2, 5)", gammq(2.0f, 5.0f), 0.04042768f, 1e-6f},
      {"Q(3, 0)", gammq(3.0f, 0.0f), 1.0f, 0.0f},
      {"P(2, 1)", gser(2.0f, 1.0f, gln), 1.0f - 0.73575888f, 1e-6f},
      {"I_0.3(1, 1)", betai(1.0f, 1.0f, 0.3f), 0.3f, 1e-6f},
      {"I_0.4(2, 3)", betai(2.0f, 3.0f, 0.4f), 0.5248f, 1e-5f},
      {"I_0.8(2, 3) by symmetry", betai(2.0f, 3.0f, 0.8f), 0.9728f, 1e-5f},
      {"I_0(2, 3)", betai(2.0f, 3.0f, 0.0f), 0.0f, 0.0f},
      {"I_1(2, 3)", betai(2.0f, 3.0f, 1.0f), 1.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, c.tol) << c.what;
  // The last argument is an output that receives ln gamma(a).
  gser(2.5f, 1.0f, gln);
  EXPECT_NEAR(gln, std::lgamma(2.5), 1e-5);
  gcf(2.5f, 5.0f, gln);
  EXPECT_NEAR(gln, std::lgamma(2.5), 1e-5);
}

TEST(Numeric, StraightLineFit) {
  const std::vector<float> x{1, 2, 3, 4}, exact{5, 8, 11, 14}, none(4, 1.0f);
  const LineFit f = linfit(x, exact, 4, none, false);
  EXPECT_NEAR(f.a, 2.0f, 1e-5);
  EXPECT_NEAR(f.b, 3.0f, 1e-5);
  EXPECT_NEAR(f.chi2, 0.0f, 1e-9);
  EXPECT_EQ(f.q, 1.0f);
  EXPECT_NEAR(f.siga, 0.0f, 1e-4);
  EXPECT_NEAR(f.sigb, 0.0f, 1e-4);

  const std::vector<float> y{2.1f, 3.9f, 6.2f, 7.8f}, sig(4, 1.0f);
  // Here S = 4, Sx = 10, Sxx = 30 and delta = 4 * 30 - 100 = 20, so siga^2 = 30/20 and sigb^2 =
  // 4/20.
  const LineFit w = linfit(x, y, 4, sig, true);
  EXPECT_NEAR(w.a, 0.15f, 1e-5);
  EXPECT_NEAR(w.b, 1.94f, 1e-5);
  EXPECT_NEAR(w.chi2, 0.082f, 1e-5);
  EXPECT_NEAR(w.q, 0.9598291f, 1e-5);
  EXPECT_NEAR(w.siga, std::sqrt(1.5f), 1e-5);
  EXPECT_NEAR(w.sigb, std::sqrt(0.2f), 1e-5);
}

TEST(Numeric, PearsonCorrelation) {
  const std::vector<float> x{1, 2, 3, 4, 5}, y{2, 4, 5, 4, 5};
  const Correlation c = pearsn(x, y, 5);
  EXPECT_NEAR(c.r, 0.7745967f, 1e-6);
  EXPECT_NEAR(c.prob, 0.124027f, 1e-4);
  EXPECT_NEAR(c.z, 0.5 * std::log((1 + 0.7745967) / (1 - 0.7745967)), 1e-5);

  const Correlation same = pearsn(x, x, 5);
  EXPECT_EQ(same.r, 1.0f);
  // With r = 1 the ratio (1 + r)/(1 - r) has no finite value; the expected z equals 0.5 * ln(2 /
  // 1e-20).
  EXPECT_NEAR(same.z, 23.372425f, 1e-4);
  EXPECT_LT(same.prob, 1e-6f);
}

TEST(Numeric, FailuresAreReported) {
  TestRun t;
  // With 2 the calls below return after an error message; with 1, set at the end, the error
  // throws.
  t.top().i(topvar::STOP_ON_ERROR) = 2;
  float gln = 0.0f;
  struct Case { const char* head; float got, want; };
  const Case cases[] = {
      {"gser____208E> ", gser(2.0f, -1.0f, gln), 0.0f},
      {"gser____209W> ", gser(1.0f, 500.0f, gln), NAN},
      {"gammcf__209W> ", gcf(1e5f, 1e5f, gln), NAN},
      {"gammq___210E> ", gammq(0.0f, 1.0f), NAN},
      {"betai___211E> ", betai(2.0f, 3.0f, 1.5f), NAN},
      {"betacf__207W> ", betacf(1e6f, 1e6f, 0.5f), NAN},
  };
  // Each call above wrote its lines in order; check them one by one.
  std::string log = t.take_log();
  for (const Case& c : cases) {
    const std::size_t at = log.find(c.head);
    EXPECT_NE(at, std::string::npos) << c.head << " in " << log;
    // Dropping the log through the matched line means the next head must come later, which checks
    // the order.
    if (at != std::string::npos) log.erase(0, log.find('\n', at) + 1);
    if (!std::isnan(c.want)) {
      EXPECT_EQ(c.got, c.want) << c.head;
    }
  }
  t.top().i(topvar::STOP_ON_ERROR) = 1;
  EXPECT_THROW(gammq(1.0f, -1.0f), RunEnded);
}
