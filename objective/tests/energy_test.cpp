// The ENERGY command: group statistics with their strict cutoffs, residue
// profiles (spread, normalisation, smoothing, B column, file), the gradient
// column, the short-contact analysis, the symmetry report and the listings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/format.h"
#include "objective/energy.h"
#include "objective/energy_reports.h"
#include "objective/objective_commands.h"
#include "objective/objfunc.h"
#include "objective/preppdf.h"
#include "foundation/vectors.h"
#include "objective/tests/objective_fixture.h"
#include "objective/tests/pdb_atoms.h"

namespace {

namespace fs = std::filesystem;
using namespace topvar;

// Atoms on the x axis at the given positions.
std::vector<std::array<float, 3>> on_axis(const std::vector<float>& xs) {
  std::vector<std::array<float, 3>> out;
  for (float x : xs) out.push_back({x, 0.0f, 0.0f});
  return out;
}

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A scratch directory of one test.
fs::path scratch(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("tessarin_energy_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void prepare(ObjectiveRun& f) { preppdf(f.run(), f.top().i(OPTIMIZATON_METHOD)); }

// One symmetry group of two pairs: atoms 1 and 2 with 3 and 4, weights 1
// and 2.
void one_symmetry_group(symmetry_common& s) {
  s.nsymseg = 1;
  s.isymseg[1] = 1;
  s.nsymat = 2;
  s.iatsym1(1) = 1, s.iatsym2(1) = 3, s.wghsym(1) = 1.0f;
  s.iatsym1(2) = 2, s.iatsym2(2) = 4, s.wghsym(2) = 2.0f;
}

}  // namespace

// NUMVI counts |RVIOL| strictly above the cutoff, NUMVP the signed energy
// strictly above its cutoff; RMS_1 and RMS_2 are in the feature's unit.
TEST(Energy, GroupStatisticsUseStrictCutoffs) {
  ObjectiveRun f(on_axis({0.0f, 2.0f, 4.0f, 7.0f}));
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {1, 2}, {1.0f, 0.5f});  // rv = 2.0 exactly
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {2, 3}, {1.0f, 0.4f});  // rv = 2.5
  f.add(FORM_UPPER_BOUND, 1, FEAT_DISTANCE, 1, {3, 4}, {4.0f, 1.0f});  // satisfied
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 2, {1, 4}, {7.0f, 1.0f});  // another group
  prepare(f);
  float e = 0.0f;
  ASSERT_TRUE(objfunc(f.run(), true, true, e));
  ProfileTables t(4, 34);
  const GroupStatistics st = rms_profile(f.run(), 1, 2.0f, RT * 2.0f, false, false, t);
  EXPECT_EQ(st.num, 3);
  EXPECT_EQ(st.numvi, 1);
  EXPECT_EQ(st.numvp, 1);  // RT z^2/2: 2 RT at rv 2.0 is not above, 3.125 RT is
  EXPECT_NEAR(st.rms1, std::sqrt((1.0 + 1.0) / 3.0), 1e-6);
  EXPECT_EQ(st.rms1, st.rms2);
  const GroupStatistics none = rms_profile(f.run(), 3, 0.0f, 0.0f, false, false, t);
  EXPECT_EQ(none.num, 0);
  EXPECT_EQ(none.rms1, 0.0f);
}

TEST(Energy, AngleGroupsReportDegrees) {
  ObjectiveRun f({{1, 0, 0}, {0, 0, 0}, {0, 1, 0}});
  f.add(FORM_GAUSSIAN, 1, FEAT_ANGLE, 2, {1, 2, 3}, {1.5707964f - 0.1f, 0.05f});
  prepare(f);
  float e = 0.0f;
  ASSERT_TRUE(objfunc(f.run(), true, true, e));
  ProfileTables t(3, 34);
  const GroupStatistics st = rms_profile(f.run(), 2, 4.5f, 2.0f, false, false, t);
  EXPECT_NEAR(st.rms1, 0.1f * 57.29578f, 1e-3);
}

