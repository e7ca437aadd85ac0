// The objective function: its sum, group energies, schedule factors, the
// gradient reset, and the refusal to evaluate with an error pending.
#include <gtest/gtest.h>

#include "objective/objfunc.h"
#include "objective/preppdf.h"
#include "objective/tests/objective_fixture.h"
#include "restraints/kernels.h"

namespace {

// Checks the objective function from preparation to result on a handful of atoms. Most tests build
// an ObjectiveRun, append restraints, let preppdf derive the working settings from the top
// variables, then evaluate. State lives in the run, so a second evaluation shows what carries
// over: the gradient must not, while a refusal message already given must. Settings changed after
// preppdf need another preppdf before they count. The distances used below follow from these
// coordinates: 1-2 is 1.5, 2-3 about 1.487, 1-4 about 3.95 and 1-6 about 3.46.
const std::vector<std::array<float, 3>> kAtoms = {
    {0.0f, 0.0f, 0.0f}, {1.5f, 0.0f, 0.0f}, {2.0f, 1.4f, 0.0f}, {3.4f, 1.8f, 0.9f},
    {1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 2.0f},
};

// For evaluations that must succeed; tests that expect a refusal or an error call objfunc
// directly. The check does not abort, so the caller still gets a value after a failure.
float evaluate(ObjectiveRun& f, bool deriv, bool groups) {
  float e = 0.0f;
  EXPECT_TRUE(objfunc(f.run(), deriv, groups, e));
  return e;
}

TEST(Objfunc, NothingToEvaluateGivesZero) {
  ObjectiveRun f(kAtoms);
  preppdf(f.run(), f.top().i(topvar::OPTIMIZATON_METHOD));
  // Stale derivatives: even with no restraint selected, an evaluation with derivatives has to
  // clear them.
  for (int a = 1; a <= 6; ++a) f.run().opt.dvx(a) = 7.0f;
  EXPECT_EQ(evaluate(f, true, true), 0.0f);
  for (int a = 1; a <= 6; ++a) EXPECT_EQ(f.run().opt.dvx(a), 0.0f);
  EXPECT_EQ(f.run().symmetry.symterm, 0.0f);
}

TEST(Objfunc, GroupEnergiesAndScheduleFactors) {
  ObjectiveRun f(kAtoms);
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {1, 2}, {2.0f, 0.5f});      // 0.5 off
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {2, 3}, {1.0f, 0.5f});
  f.add(FORM_UPPER_BOUND, 0, FEAT_DISTANCE, 2, {1, 4}, {3.0f, 0.2f});  // violated
  f.add(FORM_INERT, 0, FEAT_DISTANCE, 9, {1, 4}, {});
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 3, {1, 6}, {1.0f, 0.5f});    // factor 0
  sched_common& s = run.sched;
  // The fixture sets up one step with factors of 1.0. This second step doubles every group except
  // 3, so the results show that the factors of the current step are applied.
  s.imthsch[2] = 1;
  for (int g = 1; g <= 33; ++g) s.scfsch[2][g] = 2.0f;
  s.scfsch[2][3] = 0.0f;
  f.top().i(topvar::N_SCHEDULE) = 2;
  f.top().i(topvar::SCHEDULE_STEP) = 2;
  preppdf(run, f.top().i(topvar::OPTIMIZATON_METHOD));
  const float e = evaluate(f, true, true);
  const auto& ephy = run.opt.ephy;
  // Deviations in units of the standard deviation: z1 is -1 and z2 about 0.97. Each Gaussian costs
  // RT * z * z / 2, and the leading 2.0 in the check is the schedule factor.
  const double z1 = (1.5 - 2.0) / 0.5, z2 = (std::sqrt(0.25 + 1.96) - 1.0) / 0.5;
  EXPECT_NEAR(ephy[1], 2.0 * RT * (z1 * z1 + z2 * z2) / 2, 1e-5);
  EXPECT_GT(ephy[2], 0.0f);
  EXPECT_EQ(ephy[3], 0.0f);
  EXPECT_EQ(ephy[9], 0.0f);
  // The symmetry term belongs to no group, so it is added separately to match the total.
  float sum = 0.0f;
  for (int g = 1; g <= 33; ++g) sum += ephy[g];
  EXPECT_FLOAT_EQ(e, sum + run.symmetry.symterm);
  EXPECT_FLOAT_EQ(evaluate(f, false, false), e);
  // The factor-0 restraint adds no derivative to atom 6.
  EXPECT_EQ(run.opt.dvx(6), 0.0f);
}

