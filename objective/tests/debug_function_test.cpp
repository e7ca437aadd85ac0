// DEBUG_FUNCTION as the oracle of the objective function: over small models
// in generic positions, the analytic derivatives of every form on every
// feature type, of the pseudo atoms, the symmetry term and the dynamic terms
// agree with the numerical ones; and the check itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objective/debug_function.h"
#include "objective/objfunc.h"
#include "objective/preppdf.h"
#include "objective/tests/objective_fixture.h"
#include "restraints/splines.h"

namespace {

const std::vector<std::array<float, 3>> kAtoms = {
    {0.0f, 0.0f, 0.0f},    {1.52f, 0.11f, 0.23f}, {2.03f, 1.47f, 0.19f}, {3.49f, 1.71f, 0.97f},
    {4.12f, 3.02f, 0.58f}, {5.31f, 3.35f, 1.81f}, {6.02f, 4.61f, 1.42f}, {7.44f, 4.37f, 2.63f},
};

// Parameters of each form around the feature's value x0 (x1: the second
// value of a dihedral pair), in the form's active regime.
std::vector<float> params_for(int form, float x0, float x1, int& modality) {
  modality = 0;
  switch (form) {
    case FORM_LOWER_BOUND: return {x0 + 0.3f, 0.4f};
    case FORM_UPPER_BOUND: return {x0 - 0.3f, 0.4f};
    case FORM_GAUSSIAN: return {x0 + 0.2f, 0.5f};
    case FORM_MULTI_GAUSSIAN:
      modality = 2;  // a near mode and one beyond 4 sd (transformed)
      return {0.6f, 0.4f, x0 + 0.3f, x0 - 1.3f, 0.4f, 0.2f};
    case FORM_LENNARD_JONES: return {0.8f * x0, 0.9f * x0};
    case FORM_COULOMB: return {0.4f, -0.3f};
    case FORM_COSINE: modality = 3; return {0.7f, -1.3f};
    case FORM_INERT: return {};
    case FORM_MULTI_BINORMAL:
      modality = 2;
      return {0.6f, 0.4f, x0 + 0.3f, x1 - 0.4f, x0 - 0.9f, x1 + 0.7f,
              0.5f, 0.6f, 0.8f, 0.4f, 0.3f,      -0.5f};
    case FORM_CUBIC_SPLINE: {
      modality = 12;
      const float dx = 0.2f, lo = x0 - 1.0f;
      std::vector<float> v(12), v2(12);
      for (int i = 0; i < 12; ++i) {
        const float t = lo + i * dx - x0;
        v[i] = 3.0f * t * t * t * t - 2.0f * t * t + 0.5f * t;
      }
      mkspline(dx, v, 12, v2);
      std::vector<float> p{1.0f, lo, lo + 11 * dx, dx, 0.0f, 0.0f};
      p.insert(p.end(), v.begin(), v.end());
      p.insert(p.end(), v2.begin(), v2.end());
      p[4] = dsplint(v.data(), v2.data(), 12, p[1], p[1], p[2], dx, 0.0f, 0.0f);
      p[5] = dsplint(v.data(), v2.data(), 12, p[2], p[1], p[2], dx, 0.0f, 0.0f);
      return p;
    }
  }
  return {};
}

// Prepares the evaluation and runs the check with the default cutoffs;
// returns the number of failing coordinates.
int check(ObjectiveRun& f) {
  preppdf(f.run(), f.top().i(topvar::OPTIMIZATON_METHOD));
  return check_derivatives(f.run(), 0.01f, 0.001f, 0.1f, false);
}

struct FeatureCase {
  const char* name;
  int feat;
  std::vector<int> atoms;
};

TEST(DebugFunction, EveryFormOnEveryFeatureType) {
  const FeatureCase features[] = {
      {"distance", FEAT_DISTANCE, {1, 4}},
      {"angle", FEAT_ANGLE, {1, 2, 3}},
      {"dihedral", FEAT_DIHEDRAL, {1, 2, 3, 4}},
      {"dihedral pair", FEAT_DIHEDRAL_PAIR, {1, 2, 3, 4, 3, 4, 5, 6}},
      {"minimum distance", FEAT_MIN_DISTANCE, {1, 6, 2, 5, 3, 7}},
      {"atom value", FEAT_ATOM_VALUE, {4}},
      {"neighbour count", FEAT_NEIGHBOUR_COUNT, {6}},
  };
  for (const FeatureCase& fc : features) {
    for (int form = 1; form <= 10; ++form) {
      if (form == FORM_MULTI_BINORMAL && fc.feat != FEAT_DIHEDRAL_PAIR) continue;
      if (fc.feat == FEAT_DIHEDRAL_PAIR && form <= FORM_MULTI_GAUSSIAN) continue;
      SCOPED_TRACE(std::string(fc.name) + ", form " + std::to_string(form));
      ObjectiveRun f(kAtoms);
      const auto x = f.value(fc.feat, fc.atoms);
      // Lennard-Jones and Coulomb restraints in their switching zone.
      for (int slot : {topvar::LENNARD_JONES_SWITCH, topvar::COULOMB_JONES_SWITCH}) {
        f.top().r(slot, 1) = x[0] - 0.5f;
        f.top().r(slot, 2) = x[0] + 0.5f;
      }
      int modality = 0;
      const std::vector<float> p = params_for(form, x[0], x[1], modality);
      f.add(form, modality, fc.feat, 1 + form, fc.atoms, p);
      EXPECT_EQ(check(f), 0);
      EXPECT_EQ(f.count("618"), 0) << f.t.log();
    }
  }
}

// Each pseudo-atom type, restrained to a real atom and through a dihedral
// angle, passes its derivatives onto its defining atoms.
TEST(DebugFunction, PseudoAtomsOfEveryType) {
  const std::vector<std::vector<int>> defining = {
      {1, 2, 3}, {2, 1, 3, 4}, {2, 1, 3}, {2, 1, 3}, {2, 1, 3}, {2, 1}, {2, 1, 3},
  };
  for (int type = 1; type <= 7; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    ObjectiveRun f(kAtoms, {}, 1);
    const int p = f.add_pseudo(type, defining[type - 1]);
    const float d = f.value(FEAT_DISTANCE, {p, 7})[0];
    f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {p, 7}, {d + 0.4f, 0.3f});
    const float w = f.value(FEAT_DIHEDRAL, {p, 5, 6, 8})[0];
    f.add(FORM_GAUSSIAN, 0, FEAT_DIHEDRAL, 1, {p, 5, 6, 8}, {w - 0.3f, 0.2f});
    EXPECT_EQ(check(f), 0);
    EXPECT_EQ(f.count("618") + f.count("619") + f.count("620"), 0) << f.t.log();
  }
}