// The RMS of an angle group is converted to degrees without wrapping (a
// deviation of half a turn stays 180, not -180), and a dihedral angle of
// atoms on a line, which has no value, is counted but not measured.
TEST(Energy, AngleGroupRmsIsNotWrappedAndLeavesUndefinedDihedralsOut) {
  ObjectiveRun f({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, -1, 0},
                  {0, 0, 5}, {1, 0, 5}, {2, 0, 5}, {3, 0, 5}});
  f.add(FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 3, {1, 2, 3, 4}, {0.0f, 0.5f});  // trans: pi off
  f.add(FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 3, {5, 6, 7, 8}, {1.0f, 0.5f});
  f.add(FORM_COSINE, 3, FEAT_DIHEDRAL, 3, {5, 6, 7, 8}, {0.0f, 1.0f});
  prepare(f);
  float e = 0.0f;
  ASSERT_TRUE(objfunc(f.run(), true, true, e));
  ProfileTables t(8, 34);
  const GroupStatistics st = rms_profile(f.run(), 3, 100.0f, 1e6f, false, false, t);
  EXPECT_EQ(st.num, 3);
  EXPECT_NEAR(st.rms1, 180.0f, 1e-3);
  EXPECT_NEAR(st.rms2, 180.0f, 1e-3);
}

// A two-atom restraint within one residue puts its whole energy and a count
// of 2 into that residue; the TOTAL column sums to the objective value and
// becomes the B value of every atom of the residue.
TEST(Energy, EnergyProfileAddsUpAndFillsTheBColumn) {
  const fs::path dir = scratch("profile");
  ObjectiveRun f(on_axis({0.0f, 2.0f, 4.0f, 7.0f}), {1, 1, 2, 2});
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {1, 2}, {1.0f, 0.5f});
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 9, {2, 3}, {1.0f, 0.4f});
  f.add(FORM_UPPER_BOUND, 1, FEAT_DISTANCE, 9, {3, 4}, {2.0f, 1.0f});
  for (int a = 1; a <= 4; ++a) run.model.biso(a) = 5.0f;
  run.model.resnum(1) = "    1";
  run.model.resnum(2) = "    2";
  run.model.resnam(1) = "ALA";
  run.model.resnam(2) = "GLY";
  f.top().s(OUTPUT) = "ENERGY_PROFILE";
  f.top().s(topvar::FILE) = (dir / "profile.txt").string();
  f.top().i(SMOOTHING_WINDOW) = 2;
  const float e = energy(run);
  const double z1 = 2.0, z2 = 2.5, z3 = 1.0;
  const double e1 = RT * z1 * z1 / 2, e2 = RT * z2 * z2 / 2, e3 = RT * z3 * z3 / 2;
  EXPECT_NEAR(e, e1 + e2 + e3, 1e-4);
  EXPECT_NEAR(run.model.biso(1), e1 + e2 / 2, 1e-4);
  EXPECT_EQ(run.model.biso(1), run.model.biso(2));
  EXPECT_NEAR(run.model.biso(3), e2 / 2 + e3, 1e-4);
  EXPECT_EQ(f.top().i(SMOOTHING_WINDOW), 1);
  EXPECT_EQ(f.count("energy__573"), 0);
  const std::vector<std::string> lines = read_lines(dir / "profile.txt");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "# Energy of each residue is written to: " + (dir / "profile.txt").string());
  EXPECT_EQ(lines[1], "# The profile is NOT normalized by the number of restraints.");
  EXPECT_EQ(lines[2], "# The profiles are smoothed over a window of residues:    1");
  EXPECT_EQ(lines[3].substr(0, 16), "#COLUMNS S S  N ");
  EXPECT_EQ(lines[3].size(), 14u + 2 * 34);
  EXPECT_EQ(lines[4].substr(0, 13), "# RESID  RES ");
  EXPECT_EQ(lines[4].size(), 13u + 33 * 12 + 10);
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6].substr(0, 13), "      1 ALA  ");
  EXPECT_EQ(lines[6].size(), 13u + 34 * 12);
  // Group 1 of residue 1 holds e1 + half of nothing else: (2 atoms) x e1 / 2.
  EXPECT_EQ(lines[6].substr(13, 12), fmt_g(e1, 12, 2));
  fs::remove_all(dir);
}

