// Secondary structure from CA windows and main-chain curvature.
#include "features/secondary_structure.h"

#include <cmath>
#include <memory>

#include "features/tests/feature_run.h"
#include "features/tests/mini_structure.h"
#include "residues/sstruc_resgrp.h"

namespace {

// A chain of CA atoms (one residue each) at the given points.
MiniStructure ca_chain(const std::vector<std::array<float, 3>>& points) {
  MiniStructure m;
  for (const auto& p : points) m.residue("ALA", {{"CA", p[0], p[1], p[2]}});
  return m;
}

// An ideal alpha helix: 2.3 A radius, 1.5 A rise, 100 degrees a residue.
std::vector<std::array<float, 3>> helix(int n) {
  std::vector<std::array<float, 3>> p;
  for (int i = 0; i < n; ++i) {
    const double t = i * 100.0 * 3.14159265 / 180.0;
    p.push_back({float(2.3 * std::cos(t)), float(2.3 * std::sin(t)), float(1.5 * i)});
  }
  return p;
}

// A one-entry library whose window of w CA atoms is a straight line with
// 3.8 A steps.
std::unique_ptr<sstruc_common> straight_library(int w, std::array<float, 7> t) {
  auto lib = std::make_unique<sstruc_common>();
  lib->nsstyp = 1;
  lib->ssi1[1] = 2;
  lib->ssi2[1] = w;
  lib->ssthr[1] = t;
  for (int k = 1; k <= w; ++k)
    for (int l = 1; l <= w; ++l) lib->ssdist[1][k][l] = 3.8f * std::abs(k - l);
  return lib;
}

using SecondaryStructureTest = FeatureRun;

TEST_F(SecondaryStructureTest, IdealHelixAndTooFewAtoms) {
  const MiniStructure h = ca_chain(helix(12));
  const SecondaryStructure ss = defss(h.view(), run().sstruc);
  EXPECT_EQ(ss.code, std::vector<int>(12, 2));
  EXPECT_EQ(ss.nca, 12);
  EXPECT_EQ(ss.ca_index[4], 5);
  EXPECT_EQ(t.take_log(), "");

  // Fewer CA atoms than the longest window (7): nothing, with every value set.
  const MiniStructure s = ca_chain(helix(5));
  const SecondaryStructure none = defss(s.view(), run().sstruc);
  EXPECT_EQ(none.code, std::vector<int>(5, 0));
  EXPECT_EQ(none.ca_index, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(none.at_residue(1, 3), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(count_message(t.take_log(), 705), 1);
}

TEST_F(SecondaryStructureTest, LoneStrandIsClearedAndAPairedOneKept) {
  // An extended strand: CA atoms 3.8 A apart, zig-zag of 6.7 A over two.
  std::vector<std::array<float, 3>> p;
  for (int i = 0; i < 8; ++i) p.push_back({3.35f * i, (i % 2) * 1.8f, 0.0f});
  const SecondaryStructure lone = defss(ca_chain(p).view(), run().sstruc);
  EXPECT_EQ(lone.code, std::vector<int>(8, 0));
  // The same strand with an antiparallel partner 4.8 A away.
  std::vector<std::array<float, 3>> q = p;
  for (int i = 7; i >= 0; --i) q.push_back({3.35f * i, (i % 2) * 1.8f, 4.8f});
  const SecondaryStructure paired = defss(ca_chain(q).view(), run().sstruc);
  int strands = 0;
  for (int c : paired.code) strands += c == 1;
  EXPECT_GE(strands, 12);
  // The partner distance of a strand residue is that to the other strand.
  const int e = last_entry_of(run().sstruc, 1);
  EXPECT_NEAR(paired.at_residue(e, 4)[2], 4.8f, 0.5f);
}

TEST_F(SecondaryStructureTest, ShortRunsAndKinks) {
  // Straight stretches of 3 and 4 CA atoms between right-angle turns; runs
  // shorter than 4 residues are cleared.
  std::vector<std::array<float, 3>> p;
  auto turn = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const auto& b = p.back();
      p.push_back({b[0] + (i % 2 ? 0.0f : 3.8f), b[1] + (i % 2 ? 3.8f : 0.0f), b[2] + 0.5f});
    }
  };
  auto straight = [&](int n) {
    for (int i = 0; i < n - 1; ++i) p.push_back({p.back()[0], p.back()[1], p.back()[2] + 3.8f});
  };
  p.push_back({0, 0, 0});
  turn(3);
  straight(3);  // residues 4..6
  turn(3);
  straight(4);  // residues 9..12
  turn(3);
  const auto lib = straight_library(3, {0, 0.1f, 0.1f, 9.0f, 9.0f, 0.0f, 4.0f});
  const SecondaryStructure ss = defss(ca_chain(p).view(), *lib);
  std::vector<int> want(p.size(), 0);
  for (int r = 9; r <= 12; ++r) want[static_cast<std::size_t>(r - 1)] = 2;
  EXPECT_EQ(ss.code, want);

  // A straight run of 12 with CA 6 moved sideways: the stretch of deviating
  // windows is split at its middle by a kink.
  std::vector<std::array<float, 3>> line;
  for (int i = 0; i < 12; ++i) line.push_back({0.0f, i == 5 ? 1.0f : 0.0f, 3.8f * i});
  const auto lib2 = straight_library(3, {0, 1.0f, 2.0f, 0.05f, 0.1f, 0.0f, 3.0f});
  const SecondaryStructure k = defss(ca_chain(line).view(), *lib2);
  std::vector<int> kinked(12, 2);
  kinked[5] = -2;
  EXPECT_EQ(k.code, kinked);

  // A window of 2 measures nothing: the entry is skipped.
  const auto lib3 = straight_library(2, {0, 1.0f, 2.0f, 9.0f, 9.0f, 0.0f, 1.0f});
  EXPECT_EQ(defss(ca_chain(line).view(), *lib3).code, std::vector<int>(12, 0));
  EXPECT_EQ(count_message(t.take_log(), 703), 1);
}

TEST_F(SecondaryStructureTest, SsmFileWithAResidueWithoutCa) {
  MiniStructure m = ca_chain(helix(9));
  m.atmnam[2] = AtomName("CB");  // residue 3 has no CA
  const SecondaryStructure ss = defss(m.view(), run().sstruc);
  EXPECT_EQ(count_message(t.take_log(), 704), 1);
  wrss(14, "h.ssm", ss, m.view(), run().sstruc);
  const std::string text = slurp_file((dir / "h.ssm").string());
  EXPECT_EQ(text.substr(0, text.find("\n\n") + 2),
            "#       ... integer index\nRES#    ... residue number A5\nRES     ... residue name A4\n"
            "P1b     ... beta strand DRMS\nP2b     ... maximal beta strand distance difference\n"
            "P3b     ... minimal non-neighbouring beta residue distance\n"
            "P1a     ... alpha helix DRMS\nP2a     ... maximal alpha helix distance difference\n"
            "SS      ... secondary structure code:\n"
            "            1 = strand; 2 = helix; -1 = terminus; -2 = kink\n\n");
  EXPECT_NE(text.find("   #  RES#  RES     P1b   P2b   P3b     P1a   P2a   SS\n" +
                      std::string(54, '-') + "\n"),
            std::string::npos);
  EXPECT_NE(text.find("   3    3  ALA     0.00  0.00  0.00    0.00  0.00    0\n"), std::string::npos)
      << text;
  // 8 CA atoms in a window of 7 leave a second window: residue 1 carries the
  // values of the window that starts at its CA.
  EXPECT_NE(text.find("   1    1  ALA     3.27  4.74  0.00    1.18  2.45    0\n"), std::string::npos);
}

TEST_F(SecondaryStructureTest, Curvature) {
  // Six residues: nothing to compute.
  EXPECT_EQ(defmcc(ca_chain(helix(6)).view()), std::vector<float>(6, 40.0f));
  // Seven on a straight line: only residue 4, whose lines are parallel.
  std::vector<std::array<float, 3>> line;
  for (int i = 0; i < 7; ++i) line.push_back({3.8f * i, 0.0f, 0.0f});
  std::vector<float> c = defmcc(ca_chain(line).view());
  EXPECT_NEAR(c[3], 0.0f, 1e-3f);
  c[3] = 40.0f;
  EXPECT_EQ(c, std::vector<float>(7, 40.0f));
  // Folding back at residue 4: the two lines run antiparallel.
  std::vector<std::array<float, 3>> hairpin;
  for (int i = 0; i < 4; ++i) hairpin.push_back({3.8f * i, 0.0f, 0.0f});
  for (int i = 2; i >= 0; --i) hairpin.push_back({3.8f * i, 0.0f, 0.0f});
  EXPECT_NEAR(defmcc(ca_chain(hairpin).view())[3], 180.0f, 1.0f);
  EXPECT_EQ(t.take_log(), "");

  const std::vector<float> v = defmcc2(ca_chain(line).view());
  EXPECT_EQ(v.size(), 7u);
  EXPECT_NEAR(v[3], 0.0f, 0.01f);
}

}  // namespace
