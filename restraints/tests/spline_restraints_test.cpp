// SPLINE_RESTRAINTS: the converted restraints replace their sources in the
// selection and give the same energies; the plot files and their counter;
// what is refused and what stays as it was.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "objective/objective_commands.h"
#include "objective/objfunc.h"
#include "objective/preppdf.h"
#include "objective/tests/objective_fixture.h"
#include "restraints/spline_restraints.h"
#include "restraints/splines.h"

namespace {

namespace fs = std::filesystem;

std::vector<int> selection(const restr_common& r) {
  return std::vector<int>(r.indcsr.data(), r.indcsr.data() + r.nindcsr);
}

float objective(ObjectiveRun& f) {
  float e = 0.0f;
  EXPECT_TRUE(objfunc(f.run(), false, false, e));
  return e;
}

int lines_of(const fs::path& p) {
  std::ifstream in(p);
  int n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

// Runs the body in a fresh directory, which is then removed.
template <class F>
void in_scratch(const std::string& name, F body) {
  const fs::path dir = fs::temp_directory_path() / ("tessarin_spline_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  body();
  fs::current_path(here);
  fs::remove_all(dir);
}

SplineSettings multi_gaussian_distances() {
  SplineSettings s;
  s.select = {FORM_MULTI_GAUSSIAN, FEAT_DISTANCE, 9};
  s.min_points = 5;
  s.dx = 0.05f;
  s.range_k = 4.0f;
  return s;
}

}  // namespace

// Two multi-gaussian distance restraints of group 9 become splines; the
// restraint of another group stays. The selection keeps its length: the
// unconverted restraints first, then the splines in the order of their
// sources. At the knots a spline equals its source; in between it agrees
// within a small part of the energy.
TEST(SplineRestraints, ConvertedRestraintsKeepTheirEnergy) {
  ObjectiveRun f({{0, 0, 0}, {3.1f, 0, 0}, {3.3f, 2.0f, 0}, {6.0f, 0.5f, 0.5f}});
  restr_common& r = f.run().restr;
  f.add(FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, 9, {1, 2}, {0.7f, 0.3f, 3.0f, 4.2f, 0.3f, 0.5f});
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {2, 3}, {2.0f, 0.2f});
  f.add(FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, 9, {1, 4}, {0.4f, 0.6f, 5.0f, 6.5f, 0.4f, 0.6f});
  preppdf(f.run(), f.top().i(topvar::OPTIMIZATON_METHOD));
  std::vector<float> before;
  const std::vector<float> xs = {2.3f, 2.71f, 3.05f, 3.5f, 4.0f, 4.44f, 5.2f};
  for (float x : xs) {
    f.run().model.x(2) = x;
    before.push_back(objective(f));
  }
  EXPECT_EQ(spline_restraints(f.run(), multi_gaussian_distances()), 2);
  EXPECT_EQ(r.ncsr, 5);
  EXPECT_EQ(selection(r), (std::vector<int>{2, 4, 5}));
  EXPECT_EQ(r.itcsr(1, 4), FORM_CUBIC_SPLINE);
  EXPECT_EQ(r.itcsr(4, 4), 9);
  EXPECT_EQ(std::vector<int>(rsr_atoms(r, 4).begin(), rsr_atoms(r, 4).end()), (std::vector<int>{1, 2}));
  EXPECT_EQ(f.count("spline__463_> Restraints converted to cubic splines:       2"), 1);
  EXPECT_EQ(f.count("_247"), 0);
  for (std::size_t k = 0; k < xs.size(); ++k) {
    f.run().model.x(2) = xs[k];
    EXPECT_NEAR(objective(f), before[k], 0.01f * before[k] + 0.01f) << xs[k];
  }
  // The table holds the source energy at every knot, and the spline passes
  // through it.
  const std::span<const float> p = rsr_params(r, 4);
  const int n = r.itcsr(2, 4);
  const EvalSettings s = eval_settings(f.run());
  float x = p[1];
  for (int i = 0; i < n; ++i, x += p[3]) {
    const float v[2] = {x, 0.0f};
    const float source =
        featpdf(1.0f, v, FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, rsr_params(r, 1).data(), 6, s);
    EXPECT_EQ(p[6 + i], source);
    EXPECT_NEAR(spline_value(p.data(), n, x), source, 1e-5f * (1.0f + source));
  }
}

TEST(SplineRestraints, NothingToConvertOrRefused) {
  ObjectiveRun f({{0, 0, 0}, {3.1f, 0, 0}});
  restr_common& r = f.run().restr;
  f.top().i(topvar::STOP_ON_ERROR) = 99;
  f.add(FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, 9, {1, 2}, {0.7f, 0.3f, 3.0f, 4.2f, 0.3f, 0.5f});
  SplineSettings s = multi_gaussian_distances();
  s.select[2] = 10;  // no restraint of group 10
  s.plots = true;
  in_scratch("none", [&] {
    EXPECT_EQ(spline_restraints(f.run(), s), 0);
    EXPECT_TRUE(fs::is_empty("."));
  });
  EXPECT_EQ(f.count("spline__463_> Restraints converted to cubic splines:       0"), 1);
  EXPECT_EQ(r.ncsr, 1);
  EXPECT_EQ(r.nsplplot, 0);

  for (float dx : {0.0f, -0.1f, std::nanf("")}) {
    s = multi_gaussian_distances();
    s.dx = dx;
    EXPECT_EQ(spline_restraints(f.run(), s), 0);
    EXPECT_EQ(r.ncsr, 1);
  }
  EXPECT_EQ(f.count("spline__795E>"), 3);

}

// The tables outgrow the arrays that hold the restraints (every slot taken):
// the arrays grow, as for the restraints MAKE_RESTRAINTS adds, and every
// restraint is converted.
TEST(SplineRestraints, ArraysGrowForTheTables) {
  ObjectiveRun f({{0, 0, 0}, {3.1f, 0, 0}, {3.3f, 2.0f, 0}});
  restr_common& r = f.run().restr;
  f.add(FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, 9, {1, 2}, {0.7f, 0.3f, 3.0f, 4.2f, 0.3f, 0.5f});
  f.add(FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, 9, {1, 3}, {0.4f, 0.6f, 5.0f, 6.5f, 0.4f, 0.6f});
  while (rsr_fits(r, 1, 2, 2)) f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {2, 3}, {2.0f, 0.2f});
  const int full = r.ncsr;
  const int parameters = r.pcsr.extent(1);
  EXPECT_EQ(spline_restraints(f.run(), multi_gaussian_distances()), 2);
  EXPECT_EQ(r.ncsr, full + 2);
  EXPECT_GT(r.pcsr.extent(1), parameters);
  EXPECT_EQ(r.itcsr(1, full + 2), FORM_CUBIC_SPLINE);
  EXPECT_EQ(f.count("223E>"), 0);
  EXPECT_EQ(f.count("_247"), 0);
}