// With PROFILE_FLAG each cell is divided by its count and TOTAL is the mean
// over all atom incidences; the violations profile adds |rv| per atom.
TEST(Energy, NormalisedAndViolationProfiles) {
  ObjectiveRun f(on_axis({0.0f, 2.0f, 4.0f}), {1, 1, 2});
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {1, 2}, {1.0f, 0.5f});   // rv 2.0, residue 1 twice
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 2, {2, 3}, {1.0f, 0.25f});  // rv 4.0
  f.top().s(topvar::FILE) = "/dev/null";
  f.top().s(OUTPUT) = "VIOLATIONS_PROFILE";
  energy(run);
  EXPECT_NEAR(run.model.biso(1), 2 * 2.0 + 4.0, 1e-5);
  EXPECT_NEAR(run.model.biso(3), 4.0, 1e-5);
  f.top().l(PROFILE_FLAG) = 1;
  f.top().s(OUTPUT) = "ENERGY_PROFILE";
  const float e = energy(run);
  EXPECT_EQ(f.count("energy__492"), 1);
  const double e2 = RT * 16.0 / 2;
  // Residue 1: incidences 2 (group 1) + 1 (group 2).
  EXPECT_NEAR(run.model.biso(1), (e - e2 + e2 / 2) / 3, 1e-4);
}

TEST(Energy, SmoothingWindowAndWeights) {
  struct Case {
    int requested, used;
  };
  for (const Case& c : {Case{5, 3}, Case{4, 3}, Case{7, 5}, Case{3, 1}, Case{1, 1}, Case{-4, 1}}) {
    ObjectiveRun f(on_axis({0.0f, 2.0f}));
    f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {1, 2}, {1.0f, 0.5f});
    f.top().s(topvar::FILE) = "/dev/null";
    f.top().s(OUTPUT) = "ENERGY_PROFILE";
    f.top().i(SMOOTHING_WINDOW) = c.requested;
    energy(f.run());
    EXPECT_EQ(f.top().i(SMOOTHING_WINDOW), c.used) << c.requested;
  }
  std::vector<float> v = {3.0f, 6.0f, 9.0f, 0.0f};
  smth(v, 1);
  EXPECT_FLOAT_EQ(v[0], (2 * 3.0f + 6.0f) / 3);
  EXPECT_FLOAT_EQ(v[1], (3.0f + 2 * 6.0f + 9.0f) / 4);
  EXPECT_FLOAT_EQ(v[3], (9.0f + 2 * 0.0f) / 3);
  EXPECT_FLOAT_EQ(average(std::vector<float>{1, 2, 3, 4, 5}, 3, 2),
                  (1 * 1 + 2 * 2 + 3 * 3 + 2 * 4 + 1 * 5) / 9.0f);
}

