/*
 * Evaluates incomplete gamma and beta functions and uses them to judge straight-line fits and
 * linear correlations. gammq picks the series gser or the continued fraction gcf, and betai calls
 * betacf directly or with its arguments mirrored; both scale by gammln. linfit ends in gammq when
 * the points are weighted, and pearsn ends in betai. Sums run in double and are narrowed to float
 * on return. Bad arguments and failed convergence go to wrtmsg; if it returns, the calculation
 * carries on with the values it has.
 */
#include "foundation/numeric.h"

#include <cmath>

#include "foundation/messages.h"

namespace {

constexpr int MAX_GAMMA_STEPS = 100;
constexpr int MAX_BETA_STEPS = 200;
constexpr double EPS = 3e-7;
constexpr double FPMIN = 1e-30;

// Keeps the divisors of betacf away from zero. The sign is dropped for tiny values: -1e-31 becomes
// +1e-30.
double guarded(double v) { return std::fabs(v) < FPMIN ? FPMIN : v; }

}  // namespace

// Log of the gamma function for xx > 0. The coefficients are divided by xx, xx + 1, ... xx + 5,
// since x starts one lower and is raised before each use.
float gammln(float xx) {
  static constexpr double cof[6] = {76.18009173,  -86.50532033,  24.01409822,
                                    -1.231739516, 0.120858003e-2, -0.536382e-5};
  double x = double(xx) - 1.0;
  double tmp = x + 5.5;
  tmp = (x + 0.5) * std::log(tmp) - tmp;
  double ser = 1.0;
  for (double c : cof) {
    x += 1.0;
    ser += c / x;
  }
  return static_cast<float>(tmp + std::log(2.50662827465 * ser));
}

float gammq(float a, float x) {
  if (x < 0.0f || a <= 0.0f) wrtmsg(210, "gammq");
  float gln = 0.0f;
  // gser gives the lower fraction, hence the complement; gcf gives the upper one directly. Each
  // converges fast on its own side of a + 1. For a = 1, x = 1 the series gives 0.632 and the
  // result is 0.368.
  if (x < a + 1.0f) return 1.0f - gser(a, x, gln);
  return gcf(a, x, gln);
}

float gser(float a, float x, float& gln) {
  gln = gammln(a);
  // Zero must leave here, before the logarithm of x below.
  if (x <= 0.0f) {
    if (x < 0.0f) wrtmsg(208, "gser");
    return 0.0f;
  }
  double ap = a, sum = 1.0 / a, del = sum;
  bool converged = false;
  for (int n = 1; n <= MAX_GAMMA_STEPS && !converged; ++n) {
    ap += 1.0;
    del *= x / ap;
    sum += del;
    converged = std::fabs(del) < std::fabs(sum) * EPS;
  }
  if (!converged) wrtmsg(209, "gser");
  return static_cast<float>(sum * std::exp(-double(x) + a * std::log(double(x)) - gln));
}

float gcf(float a, float x, float& gln) {
  gln = gammln(a);
  double gold = 0.0, g = 0.0, a0 = 1.0, a1 = x, b0 = 0.0, b1 = 1.0, fac = 1.0;
  bool converged = false;
  for (int n = 1; n <= MAX_GAMMA_STEPS && !converged; ++n) {
    const double ana = n - double(a);
    a0 = (a1 + a0 * ana) * fac;
    b0 = (b1 + b0 * ana) * fac;
    const double anf = n * fac;
    a1 = x * a0 + anf * a1;
    b1 = x * b0 + anf * b1;
    // Dividing by a1 rescales the recurrence so that it can't overflow; a zero a1 keeps the old
    // factor and skips the test. As gold starts at 0, the first step can't pass as converged.
    if (a1 != 0.0) {
      fac = 1.0 / a1;
      g = b1 * fac;
      converged = std::fabs((g - gold) / g) < EPS;
      gold = g;
    }
  }
  if (!converged) wrtmsg(209, "gammcf");
  return static_cast<float>(std::exp(-double(x) + a * std::log(double(x)) - gln) * g);
}

float betacf(float a, float b, float x) {
  const double qab = double(a) + b, qap = double(a) + 1.0, qam = double(a) - 1.0;
  double c = 1.0;
  double d = 1.0 / guarded(1.0 - qab * x / qap);
  double h = d;
  bool converged = false;
  for (int m = 1; m <= MAX_BETA_STEPS && !converged; ++m) {
    const int m2 = 2 * m;
    // Each pass applies two terms of the fraction, this one and the one with the minus sign, and
    // only the second factor is tested.
    double aa = m * (b - m) * double(x) / ((qam + m2) * (a + m2));
    d = 1.0 / guarded(1.0 + aa * d);
    c = guarded(1.0 + aa / c);
    h *= d * c;
    aa = -(a + m) * (qab + m) * double(x) / ((a + m2) * (qap + m2));
    d = 1.0 / guarded(1.0 + aa * d);
    c = guarded(1.0 + aa / c);
    const double del = d * c;
    h *= del;
    converged = std::fabs(del - 1.0) < EPS;
  }
  if (!converged) wrtmsg(207, "betacf");
  return static_cast<float>(h);
}