// Atoms outside selection set 1 that a restraint reaches start from zero in
// every evaluation, like the selected ones.
TEST(Objfunc, GradientOfUnselectedAtomsIsNotCarriedOver) {
  ObjectiveRun f(kAtoms);
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {1, 2}, {2.0f, 0.5f});
  model_common& m = run.model;
  // Atom 2 is then reached only through the restraint, not through the selection.
  m.natsel[0] = m.natselp = 1;  // atom 1 only
  preppdf(run, f.top().i(topvar::OPTIMIZATON_METHOD));
  evaluate(f, true, false);
  const float first = run.opt.dvx(2);
  ASSERT_NE(first, 0.0f);
  evaluate(f, true, false);
  // If the reset covered selected atoms alone, the second evaluation would add to the first and
  // give twice this value.
  EXPECT_EQ(run.opt.dvx(2), first);
  // Both atoms lie on the x axis, so the restraint's pulls on them are equal and opposite.
  EXPECT_EQ(run.opt.dvx(1), -first);
}

TEST(Objfunc, AnErrorPendingRefusesTheEvaluationVisibly) {
  ObjectiveRun f(kAtoms);
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {1, 2}, {2.0f, 0.5f});
  preppdf(run, f.top().i(topvar::OPTIMIZATON_METHOD));
  evaluate(f, true, false);
  const float grad = run.opt.dvx(1);
  // The pending status 1 stays below this limit, so the run carries on and objfunc itself has to
  // refuse.
  f.top().i(topvar::STOP_ON_ERROR) = 5;
  f.top().i(topvar::ERROR_STATUS) = 1;  // an earlier error that the run let pass
  // Starts at a value other than -999 to show that the refusal writes the marker.
  float e = 1.0f;
  EXPECT_FALSE(objfunc(run, true, true, e));
  EXPECT_EQ(e, -999.0f);
  EXPECT_FALSE(objfunc(run, true, true, e));
  // The refusal comes before the gradient is reset, leaving the derivatives of the last good
  // evaluation.
  EXPECT_EQ(run.opt.dvx(1), grad);
  EXPECT_EQ(f.count("790"), 1);  // once per command
  // Preparation starts a new command, so the next refusal is reported again.
  preppdf(run, f.top().i(topvar::OPTIMIZATON_METHOD));
  EXPECT_FALSE(objfunc(run, false, false, e));
  EXPECT_EQ(f.count("790"), 2);
}

TEST(Objfunc, SelectedIndexOutsideTheSetIsReported) {
  ObjectiveRun f(kAtoms);
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {1, 2}, {2.0f, 0.5f});
  // The set holds one restraint, so the second selected number, 5, points past its end.
  run.restr.indcsr(2) = 5;
  run.restr.nindcsr = 2;
  f.top().i(topvar::STOP_ON_ERROR) = 5;
  preppdf(run, f.top().i(topvar::OPTIMIZATON_METHOD));
  float e = 0.0f;
  EXPECT_FALSE(objfunc(run, false, false, e));
  EXPECT_EQ(f.count("objfunc_565E>"), 1);
}

// Each of the first four restraints breaks one rule, and the fifth shows that a valid one is not
// counted. Three Gaussians need 9 parameters: a weight, a mean and a deviation each.
TEST(Objfunc, RestraintsThatCannotBeEvaluatedAreReportedByThePreparation) {
  ObjectiveRun f(kAtoms);
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 34, {1, 2}, {2.0f, 0.5f});   // group 34
  f.add(FORM_GAUSSIAN, 0, FEAT_ANGLE, 1, {1, 2}, {2.0f, 0.5f});       // 2 atoms for an angle
  f.add(FORM_MULTI_GAUSSIAN, 3, FEAT_DISTANCE, 1, {1, 2}, {1, 2, 3});  // 3 of 9 parameters
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {1, 7}, {2.0f, 0.5f});    // atom 7 of 6
  f.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, 1, {1, 2}, {2.0f, 0.5f});    // sound
  f.top().i(topvar::STOP_ON_ERROR) = 5;
  EXPECT_EQ(check_selected_restraints(run), 4);
  EXPECT_EQ(f.count("_791E>"), 4);
}