// The objective value goes to OBJECTIVE_VALUE and the remark line; the B
// column is left alone unless a profile or the gradient is asked for; a
// profile file that cannot be opened is reported and nothing else fails.
TEST(Energy, CommandResultsAndAFileThatCannotBeOpened) {
  ObjectiveRun f(on_axis({0.0f, 2.0f, 3.0f}));
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {1, 2}, {1.0f, 0.5f});
  for (int a = 1; a <= 3; ++a) run.model.biso(a) = 7.0f;
  f.top().s(OUTPUT) = "";
  act40(run);
  const float e = f.top().r(OBJECTIVE_VALUE);
  EXPECT_NEAR(e, RT * 2.0f, 1e-5);
  EXPECT_EQ(run.model.remark,
            "REMARK TESSARIN OBJECTIVE FUNCTION:" + fmt_f(e, 15, 4) + std::string(30, ' '));
  for (int a = 1; a <= 3; ++a) EXPECT_EQ(run.model.biso(a), 7.0f);

  f.top().s(OUTPUT) = "gradient";
  act40(run);
  EXPECT_NEAR(run.model.biso(1), RT * 2.0f / 0.5f, 1e-4);
  EXPECT_EQ(run.model.biso(3), 0.0f);

  const fs::path dir = scratch("unopened");
  f.top().i(STOP_ON_ERROR) = 99;
  f.top().s(OUTPUT) = "ENERGY_PROFILE";
  f.top().s(topvar::FILE) = dir.string();  // a directory
  f.t.take_log();
  act40(run);
  const std::string log = f.t.log();
  EXPECT_NE(log.find("228E>"), std::string::npos);
  EXPECT_NE(log.find("<< end of ENERGY."), std::string::npos);
  fs::remove_all(dir);
}

// FILE holding DEFAULT becomes the generated name with the id code P.
TEST(Energy, DefaultFileName) {
  ObjectiveRun f(on_axis({0.0f, 2.0f}));
  f.top().s(topvar::FILE) = "default";
  f.top().s(ROOT_NAME) = "mod";
  f.top().s(OUTPUT) = "";
  f.top().i(ID1) = 3;
  f.top().i(ID2) = 12;
  act40(f.run());
  EXPECT_EQ(f.top().s(topvar::FILE), "modP00030012");
}

// Clashes are reported strictly below 2.3; each candidate pair is binned,
// distances below 2.0 into the first bin; dmin.plox holds the average and
// 150 bins of each atom's nearest later partner.
TEST(Energy, ShortContacts) {
  ObjectiveRun f(on_axis({0.0f, 2.3f, 4.59f, 4.59f + 1.5f, 20.0f}));
  ::Run& run = f.run();
  f.top().l(DYNAMIC_PAIRS) = 1;
  f.top().l(CONTACT_ANALYSIS) = 1;
  f.top().l(DYNAMIC_SPHERE) = 1;
  prepare(f);
  f.t.take_log();
  fs::remove("dmin.plox");
  contact_analysis(run, true);
  const std::string log = f.t.take_log();
  EXPECT_EQ(log.find("clash:    1    2"), std::string::npos);
  EXPECT_NE(log.find("  serious non-bonded atom clash:     2    3   2.290"), std::string::npos);
  EXPECT_NE(log.find("  serious non-bonded atom clash:     3    4   1.500"), std::string::npos);
  // 1.5 in bin 1; 2.3 and 2.29 (single precision) in bin 3; the rest beyond.
  EXPECT_NE(log.find("FREQUENCY:     1    0    2    0    0"), std::string::npos);
  const std::vector<std::string> plot = read_lines("dmin.plox");
  ASSERT_EQ(plot.size(), 151u);
  // Nearest later partners: 2.3, 2.29, 1.5 and 13.91 (the last bin); atom 5
  // has none after it.
  EXPECT_EQ(plot[1], "   2.020     1");
  EXPECT_EQ(plot[15], "   2.300     2");
  EXPECT_EQ(plot[150], "   5.000     1");
  fs::remove("dmin.plox");
}