float betai(float a, float b, float x) {
  if (x < 0.0f || x > 1.0f) wrtmsg(211, "betai");
  double bt = 0.0;
  // The end points skip log(0); bt = 0 then yields exactly 0 at x = 0 and 1 at x = 1.
  if (x != 0.0f && x != 1.0f) {
    bt = std::exp(double(gammln(a + b)) - gammln(a) - gammln(b) + a * std::log(double(x)) +
                  b * std::log(1.0 - x));
  }
  // Beyond this point the fraction converges faster for the mirrored arguments, and bt is the same
  // for both. For a = 2, b = 1, x = 0.25 the limit is 0.6, so the direct form gives 0.0625.
  if (x < (a + 1.0f) / (a + b + 2.0f)) return static_cast<float>(bt * betacf(a, b, x) / a);
  return static_cast<float>(1.0 - bt * betacf(b, a, 1.0f - x) / b);
}

// Fits y = a + b x by least squares. It needs n > 2 and x values that differ; sig is read only
// when weighted.
LineFit linfit(std::span<const float> x, std::span<const float> y, int n,
               std::span<const float> sig, bool weighted) {
  LineFit f;
  double ss = 0.0, sx = 0.0, sy = 0.0;
  for (int i = 0; i < n; ++i) {
    const double wt = weighted ? 1.0 / (double(sig[i]) * sig[i]) : 1.0;
    ss += wt;
    sx += x[i] * wt;
    sy += y[i] * wt;
  }
  const double sxoss = sx / ss;
  double st2 = 0.0, b = 0.0;
  for (int i = 0; i < n; ++i) {
    const double s = weighted ? sig[i] : 1.0;
    // Measuring x from its weighted mean gives the slope without solving for a. Points (0,1),
    // (1,3), (2,5) give t = -1, 0, 1, st2 = 2, b = 2 and then a = 1.
    const double t = (x[i] - sxoss) / s;
    st2 += t * t;
    b += t * y[i] / s;
  }
  b /= st2;
  const double a = (sy - sx * b) / ss;
  double siga = std::sqrt((1.0 + sx * sx / (ss * st2)) / ss);
  double sigb = std::sqrt(1.0 / st2);
  double chi2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r = (y[i] - a - b * x[i]) / (weighted ? sig[i] : 1.0);
    chi2 += r * r;
  }
  if (weighted) {
    f.q = gammq(0.5f * (n - 2), static_cast<float>(0.5 * chi2));
  } else {
    // Without given errors, the scatter about the line stands in for them and scales both
    // deviations; q is not set.
    const double sigdat = std::sqrt(chi2 / (n - 2));
    siga *= sigdat;
    sigb *= sigdat;
  }
  f.a = static_cast<float>(a);
  f.b = static_cast<float>(b);
  f.siga = static_cast<float>(siga);
  f.sigb = static_cast<float>(sigb);
  f.chi2 = static_cast<float>(chi2);
  return f;
}

// Both x and y must vary, or the quotient for r is 0 / 0.
Correlation pearsn(std::span<const float> x, std::span<const float> y, int n) {
  constexpr double TINY = 1e-20;
  double ax = 0.0, ay = 0.0;
  for (int i = 0; i < n; ++i) {
    ax += x[i];
    ay += y[i];
  }
  ax /= n;
  ay /= n;
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (int i = 0; i < n; ++i) {
    const double xt = x[i] - ax, yt = y[i] - ay;
    sxx += xt * xt;
    syy += yt * yt;
    sxy += xt * yt;
  }
  Correlation c;
  c.r = static_cast<float>(sxy / std::sqrt(sxx * syy));
  const double r = c.r;  // the significance and z follow the single-precision value
  // TINY keeps the logarithm finite at r = 1 or -1; r = 1 gives z of about 23.4.
  c.z = static_cast<float>(0.5 * std::log((1.0 + r + TINY) / (1.0 - r + TINY)));
  const double df = n - 2;
  const double t = r * std::sqrt(df / ((1.0 - r + TINY) * (1.0 + r + TINY)));
  // Two-sided probability of a correlation this strong by chance: t = 0 passes 1 to betai and
  // gives 1, while a large t gives nearly 0.
  c.prob = betai(static_cast<float>(0.5 * df), 0.5f, static_cast<float>(df / (df + t * t)));
  return c;
}