// With all four atoms on a line the planes of the dihedral are undefined, so the restraint must
// add neither energy nor derivatives rather than a division by zero.
TEST(Objfunc, CollinearDihedralIsNotEvaluated) {
  ObjectiveRun f({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  f.add(FORM_GAUSSIAN, 0, FEAT_DIHEDRAL, 1, {1, 2, 3, 4}, {1.0f, 0.1f});
  preppdf(f.run(), f.top().i(topvar::OPTIMIZATON_METHOD));
  EXPECT_EQ(evaluate(f, true, false), 0.0f);
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(f.run().opt.dvy(a), 0.0f);
}

TEST(Objfunc, PreparationOfTheDynamicTerms) {
  ObjectiveRun f(kAtoms);
  ::Run& run = f.run();
  top_common& top = f.top();
  run.radii.ntyp = 1;
  run.radii.radtyp[1][3] = 1.5f;
  f.add(FORM_INERT, 0, FEAT_DISTANCE, 1, {1, 2}, {});
  top.l(topvar::DYNAMIC_SPHERE) = 1;
  top.l(topvar::DYNAMIC_COULOMB) = 1;
  top.r(topvar::CONTACT_SHELL) = -999.0f;
  // Equal switching distances leave a switching interval of zero width, which preparation widens
  // to 8.0 to 8.5 with a warning.
  top.r(topvar::LENNARD_JONES_SWITCH, 1) = top.r(topvar::LENNARD_JONES_SWITCH, 2) = 8.0f;
  top.r(topvar::RELATIVE_DIELECTRIC) = 0.0f;
  preppdf(run, top.i(topvar::OPTIMIZATON_METHOD));
  // The shell is the larger of twice the largest radius and the Coulomb
  // upper distance; it is not written back into CONTACT_SHELL.
  EXPECT_FLOAT_EQ(run.opt.contact_shell, 7.5f);
  EXPECT_EQ(top.r(topvar::CONTACT_SHELL), -999.0f);
  EXPECT_FLOAT_EQ(top.r(topvar::LENNARD_JONES_SWITCH, 2), 8.5f);
  // The inverse cube of the interval width: 1 / 0.5^3 = 8.
  EXPECT_FLOAT_EQ(run.opt.swlj3, 8.0f);
  EXPECT_EQ(f.count("preppdf_205W>"), 1);
  // A relative dielectric of zero turns the Coulomb factor to zero instead of dividing by it.
  EXPECT_EQ(run.opt.fcoul, 0.0f);
  EXPECT_EQ(top.l(topvar::DYNAMIC_PAIRS), 1);
  // A shift this large exceeds any practical update threshold, so the next getpairs builds the
  // list.
  EXPECT_EQ(run.opt.shfupd, 8.5e37f);
  EXPECT_FLOAT_EQ(run.lib.soltab[1], 1.5f * 0.82f);
  // The pair list has room for the shell before the first build.
  EXPECT_GE(run.restr.iapairs.extent(2), 6 * 5 / 2);
  // Distinct but only 0.005 apart: no second warning, and the result equals 1 / 0.01^3, the value
  // for a width of 0.01.
  top.r(topvar::LENNARD_JONES_SWITCH, 2) = 8.005f;
  preppdf(run, top.i(topvar::OPTIMIZATON_METHOD));
  EXPECT_EQ(f.count("preppdf_205W>"), 1);
  EXPECT_NEAR(run.opt.swlj3, 1.0e6f, 1.0f);
}

TEST(Objfunc, MethodFromTheScheduleWhenUndefined) {
  ObjectiveRun f(kAtoms);
  top_common& top = f.top();
  f.add(FORM_INERT, 0, FEAT_DISTANCE, 1, {1, 2}, {});
  f.run().sched.imthsch[2] = 3;
  f.run().sched.imthsch[3] = 1;
  top.i(topvar::N_SCHEDULE) = 3;
  top.i(topvar::SCHEDULE_STEP) = 2;
  top.i(topvar::OPTIMIZATON_METHOD) = -999;
  preppdf(f.run(), top.i(topvar::OPTIMIZATON_METHOD));
  EXPECT_EQ(top.i(topvar::OPTIMIZATON_METHOD), 3);
  // Step 3 names method 1, but the method is now defined as 3, and preparation keeps a defined
  // method.
  top.i(topvar::SCHEDULE_STEP) = 3;
  preppdf(f.run(), top.i(topvar::OPTIMIZATON_METHOD));
  EXPECT_EQ(top.i(topvar::OPTIMIZATON_METHOD), 3);
}

}  // namespace