TEST(Energy, SymmetryReportHeadAndStrictDifference) {
  ObjectiveRun f(on_axis({0.0f, 1.0f, 10.0f, 12.0f}));
  ::Run& run = f.run();
  f.top().r(DEVIATION) = 1.0f;
  f.t.take_log();
  symmetry_report(run);
  const std::string empty = f.t.take_log();
  EXPECT_NE(empty.find("report__> Symmetry breaking contribution to -Ln[Molec.pdf]:"),
            std::string::npos);
  EXPECT_NE(empty.find(std::string(72, '-')), std::string::npos);
  symmetry_common& s = run.symmetry;
  one_symmetry_group(s);
  symmetry_report(run);  // difference 1.0 - 2.0 = -1.0: not above the cutoff
  EXPECT_EQ(f.t.take_log(), empty);
  f.top().r(DEVIATION) = 0.5f;
  symmetry_report(run);
  EXPECT_NE(f.t.take_log().find("     1     2     3     4   1.000   2.000   1.000   2.000  -1.000   2.000"),
            std::string::npos);
}

// The symmetry term is part of the objective function: the summary row of
// group 30 shows it, so that the MOL.PDF column adds up to the energy.
TEST(Energy, SummaryRowOfTheSymmetryTerm) {
  ObjectiveRun f(on_axis({0.0f, 1.0f, 10.0f, 12.0f}));
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {1, 2}, {2.0f, 0.5f});
  symmetry_common& s = run.symmetry;
  one_symmetry_group(s);
  f.top().s(OUTPUT) = "";
  f.t.take_log();
  const float e = energy(run);
  EXPECT_FLOAT_EQ(s.symterm, 2.0f);  // 1 x 2 x (1 - 2)^2
  EXPECT_NEAR(e, RT * 2.0f + 2.0f, 1e-4);
  const std::string log = f.t.take_log();
  auto row = [&](const std::string& head) {
    const std::size_t at = log.find("\n" + head);
    return at == std::string::npos ? std::string() : log.substr(at + 1, log.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(row(" 1 ").find(fmt_g(RT * 2.0f, 15, 5)), std::string::npos) << row(" 1 ");
  EXPECT_NE(row("30 ").find(fmt_g(2.0f, 15, 5)), std::string::npos) << row("30 ");
}

// An ENERGY refused while an error is pending shows the undefined energy and
// symmetry term, and no summary: the group energies held are those of the
// evaluation before, not of the coordinates now.
TEST(Energy, RefusedEvaluationShowsNoValuesOfTheOneBefore) {
  ObjectiveRun f(on_axis({0.0f, 1.0f, 10.0f, 12.0f}));
  ::Run& run = f.run();
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {1, 2}, {2.0f, 0.5f});
  one_symmetry_group(run.symmetry);
  f.top().s(OUTPUT) = "GRADIENT";
  energy(run);
  run.model.x(2) = 5.0f;
  for (int a = 1; a <= 4; ++a) run.model.biso(a) = 7.0f;
  f.top().i(STOP_ON_ERROR) = 5;
  f.top().i(ERROR_STATUS) = 1;  // an earlier error that the run let pass
  f.t.take_log();
  EXPECT_EQ(energy(run), -999.0f);
  const std::string log = f.t.take_log();
  EXPECT_NE(log.find("objfunc_790E>"), std::string::npos) << log;
  EXPECT_NE(log.find("Current energy                                    :        -999.0000"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Symmetry term within energy                       :        -999.0000"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Summary of the restraint violations"), std::string::npos) << log;
  EXPECT_NE(log.find("<< end of ENERGY."), std::string::npos);
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(run.model.biso(a), 7.0f);  // no old gradient
}

TEST(Energy, SummaryCountsOfAMillionOrMoreStayApart) {
  // NUMVP follows NUMVI with no blank at the usual widths; a count that fills
  // its field gets one, so that the line still splits into its columns.
  GroupStatistics st{.num = 1316756, .numvi = 1261688, .numvp = 1285220, .rms1 = 49.047f, .rms2 = 49.047f};
  EXPECT_EQ(summary_row(9, "Distance restraints 1 (CA-CA)", st, 1.6615e9f, 1.0f),
            " 9 Distance restraints 1 (CA-CA)      : 1316756 1261688 1285220  49.047  49.047     0.16615E+10   1.000");
  st = {.num = 1316756, .numvi = 1261688, .numvp = 999999, .rms1 = 0.5f, .rms2 = 0.25f};
  EXPECT_EQ(summary_row(9, "Distance restraints 1 (CA-CA)", st, 12.5f, 1.0f),
            " 9 Distance restraints 1 (CA-CA)      : 1316756 1261688 999999   0.500   0.250      12.500       1.000");
}

