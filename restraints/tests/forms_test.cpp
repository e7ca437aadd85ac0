// The restraint forms and features: values at the points the forms are
// defined by, and analytic derivatives of every form on every feature type
// checked in double precision against central differences.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "restraints/kernels.h"

namespace {

constexpr double kRT = RT;

// Eight atoms in generic positions, with per-atom values and counts.
struct Atoms {
  // Atoms are numbered from 1 in the feature lists below, so atom 2 is element 1 of each vector.
  std::vector<double> x{0.0, 1.52, 2.03, 3.49, 4.12, 5.31, 6.02, 7.44};
  std::vector<double> y{0.0, 0.11, 1.47, 1.71, 3.02, 3.35, 4.61, 4.37};
  std::vector<double> z{0.0, 0.23, 0.19, 0.97, 0.58, 1.81, 1.42, 2.63};
  std::vector<double> acc{5.0, 12.5, 0.0, 33.0, 7.0, 1.0, 2.0, 40.0};
  std::vector<int> ngh{3, 1, 4, 1, 5, 9, 2, 6};
  // The view holds pointers into the vectors, so it must not outlive this object or a resize of
  // them. The last argument is the atom count and must match their lengths.
  CoordsT<double> view() const {
    return {x.data(), y.data(), z.data(), acc.data(), ngh.data(), 8};
  }
};

struct FeatureCase {
  const char* name;
  int feat;
  std::vector<int> atoms;
};
// For min_distance the atoms are read as pairs 1-6, 2-5 and 3-7, about 6.5, 3.9 and 5.2 apart.
// Pair 2-5 wins by a wide margin, so a small coordinate step cannot change which pair is the
// minimum and put a kink in the difference.
const FeatureCase kFeatures[] = {
    {"distance", FEAT_DISTANCE, {1, 4}},
    {"angle", FEAT_ANGLE, {1, 2, 3}},
    {"dihedral", FEAT_DIHEDRAL, {1, 2, 3, 4}},
    // The two dihedral angles share atoms 3 and 4.
    {"dihedral_pair", FEAT_DIHEDRAL_PAIR, {1, 2, 3, 4, 3, 4, 5, 6}},
    {"min_distance", FEAT_MIN_DISTANCE, {1, 6, 2, 5, 3, 7}},
    {"atom_value", FEAT_ATOM_VALUE, {4}},
    {"neighbour_count", FEAT_NEIGHBOUR_COUNT, {6}},
};

// Parameters of each form placed around the feature's current value x0 so
// that the form is in its interesting regime there; switching ranges
// around x0 so that the non-bonded forms are in their switching zone.
struct Restraint {
  // n is the number of modes, the multiplicity of the cosine or the number of knots, and stays 0
  // for forms that take no count. The layout of p depends on form and n, so the three must be set
  // together.
  int form = 0, n = 0;
  std::vector<double> p;
  EvalSettings s;
};

// A natural spline through energies of a double well, over [x0 - 1, x0 + 1.2].
std::vector<double> spline_params(double x0) {
  const int n = 12;
  const double dx = 0.2, lo = x0 - 1.0;
  std::vector<float> v(n), v2(n);
  for (int i = 0; i < n; ++i) {
    const double t = lo + i * dx - x0;
    v[i] = static_cast<float>(3.0 * t * t * t * t - 2.0 * t * t + 0.5 * t);
  }
  // mkspline works in float, so the knots are made in float and widened to double afterwards.
  // Energy and slope then read the same widened numbers, and the rounding cannot make them
  // disagree.
  mkspline(static_cast<float>(dx), v, n, v2);
  // The layout is six leading numbers, among them the range at p[1] and p[2] and the spacing at
  // p[3], then n energies and n second derivatives: 6 + 2 * 12 = 30 values here.
  std::vector<double> p{1.0, lo, lo + (n - 1) * dx, dx, 0.0, 0.0};
  for (float e : v) p.push_back(e);
  for (float e : v2) p.push_back(e);
  // The end slopes go in last because dsplint reads the energies from p + 6 and the second
  // derivatives from p + 6 + n, which must already be in place.
  p[4] = dsplint(p.data() + 6, p.data() + 6 + n, n, p[1], p[1], p[2], dx, 0.0, 0.0);
  p[5] = dsplint(p.data() + 6, p.data() + 6 + n, n, p[2], p[1], p[2], dx, 0.0, 0.0);
  return p;
}

// x1 is the second dihedral of a pair and is used by the binormal form alone. A form without a
// case, such as the inert one, keeps n at 0 and p empty.
Restraint make(int form, double x0, double x1) {
  Restraint r;
  r.form = form;
  // The feature sits in the middle of a zone 1 wide, where both the switch and its slope are
  // nonzero. The factors 1 and 6 below go with that width; see SwitchingFunction, where they give
  // 0.5 and -1.5 at the midpoint.
  r.s.lj_on = r.s.cou_on = static_cast<float>(x0 - 0.5);
  r.s.lj_off = r.s.cou_off = static_cast<float>(x0 + 0.5);
  r.s.swlj3 = r.s.swcou3 = 1.0f;
  r.s.swlj6 = r.s.swcou6 = 6.0f;
  r.s.fcoul = 332.0f;
  switch (form) {
    // Both bounds are placed so that the feature violates them by 0.3; on the satisfied side
    // energy and slope would be 0 and the comparison would prove nothing.
    case FORM_LOWER_BOUND: r.p = {x0 + 0.3, 0.4}; break;
    case FORM_UPPER_BOUND: r.p = {x0 - 0.3, 0.4}; break;
    case FORM_GAUSSIAN: r.p = {x0 + 0.2, 0.5}; break;
    case FORM_MULTI_GAUSSIAN:
      // A near mode, one beyond 4 sd (transformed) and one so far that its
      // transformed deviation exceeds 12 (left out).
      r.n = 3;
      // The order is n weights, n means, n standard deviations. The second mode, for example, has
      // weight 0.3, mean x0 - 1.2 and sd 0.2, so the feature is 1.2 / 0.2 = 6 sd away from it.
      r.p = {0.5, 0.3, 0.2, x0 + 0.3, x0 - 1.2, x0 + 300.0, 0.4, 0.2, 1.0};
      break;
    case FORM_LENNARD_JONES: r.p = {0.8 * x0, 0.9 * x0}; break;
    case FORM_COULOMB: r.p = {0.4, -0.3}; break;
    case FORM_COSINE: r.n = 3; r.p = {0.7, -1.3}; break;
    case FORM_MULTI_BINORMAL:
      r.n = 2;
      // The order is n weights, a pair of means per mode, a pair of sds per mode, then one
      // correlation per mode: 6 * n = 12 numbers. The correlations differ in sign so that the
      // cross term is exercised both ways.
      r.p = {0.6, 0.4, x0 + 0.3, x1 - 0.4, x0 - 0.9, x1 + 0.7, 0.5, 0.6, 0.8, 0.4, 0.3, -0.5};
      break;
    case FORM_CUBIC_SPLINE:
      r.p = spline_params(x0);
      r.n = 12;
      break;
  }
  return r;
}

// Evaluates the energy alone, with derivatives switched off by the first argument, so one scratch
// array can serve as all three gradient components. The scale 1.7 must equal the one in the
// derivative test; being different from 1, it exposes a slope that lost the scale.
double energy(const Restraint& r, int feat, const std::vector<int>& a, const Atoms& at) {
  std::vector<double> g(8);
  GradT<double> grad{g.data(), g.data(), g.data()};
  int fault = 0;
  const double e = kern::restraint_energy(false, 1.7, r.form, r.n, feat, a.data(),
                                          static_cast<int>(a.size()), r.p.data(), r.s, at.view(),
                                          grad, fault);
  EXPECT_EQ(fault, 0);
  return e;
}

// Each form is evaluated with derivatives, then each coordinate of each atom is moved a little
// both ways and the energies from energy() give the slope to compare with. The stored atom values
// and neighbour counts do not follow the coordinates, so for those two features the slope has to
// be 0.
TEST(Forms, AnalyticDerivativesOfEveryFormOnEveryFeatureInDouble) {
  int checked = 0;
  for (const FeatureCase& fc : kFeatures) {
    for (int form = 1; form <= 10; ++form) {
      // Binormal is the form of dihedral pairs; the forms that difference
      // their feature have no rule for a pair.
      if (form == FORM_MULTI_BINORMAL && fc.feat != FEAT_DIHEDRAL_PAIR) continue;
      // This relies on the numbering of the forms: 1 to 4 are the bounds and the Gaussians. Forms
      // 5 to 10 remain for the pair, and apart from the binormal they are set up around its first
      // angle.
      if (fc.feat == FEAT_DIHEDRAL_PAIR && form <= FORM_MULTI_GAUSSIAN) continue;
      Atoms at;
      double v[2] = {0.0, 0.0};
      kern::feature_values(at.view(), fc.atoms.data(), static_cast<int>(fc.atoms.size()), fc.feat, v);
      const Restraint r = make(form, v[0], v[1]);
      SCOPED_TRACE(std::string(fc.name) + " form " + std::to_string(form));

      std::vector<double> gx(8), gy(8), gz(8);
      GradT<double> grad{gx.data(), gy.data(), gz.data()};
      int fault = 0;
      const double e0 = kern::restraint_energy(true, 1.7, r.form, r.n, fc.feat, fc.atoms.data(),
                                               static_cast<int>(fc.atoms.size()), r.p.data(), r.s,
                                               at.view(), grad, fault);
      ASSERT_EQ(fault, 0);
      EXPECT_TRUE(std::isfinite(e0));
      // Asking for derivatives must not change the energy, since the differences below are taken
      // from the energy-only evaluation.
      EXPECT_NEAR(e0, energy(r, fc.feat, fc.atoms, at), 1e-12 * (1 + std::fabs(e0)));
      if (form != FORM_INERT && fc.feat != FEAT_ATOM_VALUE && fc.feat != FEAT_NEIGHBOUR_COUNT) {
        EXPECT_NE(e0, 0.0) << "the fixture should be in the form's active regime";
      }

      std::vector<double>* coord[3] = {&at.x, &at.y, &at.z};
      const std::vector<double>* analytic[3] = {&gx, &gy, &gz};
      // In double this step leaves a truncation error of order h squared and a rounding error of
      // about 1e-10 times the energy, both well below the tolerance. In float a step of 1e-6 would
      // be near the spacing of the coordinates themselves.
      const double h = 1e-6;
      // The loop covers all eight atoms, not just those of the feature, so a gradient written to
      // the wrong atom is caught too.
      for (int atom = 0; atom < 8; ++atom)
        for (int c = 0; c < 3; ++c) {
          double& q = (*coord[c])[atom];
          const double q0 = q;
          q = q0 + h;
          const double ep = energy(r, fc.feat, fc.atoms, at);
          q = q0 - h;
          const double em = energy(r, fc.feat, fc.atoms, at);
          // Restoring the saved value, rather than adding h back, keeps rounding from building up
          // in the coordinates over the loop.
          q = q0;
          const double numerical = (ep - em) / (2 * h);
          const double a = (*analytic[c])[atom];
          // The tolerance is absolute for slopes up to 1 and relative above that.
          EXPECT_NEAR(a, numerical, 1e-6 * std::max(1.0, std::fabs(a)))
              << "atom " << atom + 1 << " coordinate " << c;
        }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6 * 9 + 6);  // 9 forms on 6 features, 6 on the dihedral pair
}

// Energies at the points that define the forms (scale 1 unless named).
struct ValueCase {
  // x holds one feature value, or two for a dihedral pair (feature 4), and goes straight to
  // restraint_value, so no atoms are involved.
  const char* name;
  int form, n, feat;
  std::vector<float> x;
  std::vector<float> p;
  double expected;
  double tol;
};

TEST(Forms, ValuesAtDefiningPoints) {
  const double rt = kRT;
  // With A = B = 3 the minimum is where (A / r)^6 = 1/2, which gives the energy 1/4 - 1/2 = -0.25.
  const double lj_min = std::pow(2.0, 1.0 / 6.0) * 3.0;
  // Some values worked out: 1.0 below a bound with sd 0.5 costs RT / 2 * (1.0 / 0.5)^2 = 2 RT =
  // 1.180198. A dihedral of -3 against a mean of 3 differs by -6, which wraps to 0.2831853, while
  // the same numbers as a distance give 36 / 2 = 18 RT. The cosine with k = 2 is 2 - 2 cos(pi) = 4
  // at pi/3. A feature of -999 marks an undefined angle and costs nothing.
  const ValueCase cases[] = {
      {"lower bound at the bound", 1, 0, 1, {3.0f}, {3.0f, 0.5f}, 0.0, 0.0},
      {"lower bound 1.0 below, sd 0.5", 1, 0, 1, {2.0f}, {3.0f, 0.5f}, 1.180198, 1e-6},
      {"upper bound at the bound", 2, 0, 1, {3.0f}, {3.0f, 0.5f}, 0.0, 0.0},
      {"upper bound satisfied", 2, 0, 1, {2.0f}, {3.0f, 0.5f}, 0.0, 0.0},
      {"gaussian dihedral wraps", 3, 0, 3, {-3.0f}, {3.0f, 1.0f},
       rt * 0.2831853 * 0.2831853 / 2, 1e-6},
      {"gaussian distance does not wrap", 3, 0, 1, {-3.0f}, {3.0f, 1.0f}, rt * 18.0, 1e-5},
      {"one-mode multi-gaussian at its mean", 4, 1, 1, {2.0f}, {1.0f, 2.0f, 0.3f},
       -rt * std::log(1.0 / (0.3 * 2.50662827)), 1e-6},
      {"multi-gaussian 4 sd away is untransformed", 4, 1, 1, {4.0f}, {1.0f, 0.0f, 1.0f},
       -rt * std::log(std::exp(-8.0) / 2.50662827), 1e-5},
      {"multi-gaussian 5 sd away uses z' = 4.645162", 4, 1, 1, {5.0f}, {1.0f, 0.0f, 1.0f},
       -rt * std::log(std::exp(-4.645162 * 4.645162 / 2) / 2.50662827), 1e-5},
      {"multi-gaussian with zero weights is capped", 4, 2, 1, {1.0f},
       {0.0f, 0.0f, 1.0f, 2.0f, 0.5f, 0.5f}, 51.525, 1e-3},
      {"Lennard-Jones A = B at r = A", 5, 0, 1, {3.0f}, {3.0f, 3.0f}, 0.0, 1e-6},
      {"Lennard-Jones A = B at its minimum", 5, 0, 1, {static_cast<float>(lj_min)},
       {3.0f, 3.0f}, -0.25, 1e-6},
      {"cosine n = 3 at 0", 7, 3, 3, {0.0f}, {0.0f, 2.0f}, 0.0, 1e-6},
      {"cosine n = 3 at pi/3", 7, 3, 3, {1.0471976f}, {0.0f, 2.0f}, 4.0, 1e-5},
      {"cosine with negative k is never negative", 7, 1, 3, {0.0f}, {0.0f, -2.0f}, 4.0, 1e-6},
      {"inert", 8, 0, 1, {1.0f}, {}, 0.0, 0.0},
      {"one-mode binormal at its means", 9, 1, 4, {0.5f, -0.7f},
       {1.0f, 0.5f, -0.7f, 0.3f, 0.4f, 0.0f}, -rt * std::log(1.0 / (6.28318531 * 0.3 * 0.4)),
       1e-5},
      {"undefined dihedral is not evaluated", 3, 0, 3, {-999.0f}, {1.0f, 0.1f}, 0.0, 0.0},
      {"undefined angle of a dihedral pair", 9, 1, 4, {-999.0f, 0.2f},
       {1.0f, 0.5f, -0.7f, 0.3f, 0.4f, 0.0f}, 0.0, 0.0},
  };
  // Both Lennard-Jones cases lie well inside 6.5, so their expected values are those of the
  // unswitched form.
  EvalSettings s;
  s.lj_on = s.cou_on = 6.5f;
  s.lj_off = s.cou_off = 7.5f;
  for (const ValueCase& c : cases) {
    int fault = 0;
    const float v = kern::restraint_value(1.0f, c.x.data(), c.form, c.n, c.feat, c.p.data(), s, fault);
    EXPECT_EQ(fault, 0) << c.name;
    EXPECT_NEAR(v, c.expected, c.tol) << c.name;
  }
}

// Each angle is pi, or about 63 sd, from its mean. The exponential of so large a negative exponent
// is 0 in float and its logarithm infinite, so the exponent is held at -80; sqrt(0.96) is sqrt(1 -
// 0.2^2).
TEST(Forms, BinormalFarFromEveryModeReachesTheClampAndStaysFinite) {
  const float x[2] = {0.5f + 3.1415927f, -0.7f + 3.1415927f};
  const std::vector<float> p{1.0f, 0.5f, -0.7f, 0.05f, 0.05f, 0.2f};
  int fault = 0;
  const float v = kern::restraint_value(1.0f, x, 9, 1, 4, p.data(), EvalSettings{}, fault);
  const double expected = -kRT * std::log(std::exp(-80.0) / (6.28318531 * 0.05 * 0.05 * std::sqrt(0.96)));
  EXPECT_NEAR(v, expected, 1e-3);
  EXPECT_TRUE(std::isfinite(v));
}

TEST(Forms, SwitchingFunction) {
  EXPECT_EQ(kern::switch_value(6.5f, 6.5f, 7.5f, 1.0f), 1.0f);
  EXPECT_EQ(kern::switch_value(7.5f, 6.5f, 7.5f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(kern::switch_value(7.0f, 6.5f, 7.5f, 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(kern::switch_slope(7.0f, 6.5f, 7.5f, 6.0f), -1.5f);
  // The slope is exactly 0 at both edges as well as outside them, so the force has no jump where
  // switching starts or ends.
  for (float r : {6.0f, 6.5f, 7.5f, 8.0f}) EXPECT_EQ(kern::switch_slope(r, 6.5f, 7.5f, 6.0f), 0.0f);
  // A Coulomb pair inside the inner distance is unswitched.
  EvalSettings s;
  s.cou_on = 6.5f, s.cou_off = 7.5f, s.fcoul = 332.0f;
  const float q[2] = {0.5f, -0.4f};
  EXPECT_FLOAT_EQ(kern::coulomb(2.0f, 4.0f, q, s).e, 2.0f * 332.0f * 0.5f * -0.4f / 4.0f);
}

// Parameters that the forms cannot use give defined values and slopes, never
// a NaN.
TEST(Forms, DegenerateParametersGiveDefinedValuesAndSlopes) {
  // These cases call form_ef directly because it returns the energy together with both slopes, f
  // and f2, without needing any geometry.
  struct Degenerate {
    const char* name;
    int form, n, feat;
    std::vector<float> x, p;
  };
  // A correlation of 1 makes 1 - rho^2 zero and -1.5 makes it negative, so the usual formula would
  // divide by zero or take the root of a negative number. The spline without knots passes the six
  // leading numbers alone, so nothing may be read beyond them.
  const Degenerate cases[] = {
      {"multi-gaussian with zero sum", 4, 2, 1, {1.0f}, {0.0f, 0.0f, 1.0f, 2.0f, 0.5f, 0.5f}},
      {"multi-gaussian with zero sd", 4, 1, 1, {1.0f}, {1.0f, 1.0f, 0.0f}},
      {"binormal with rho 1", 9, 1, 4, {0.1f, 0.2f}, {1.0f, 0.0f, 0.0f, 0.3f, 0.3f, 1.0f}},
      {"binormal with rho -1.5", 9, 1, 4, {0.1f, 0.2f}, {1.0f, 0.0f, 0.0f, 0.3f, 0.3f, -1.5f}},
      {"binormal with sd 0", 9, 1, 4, {0.1f, 0.2f}, {1.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f}},
      {"binormal with zero weights", 9, 2, 4, {0.1f, 0.2f},
       {0, 0, 0, 0, 1, 1, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0}},
      {"spline of one knot", 10, 1, 1, {1.5f}, {1, 1, 1, 0.1f, 0, 0, 2.0f, 0.0f}},
      {"spline of no knots", 10, 0, 1, {1.5f}, {1, 1, 1, 0.1f, 0, 0}},
      {"spline with dx 0", 10, 2, 1, {1.5f}, {1, 1, 2, 0.0f, 0, 0, 2.0f, 3.0f, 0, 0}},
      {"spline with dx < 0", 10, 2, 1, {1.5f}, {1, 1, 2, -0.5f, 0, 0, 2.0f, 3.0f, 0, 0}},
      {"spline at a feature that is not a number", 10, 3, 1, {NAN},
       {1, 1, 2, 0.5f, 0, 0, 2.0f, 3.0f, 1.0f, 0, 0, 0}},
      {"Lennard-Jones with B = 0", 5, 0, 1, {3.0f}, {2.0f, 0.0f}},
  };
  EvalSettings s;
  for (const Degenerate& c : cases) {
    int fault = 0;
    const float x2 = c.x.size() > 1 ? c.x[1] : 0.0f;
    const kern::EF<float> ef =
        kern::form_ef(1.0f, c.form, c.n, c.feat, c.x[0], x2, c.p.data(), s, fault);
    if (std::isnan(c.x[0])) {
      EXPECT_TRUE(std::isnan(ef.e)) << c.name;  // the feature's own NaN carries through
      continue;
    }
    EXPECT_TRUE(std::isfinite(ef.e)) << c.name;
    EXPECT_TRUE(std::isfinite(ef.f)) << c.name;
    EXPECT_TRUE(std::isfinite(ef.f2)) << c.name;
  }
}

TEST(Features, ValuesAndDegenerateGeometry) {
  // Two atoms at one position: distance 0 and no derivative.
  std::vector<float> x{1, 1, 2, 3}, y{2, 2, 0, 0}, z{0, 0, 0, 0}, acc(4), gx(4), gy(4), gz(4);
  std::vector<int> ngh(4);
  CoordsT<float> c{x.data(), y.data(), z.data(), acc.data(), ngh.data(), 4};
  GradT<float> g{gx.data(), gy.data(), gz.data()};
  const int pair[2] = {1, 2};
  const float params[2] = {3.0f, 0.5f};
  int fault = 0;
  // The bound of 3 is violated, so the energy is positive, yet the direction between coincident
  // atoms would be 0 / 0. The gradient has to stay 0 instead.
  EXPECT_GT(kern::restraint_energy(true, 1.0f, 1, 0, 1, pair, 2, params, EvalSettings{}, c, g, fault), 0.0f);
  for (int a = 0; a < 4; ++a) EXPECT_EQ(gx[a] + gy[a] + gz[a], 0.0f);
  // An angle whose first arm has no length: cosine 0, angle pi/2.
  const int tri[3] = {1, 2, 3};
  float v[2];
  kern::feature_values(c, tri, 3, FEAT_ANGLE, v);
  EXPECT_FLOAT_EQ(v[0], 1.5707964f);
  // Four collinear atoms: the dihedral angle is undefined.
  std::vector<float> lx{0, 1, 2, 3}, l0(4, 0.0f);
  CoordsT<float> line{lx.data(), l0.data(), l0.data(), acc.data(), ngh.data(), 4};
  const int quad[4] = {1, 2, 3, 4};
  kern::feature_values(line, quad, 4, FEAT_DIHEDRAL, v);
  // This is the same marker that ValuesAtDefiningPoints feeds in, where it yields an energy of 0.
  EXPECT_EQ(v[0], -999.0f);
  // A straight angle and an angle of 0 are never undefined.
  kern::feature_values(line, tri, 3, FEAT_ANGLE, v);
  EXPECT_FLOAT_EQ(v[0], 3.1415927f);
  // The middle entry is the vertex: atom 1 at x = 0, with atoms 3 and 4 both on its positive side.
  const int folded[3] = {3, 1, 4};
  kern::feature_values(line, folded, 3, FEAT_ANGLE, v);
  EXPECT_EQ(v[0], 0.0f);
  // The minimum distance over pairs with a tie takes the first pair; an odd
  // last atom is ignored.
  std::vector<float> mx{0, 2, 10, 12, 0}, m0(5, 0.0f);
  CoordsT<float> mc{mx.data(), m0.data(), m0.data(), acc.data(), ngh.data(), 5};
  const int pairs[5] = {1, 2, 3, 4, 5};
  int k = -1;
  // Pairs 1-2 and 3-4 are both 2 apart. k is the index of the winning pair counted from 0, and it
  // starts at -1 here to show that it is set.
  EXPECT_EQ(kern::min_distance(mc, pairs, 5, k), 2.0f);
  EXPECT_EQ(k, 0);
}

TEST(Features, DifferencesInTheFeaturesUnit) {
  int fault = 0;
  EXPECT_NEAR(kern::deltaf(3.0f, -3.0f, FEAT_DIHEDRAL, fault), 6.0f - 6.2831855f, 1e-6);
  EXPECT_EQ(kern::deltaf(3.0f, -3.0f, FEAT_DISTANCE, fault), 6.0f);
  // The difference is brought into half a turn either way even when it exceeds a full turn: 10 - 4
  // pi is about -2.57.
  EXPECT_NEAR(kern::deltaf(10.0f, 0.0f, FEAT_ANGLE, fault), 10.0f - 2 * 6.2831855f, 1e-5);
  EXPECT_EQ(fault, 0);
  // A pair has no single difference, so the call reports a fault. The check for 0 has to come
  // before this, as the same variable is used throughout.
  kern::deltaf(1.0f, 0.0f, FEAT_DIHEDRAL_PAIR, fault);
  EXPECT_EQ(fault, kern::FAULT_DIFFERENCE);
}

}  // namespace

namespace {

TEST(Features, SinglePrecisionArcTangentAndArcCosineAreAccurate) {
  double worst = 0.0;
  for (int i = 0; i < 20000; ++i) {
    const float a = -3.14159265f + 6.2831853f * static_cast<float>(i) / 19999.0f;
    for (float len : {1e-3f, 1.0f, 250.0f}) {
      const float y = len * std::sin(a), x = len * std::cos(a);
      // The reference is computed from the rounded float y and x, not from a, so only the error of
      // atan2_single itself is measured.
      const double exact = std::atan2(static_cast<double>(y), static_cast<double>(x));
      worst = std::max(worst, std::fabs(kern::atan2_single(y, x) - exact));
    }
  }
  EXPECT_LT(worst, 4e-7);
  worst = 0.0;
  for (int i = 0; i <= 20000; ++i) {
    // The steps of 0.0001 include both ends, -1 and 1, where the arc cosine is steepest.
    const float c = -1.0f + static_cast<float>(i) / 10000.0f;
    worst = std::max(worst, std::fabs(kern::acos_single(c) - std::acos(static_cast<double>(c))));
  }
  EXPECT_LT(worst, 4e-7);
  EXPECT_EQ(kern::acos_single(1.0f), 0.0f);
  EXPECT_EQ(kern::acos_single(-1.0f), 3.14159265f);
  EXPECT_EQ(kern::atan2_single(0.0f, -1.0f), 3.14159265f);
  // std::atan2 gives -pi for a negative zero; here both zeros give +pi, so a flat trans dihedral
  // does not change sign with the sign of a zero.
  EXPECT_EQ(kern::atan2_single(-0.0f, -1.0f), 3.14159265f);  // pi is positive
  EXPECT_EQ(kern::atan2_single(0.0f, 0.0f), 0.0f);
  EXPECT_TRUE(std::isnan(kern::atan2_single(NAN, 1.0f)));
}

}  // namespace