TEST(DebugFunction, PseudoAtomPositions) {
  ObjectiveRun f({{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 1}}, {}, 7);
  const int centre = f.add_pseudo(1, {1, 2, 3});
  const int line = f.add_pseudo(6, {1, 2});
  const int toward = f.add_pseudo(7, {1, 3, 4});
  const int plus = f.add_pseudo(5, {1, 2, 3});
  const int minus = f.add_pseudo(5, {1, 3, 2});
  pseudo(f.run().model, f.run().pseudo);
  const model_common& m = f.run().model;
  EXPECT_FLOAT_EQ(m.x(centre), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(m.y(centre), 1.0f / 3.0f);
  // Type 6: 1/3 beyond atom 1 on the line from atom 2 through atom 1.
  EXPECT_FLOAT_EQ(m.x(line), 1.33333334f);
  // Type 7: 1.0758121 from atom 1 towards the midpoint of atoms 3 and 4.
  EXPECT_FLOAT_EQ(m.y(toward), 1.0758121f / std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(m.z(toward), 1.0758121f / std::sqrt(2.0f));
  // Type 5 with atoms 2 and 3 swapped: mirrored through the plane.
  EXPECT_FLOAT_EQ(m.x(plus), m.x(minus));
  EXPECT_FLOAT_EQ(m.z(plus), -m.z(minus));
  EXPECT_NE(m.z(plus), 0.0f);
  EXPECT_EQ(f.run().pseudo.npsav, 4 * 2 + 8 * 2);
}

TEST(DebugFunction, SymmetryTerm) {
  ObjectiveRun f(kAtoms);
  symmetry_common& s = f.run().symmetry;
  s.nsymseg = 2;
  s.isymseg[1] = 1;
  s.isymseg[2] = 4;
  s.nsymat = 5;
  const int a1[5] = {1, 2, 3, 4, 5}, a2[5] = {5, 6, 7, 8, 1};
  const float w[5] = {1.0f, 0.7f, 1.3f, 0.9f, 1.1f};
  for (int k = 1; k <= 5; ++k) {
    s.iatsym1(k) = a1[k - 1];
    s.iatsym2(k) = a2[k - 1];
    s.wghsym(k) = w[k - 1];
  }
  f.add(FORM_INERT, 0, FEAT_DISTANCE, 1, {1, 2}, {});
  EXPECT_EQ(check(f), 0);
  float e = 0.0f;
  ASSERT_TRUE(objfunc(f.run(), false, true, e));
  EXPECT_GT(s.symterm, 0.0f);
  EXPECT_FLOAT_EQ(e, s.symterm);
}

TEST(DebugFunction, SymmetryTermOfExactCopiesIsZero) {
  // The second segment is the first moved and rotated as a whole.
  std::vector<std::array<float, 3>> xyz(kAtoms.begin(), kAtoms.begin() + 4);
  for (int a = 0; a < 4; ++a) xyz.push_back({10.0f - kAtoms[a][1], 3.0f + kAtoms[a][0], kAtoms[a][2]});
  ObjectiveRun f(xyz);
  symmetry_common& s = f.run().symmetry;
  s.nsymseg = 1;
  s.isymseg[1] = 1;
  s.nsymat = 4;
  for (int k = 1; k <= 4; ++k) {
    s.iatsym1(k) = k;
    s.iatsym2(k) = k + 4;
    s.wghsym(k) = 1.0f;
  }
  f.add(FORM_INERT, 0, FEAT_DISTANCE, 1, {1, 2}, {});
  preppdf(f.run(), f.top().i(topvar::OPTIMIZATON_METHOD));
  float e = 0.0f;
  ASSERT_TRUE(objfunc(f.run(), true, false, e));
  EXPECT_NEAR(s.symterm, 0.0f, 1e-9);
  for (int a = 1; a <= 8; ++a) EXPECT_NEAR(f.run().opt.dvx(a), 0.0f, 1e-4);
}

// A tight cluster with every pair inside the contact shell: soft sphere,
// Lennard-Jones, Coulomb and the statistical pair term, each alone, over
// pairs built by the search.
TEST(DebugFunction, DynamicTerms) {
  const std::vector<std::array<float, 3>> cluster = {
      {0.0f, 0.0f, 0.0f}, {2.31f, 0.42f, 0.17f}, {0.63f, 2.18f, 0.55f},
      {1.87f, 1.69f, 1.98f}, {-0.9f, 1.4f, 2.2f}, {6.9f, 0.8f, 0.5f},
  };
  enum Term { SPHERE, LENNARD, COULOMB, STAT };
  for (Term term : {SPHERE, LENNARD, COULOMB, STAT}) {
    SCOPED_TRACE("term " + std::to_string(term));
    ObjectiveRun f(cluster);
    ::Run& run = f.run();
    top_common& top = f.top();
    top.r(topvar::CONTACT_SHELL) = -999.0f;  // derived from the terms on
    run.radii.ntyp = 1;
    run.radii.radtyp[1][3] = 1.6f;  // scaled by 0.82: contact at 2.62
    f.add(FORM_INERT, 0, FEAT_DISTANCE, 1, {1, 2}, {});
    switch (term) {
      case SPHERE:
        top.l(topvar::DYNAMIC_SPHERE) = 1;
        break;
      case LENNARD:
        top.l(topvar::DYNAMIC_LENNARD) = 1;
        run.param.nbeps[0] = -0.12f;  // atom type 1
        run.param.nbrmin[0] = 1.9f;
        top.r(topvar::LENNARD_JONES_SWITCH, 1) = 2.6f;  // pairs in the switching zone
        top.r(topvar::LENNARD_JONES_SWITCH, 2) = 7.5f;
        break;
      case COULOMB:
        top.l(topvar::DYNAMIC_COULOMB) = 1;
        top.r(topvar::COULOMB_JONES_SWITCH, 1) = 2.5f;
        top.r(topvar::COULOMB_JONES_SWITCH, 2) = 7.5f;
        for (int a = 1; a <= 6; ++a) run.model.charge(a) = a % 2 ? 0.35f : -0.42f;
        break;
      case STAT: {
        top.l(topvar::DYNAMIC_TESSARIN) = 1;
        run.opt.rngstat = 8.0f;
        // One library restraint, a gaussian distance, for the pair of
        // classes 1 and 2.
        restr_common& r = run.restr;
        r.nacsr = 1;
        r.itacsr(1, 1) = FORM_GAUSSIAN, r.itacsr(2, 1) = 0, r.itacsr(3, 1) = FEAT_DISTANCE;
        r.itacsr(6, 1) = 2;
        r.ipacsr(1) = 1;
        r.pacsr(1) = 3.5f, r.pacsr(2) = 0.8f;
        r.iarsr2(1, 2) = r.iarsr2(2, 1) = 1;
        for (int a = 1; a <= 6; ++a) run.model.iatta(a) = 1 + a % 2;
        break;
      }
    }
    preppdf(run, top.i(topvar::OPTIMIZATON_METHOD));
    if (term == LENNARD) {
      // sigma = 3.8 / 2^(1/6); A = (4 eps)^(1/12) sigma, B = (4 eps)^(1/6) sigma.
      EXPECT_NEAR(run.lib.pairtab1[0], 3.18455f, 1e-4);
      EXPECT_NEAR(run.lib.pairtab2[0], 2.99561f, 1e-4);
    }
    EXPECT_EQ(check_derivatives(run, 0.01f, 0.001f, 0.1f, false), 0);
    EXPECT_EQ(f.count("618") + f.count("619") + f.count("620"), 0) << f.t.log();
    float e = 0.0f;
    ASSERT_TRUE(objfunc(run, false, true, e));
    EXPECT_NE(e, 0.0f);
    EXPECT_GT(run.restr.npairs, 5);
  }
}

TEST(DebugFunction, ReportsWrongDerivativesAndRestoresTheModel) {
  ObjectiveRun f(kAtoms);
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {1, 4}, {2.0f, 0.3f});
  f.add(FORM_GAUSSIAN, 0, FEAT_ANGLE, 1, {1, 2, 3}, {1.0f, 0.3f});
  const std::vector<float> x0(f.run().model.x.begin(), f.run().model.x.begin() + 8);
  preppdf(f.run(), f.top().i(topvar::OPTIMIZATON_METHOD));
  // Negative cutoffs: every coordinate with a defined relative difference
  // fails; those of atoms in no restraint (both derivatives 0) never do.
  const int failures = check_derivatives(f.run(), -1.0f, -1.0f, 1.0f, true);
  EXPECT_GT(failures, 0);
  EXPECT_EQ(f.count("618") + f.count("619") + f.count("620"), failures);
  // The per-restraint check ran once per failing coordinate over both
  // restraints.
  EXPECT_GT(f.count("624"), 0);
  EXPECT_EQ(f.count("617"), 1);
  for (int a = 1; a <= 8; ++a) EXPECT_EQ(f.run().model.x(a), x0[a - 1]);  // bit for bit
  EXPECT_EQ(f.run().restr.nindcsr, 2);
  EXPECT_EQ(f.run().restr.indcsr(1), 1);
  EXPECT_EQ(f.run().restr.indcsr(2), 2);
}

TEST(DebugFunction, NoSelectedAtomsComparesNothing) {
  ObjectiveRun f(kAtoms);
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {1, 4}, {2.0f, 0.3f});
  f.run().model.natsel[0] = 0;
  f.run().model.natselp = 0;
  f.top().i(topvar::STOP_ON_ERROR) = 5;  // 449 lets the check go on
  preppdf(f.run(), f.top().i(topvar::OPTIMIZATON_METHOD));
  EXPECT_EQ(f.count("449"), 1);
  // With an error pending every evaluation is refused: the check says so
  // and does not pass.
  EXPECT_EQ(check_derivatives(f.run(), 0.01f, 0.001f, 0.1f, false), -1);
  EXPECT_EQ(f.count("621"), 1);
  EXPECT_EQ(f.count("790"), 1);
  EXPECT_EQ(f.count("617"), 0);
}