// The listings: nothing violated leaves the legend alone; stored and dynamic
// soft-sphere restraints of group 5 get a header each, numbered from 1, the
// dynamic ones with restraint index 0.
TEST(Energy, ListingsOfViolatedRestraints) {
  ObjectiveRun f(on_axis({0.0f, 2.0f, 4.0f}));
  ::Run& run = f.run();
  f.top().i(STOP_ON_ERROR) = 99;
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 5, {1, 3}, {4.0f, 0.5f});
  prepare(f);
  float e = 0.0f;
  objfunc(run, true, true, e);
  f.t.take_log();
  wrt_restraints(run, false);
  const std::string quiet = f.t.take_log();
  EXPECT_EQ(quiet.find("Feature"), std::string::npos);
  EXPECT_NE(quiet.find("   RVIOL  ... relative difference from the best value."), std::string::npos);

  run.restr.pcsr(1) = 2.0f;  // violated by 4 standard deviations
  f.top().r(VIOL_REPORT_CUT, 5) = 1.0f;
  f.top().l(DYNAMIC_SPHERE) = 1;
  f.top().l(DYNAMIC_PAIRS) = 1;
  prepare(f);
  objfunc(run, true, true, e);
  ASSERT_GT(run.restr.npairs, 0);
  f.t.take_log();
  wrt_restraints(run, false);
  const std::string log = f.t.take_log();
  std::size_t first = log.find("Feature  5");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Feature  5", first + 1), std::string::npos);
  EXPECT_NE(log.find("    1      1   1#   3# C   C       1    3    4.00    2.00    2.00    4.00"
                     "    2.00    2.00    4.00\n"),
            std::string::npos);
  EXPECT_NE(log.find("    1      0   1#   2# C   C       1    2    2.00    2.62   -0.62  -12.48"),
            std::string::npos);
  EXPECT_NE(log.find("    2      0   2#   3# C   C"), std::string::npos);

  wrt_restraints(run, true);
  const std::string detailed = f.t.take_log();
  EXPECT_NE(detailed.find("Csr, sel indices:         1         1"), std::string::npos);
  EXPECT_NE(detailed.find("Csr, sel indices:         0         1"), std::string::npos);
  EXPECT_NE(detailed.find("   Mean         :    2.0000"), std::string::npos);
  EXPECT_NE(detailed.find("   Feature, Ener:    4.0000"), std::string::npos);
  EXPECT_EQ(detailed.substr(detailed.size() - 89), "\n" + std::string(87, '-') + "\n");
}