// Two plot files per converted restraint, numbered by a counter of the run
// that later commands continue; a counter beyond four digits writes nothing.
TEST(SplineRestraints, PlotFiles) {
  ObjectiveRun f({{0, 0, 0}, {3.1f, 0, 0}, {0, 4.0f, 0}});
  restr_common& r = f.run().restr;
  f.top().i(topvar::STOP_ON_ERROR) = 99;
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 9, {1, 2}, {3.0f, 0.5f});
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 9, {1, 3}, {4.0f, 0.5f});
  SplineSettings s;
  s.select = {FORM_GAUSSIAN, FEAT_DISTANCE, 9};
  s.min_points = 2;
  s.dx = 0.5f;
  s.range_k = 4.0f;
  s.plots = true;
  in_scratch("plots", [&] {
    EXPECT_EQ(spline_restraints(f.run(), s), 2);
    ASSERT_TRUE(fs::exists("spl.S00010001"));
    std::ifstream caption("spl.S00010001");
    std::string first;
    std::getline(caption, first);
    EXPECT_EQ(first, "#CAPTION_TEXT    1   3   1   1   9     1    2     ");
    EXPECT_EQ(lines_of("spl.S00010001"), 1 + 10);  // 1.0 .. 5.5 by 0.5
    EXPECT_EQ(lines_of("spl.I00010001"), 200);
    EXPECT_TRUE(fs::exists("spl.S00020001"));
    // Convert the splines again: the numbering goes on.
    s.select = {FORM_CUBIC_SPLINE, FEAT_DISTANCE, 9};
    EXPECT_EQ(spline_restraints(f.run(), s), 2);
    EXPECT_TRUE(fs::exists("spl.I00040001"));
    EXPECT_EQ(r.nsplplot, 4);
    r.nsplplot = 9999;
    EXPECT_EQ(spline_restraints(f.run(), s), 2);
    EXPECT_FALSE(fs::exists("spl.S****0001"));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 8);
  });
  EXPECT_EQ(f.count("spline__223E>"), 2);
}

// The command prepares the evaluations (the Coulomb factor among them)
// before it converts, and a step it refuses prepares nothing.
TEST(SplineRestraints, TheCommandPreparesOnlyForAValidStep) {
  ObjectiveRun f({{0, 0, 0}, {3.1f, 0, 0}});
  f.top().i(topvar::STOP_ON_ERROR) = 99;
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 9, {1, 2}, {3.0f, 0.5f});
  const std::array<int, 3> select{FORM_GAUSSIAN, FEAT_DISTANCE, 9};
  for (int e = 1; e <= 3; ++e) f.top().i(topvar::SPLINE_SELECT, e) = select[e - 1];
  f.top().r(topvar::SPLINE_DX) = 0.0f;
  f.run().opt.fcoul = 0.0f;
  act91(f.run());
  EXPECT_EQ(f.count("spline__795E>"), 1);
  EXPECT_EQ(f.run().opt.fcoul, 0.0f);
  EXPECT_EQ(f.run().restr.ncsr, 1);
  f.top().r(topvar::SPLINE_DX) = 0.5f;
  act91(f.run());
  EXPECT_GT(f.run().opt.fcoul, 0.0f);
  EXPECT_EQ(f.count("spline__463_> Restraints converted to cubic splines:       1"), 1);
  EXPECT_EQ(f.run().restr.itcsr(1, 2), FORM_CUBIC_SPLINE);
}