TEST(DebugFunction, RestraintAtomOutsideTheModelEndsTheCheck) {
  ObjectiveRun f(kAtoms, {}, 1);
  const int p = f.add_pseudo(1, {1, 2});
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {p, 4}, {2.0f, 0.3f});  // pseudo atoms count
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {p + 1, 4}, {2.0f, 0.3f});
  f.top().i(topvar::STOP_ON_ERROR) = 5;
  preppdf(f.run(), f.top().i(topvar::OPTIMIZATON_METHOD));
  EXPECT_EQ(f.count("791"), 1);
  EXPECT_EQ(check_derivatives(f.run(), 0.01f, 0.001f, 0.1f, false), -1);
  EXPECT_EQ(f.count("596"), 1);
}

TEST(DebugFunction, RiddersStopsEarlyOnAFlatCoordinate) {
  ObjectiveRun f(kAtoms);
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {1, 4}, {2.0f, 0.3f});
  preppdf(f.run(), f.top().i(topvar::OPTIMIZATON_METHOD));
  float err = 1.0f;
  bool ok = false;
  EXPECT_EQ(dfridr(f.run(), 1, 7, 0.01f, err, ok), 0.0f);  // atom 7 is in no restraint
  EXPECT_TRUE(ok);
  EXPECT_EQ(err, 0.0f);
  float e = 0.0f;
  ASSERT_TRUE(objfunc(f.run(), true, false, e));
  EXPECT_NEAR(dfridr(f.run(), 2, 4, 0.01f, err, ok), f.run().opt.dvy(4), 1e-3);
  EXPECT_EQ(frcerr(0.0f, 1e-16f), -999.0f);
  EXPECT_FLOAT_EQ(frcerr(2.0f, -2.0f), 2.0f);
  f.top().i(topvar::STOP_ON_ERROR) = 5;
  EXPECT_EQ(getval(f.run(), 4, 1), 0.0f);
  EXPECT_EQ(f.count("235"), 1);
}

}  // namespace