// The contact analysis of a real structure (through its grid of cells)
// against a scan of every pair: the same clash lines, frequencies and
// minimal-distance bins. Exclusions of bonded neighbours come from the
// explicit excluded pairs.
TEST(Energy, ContactsOfARealStructureAgreeWithAScanOfEveryPair) {
  const std::string path = std::string(TESSARIN_DATA_DIR) + "/structures/135L.pdb";
  if (!fs::exists(path)) GTEST_SKIP() << "no shared structures";
  const PdbAtoms p = read_pdb_atoms(path, 1200);
  ObjectiveRun f(p.xyz, p.residue);
  ::Run& run = f.run();
  const int natm = static_cast<int>(p.xyz.size());
  const model_common& m = run.model;
  auto dist = [&](int a, int b) { return dist1(m.x(a), m.y(a), m.z(a), m.x(b), m.y(b), m.z(b)); };
  // The first 100 bonded pairs excluded; the rest count as clashes.
  restr_common& r = run.restr;
  for (int i = 1; i < natm && r.nexcl < restr_common::MAXEXCL; ++i)
    for (int j = i + 1; j <= natm && r.nexcl < restr_common::MAXEXCL; ++j)
      if (dist(i, j) < 1.9f) r.iexcl[r.nexcl++] = {i, j};
  f.top().l(DYNAMIC_SPHERE) = 1;
  prepare(f);
  auto candidate = [&](int i, int j) {
    for (int k = 0; k < r.nexcl; ++k)
      if (r.iexcl[k][0] == i && r.iexcl[k][1] == j) return false;
    return true;
  };
  std::string clashes;
  std::array<int, 17> bins{};
  std::array<int, 151> minbins{};
  for (int i = 1; i < natm; ++i) {
    float least = 8.5e37f;
    for (int j = i + 1; j <= natm; ++j) {
      if (!candidate(i, j)) continue;
      const float d = dist(i, j);
      if (d < 2.3f) clashes += fmt_line("(a,2i5,f8.3)", "  serious non-bonded atom clash: ", i, j, d) + "\n";
      const float t = std::max(d - 2.0f, 0.0f) / 0.1f;
      ++bins[t >= 15.0f ? 16 : static_cast<int>(t) + 1];
      least = std::min(least, d);
    }
    if (least == 8.5e37f) continue;
    const float t = std::max(least - 2.0f, 0.0f) / 0.02f;
    ++minbins[t >= 149.0f ? 150 : static_cast<int>(t) + 1];
  }
  ASSERT_GT(clashes.size(), 0u);
  f.t.take_log();
  fs::remove("dmin.plox");
  contact_analysis(run, true);
  const std::string log = f.t.take_log();
  EXPECT_NE(log.find("\n\n" + clashes + "\nDISTANCE1:"), std::string::npos);
  EXPECT_NE(log.find(fmt_line("( a,999i5)", "FREQUENCY: ",
                              std::vector<int>(bins.begin() + 1, bins.begin() + 16))),
            std::string::npos);
  const std::vector<std::string> plot = read_lines("dmin.plox");
  ASSERT_EQ(plot.size(), 151u);
  for (int b = 1; b <= 150; ++b)
    EXPECT_EQ(plot[b], fmt_line("(f8.3, i6)", 2.0f + 0.02f * b, minbins[b])) << b;
  fs::remove("dmin.plox");
}

TEST(Energy, BrokenLinksAreNamedByStretch) {
  // Fourteen residues of one chain with one CA each: links 3-4 and 4-5
  // broken (one stretch), 11-12 broken (another), the rest 3.8 A.
  std::vector<float> xs;
  float x = 0.0f;
  for (int r = 1; r <= 14; ++r) {
    xs.push_back(x);
    x += (r == 3 || r == 4) ? 6.0f : r == 11 ? 4.5f : 3.8f;
  }
  ObjectiveRun o(on_axis(xs));
  model_common& m = o.run().model;
  for (int r = 1; r <= 14; ++r) {
    m.irestyp(r) = 1;
    m.chain(r) = 'A';
    m.resnum(r) = fmt_i(r, 4) + " ";
    m.atmnam(r) = "CA";
  }
  const std::vector<BrokenStretch> s = broken_links(m);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first, 3);
  EXPECT_EQ(s[0].last, 5);
  EXPECT_EQ(s[0].links, 2);
  EXPECT_FLOAT_EQ(s[0].largest, 6.0f);
  EXPECT_EQ(s[1].first, 11);
  EXPECT_EQ(s[1].last, 12);
  o.t.take_log();
  report_broken_links(m);
  EXPECT_EQ(o.count("energy__865W>"), 2);
  // A chain change is no link.
  for (int r = 12; r <= 14; ++r) m.chain(r) = 'B';
  EXPECT_EQ(broken_links(m).size(), 1u);
}
