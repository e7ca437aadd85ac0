// ALIGN2D: the structural profile of the template block, the gap-penalty
// matrix made from it, the spreading of the profile over the merged
// alignment, and the template data the command reads.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <limits>
#include <vector>

#include "aligners/align2d.h"
#include "aligners/tests/aln_cases.h"
#include "features/derived_data.h"
#include "features/tests/feature_run.h"
#include "state/qfx_dat_common.h"

namespace {

TEST(Sstyp, KinksAndTerminiJoinTheClassBeforeThem) {
  // residue:         1  2   3  4   5  6   7  8
  const std::vector<int> cls{0, 2, -2, 2, -1, 0, -2, 1};
  struct Case {
    int r, t;
    bool counts;
  } cases[] = {
      {2, 2, true},   // its own class
      {3, 2, true},   // a kink after a helix residue
      {5, 2, true},   // a terminus after one
      {6, 2, false},  // no class, after a terminus
      {7, 1, true},   // a kink before a strand residue
      {7, 2, false},
      {1, 2, false},  // a residue before a helix is not in it
      {8, 2, false},
      {0, 2, false},  // outside the structure
      {9, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(sstyp(cls, c.r, c.t), c.counts) << c.r << " " << c.t;
}

// Two templates and a target; template 2 has no residue at position 4.
// Every template residue is one atom on the x axis at its x value.
class TemplateBlock : public AlignerTest {
 protected:
  void SetUp() override {
    AlignerTest::SetUp();
    int st = 0;
    alloc1log(t.run().qfx_dat.accepts, 1, 6, false, st);
    set_rows({"ACDEF", "ACD-F", "ACDEF"});
    structure(1, {0, 3.8f, 7.6f, 11.4f, 15.2f}, {2, 2, 2, 0, 0}, {150, 50, -10, 0, 100},
              {180, 90, 0, 200, -5});
    structure(2, {0, 3.8f, 7.6f, 20}, {2, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0});
  }
  void structure(int e, const std::vector<float>& xs, const std::vector<int>& ss,
                 const std::vector<float>& acc, const std::vector<float>& curv) {
    qfx_entry& s = dat().entry(e);
    const int n = int(xs.size());
    ASSERT_TRUE(size_structure(s, n, n));
    int st = 0;
    alloc1int(s.idsta1, 1, n, false, st);
    alloc1int(s.isstruc, 1, n, false, st);
    alloc1real(s.acc, 1, n, false, st);
    alloc1real(s.curvn, 1, n, false, st);
    for (int r = 1; r <= n; ++r) {
      s.xn(r) = xs[size_t(r - 1)];
      s.yn(r) = s.zn(r) = 0.0f;
      s.iatmr1n(r) = r;
      s.idsta1(r) = r;
      s.isstruc(r) = ss[size_t(r - 1)];
      s.acc(r) = acc[size_t(r - 1)];
      s.curvn(r) = curv[size_t(r - 1)];
    }
    dat().accepts(e) = true;
  }
  qfx_dat_common& dat() { return t.run().qfx_dat; }
  // Gp of the five template positions, columns 0..6.
  std::vector<float> weights(const GapWeights2d& w) {
    structural_profile(v, dat(), 2, 5);
    std::vector<float> gp(size_t(kLd) * 7, -7.0f);
    gap_weights(v, dat(), 2, 5, w, gp.data(), kLd);
    return gp;
  }
  static float at(const std::vector<float>& gp, int k, int i) { return gp[size_t(k) + size_t(i) * kLd]; }
  static constexpr int kLd = 8;
};

TEST_F(TemplateBlock, ProfileAveragesTheTemplatesWithResiduesAtEachPosition) {
  structural_profile(v, dat(), 2, 5);
  const float expected[5][4] = {
      {1.0f, 0.0f, 0.5f, 0.5f},    // accessibility 150 counts as exposed, curvature 180 as bent
      {0.5f, 0.0f, 0.75f, 0.75f},  // helix in one template of two
      {0.5f, 0.5f, 1.0f, 1.0f},    // helix and strand; accessibility -10 counts as buried
      {0.0f, 0.0f, 1.0f, 0.0f},    // template 1 alone; curvature 200 counts as 180
      {0.0f, 0.5f, 0.5f, 1.0f},
  };
  for (int p = 1; p <= 5; ++p)
    for (int c = 1; c <= 4; ++c) EXPECT_FLOAT_EQ(v.prof(p, c), expected[p - 1][c - 1]) << p << " " << c;

  // A template that is not accepted adds nothing.
  dat().accepts(2) = false;
  structural_profile(v, dat(), 2, 5);
  EXPECT_FLOAT_EQ(v.prof(2, 1), 1.0f);
  EXPECT_FLOAT_EQ(v.prof(1, 3), 0.0f);
}

TEST_F(TemplateBlock, GapWeightsFromWindowsDistancesAndTheBlockEnds) {
  const std::vector<float> gp = weights({1, 2, 3, 4, 5, 6, 1});
  // Window 1..5: no helix or strand at every position, mean buriedness 0.75,
  // straightness 0.65; CA distances 15.2 and 20.0, mean 17.6.
  EXPECT_NEAR(at(gp, 1, 5), 1.0f + 3 * 0.75f + 4 * 0.65f + 5 * (17.6f - 6), 1e-4);
  // Window 2..3: helix fraction 0.5 throughout; neighbours 3.8 A apart.
  EXPECT_FLOAT_EQ(at(gp, 2, 3), 1.0f + 0.5f + 3 * 0.875f + 4 * 0.875f);
  // A window of one position measured by one template.
  EXPECT_FLOAT_EQ(at(gp, 4, 4), 1.0f + 3 * 1.0f);
  // The ends of the block: buriedness and straightness of the first or last
  // position alone, whatever the length.
  EXPECT_EQ(at(gp, 0, 0), 0.0f);
  for (int j = 1; j <= 6; ++j) EXPECT_FLOAT_EQ(at(gp, 0, j), 1.0f + 3 * 0.5f + 4 * 0.5f) << j;
  for (int i = 1; i <= 6; ++i) EXPECT_FLOAT_EQ(at(gp, i, 6), 1.0f + 3 * 0.5f + 4 * 1.0f) << i;

  // The power of the distance term: 0 makes it 1 everywhere, a negative
  // power makes a pair closer than w6 infinitely costly, unless w5 is 0.
  EXPECT_FLOAT_EQ(at(weights({1, 2, 3, 4, 5, 6, 0}), 2, 3), at(gp, 2, 3) + 5);
  EXPECT_EQ(at(weights({1, 2, 3, 4, 5, 6, -1}), 2, 3), std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(at(weights({1, 2, 3, 4, 0, 6, -1}), 2, 3), at(gp, 2, 3));
  // Zero weights: 1.0 everywhere but the corner.
  const std::vector<float> flat = weights({0, 0, 0, 0, 0, 6, 1});
  for (int k = 0; k <= 6; ++k)
    for (int i = std::max(k, 1); i <= 6; ++i) EXPECT_EQ(at(flat, k, i), 1.0f) << k << " " << i;
}

TEST_F(TemplateBlock, NoAcceptedTemplateGivesTheUnmeasuredDistance) {
  dat().accepts(1) = dat().accepts(2) = false;
  const std::vector<float> gp = weights({1, 2, 3, 4, 5, 6, 1});
  for (int p = 1; p <= 5; ++p)
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(v.prof(p, c), 0.0f);
  EXPECT_FLOAT_EQ(at(gp, 1, 1), 1.0f + 5 * 9.0f);
  EXPECT_FLOAT_EQ(at(gp, 2, 5), 1.0f + 5 * 9.0f);
  EXPECT_EQ(at(gp, 0, 3), 1.0f);
  EXPECT_EQ(at(gp, 3, 6), 1.0f);
}

TEST_F(TemplateBlock, BurialIsTheMeanNeighbourCountZScoreOfTheTemplates) {
  // Atoms 3.8 A apart on a line: within 10 A of each other up to two
  // residues away. Template 1 (five residues) counts 2 3 4 3 2 neighbours;
  // template 2 (residues at 0, 3.8, 7.6 and 20 A, none at position 4)
  // counts 2 2 2 0.
  auto z = [](const std::vector<double>& counts, int r) {
    double mean = 0, var = 0;
    for (double c : counts) mean += c;
    mean /= double(counts.size());
    for (double c : counts) var += (c - mean) * (c - mean);
    return (counts[size_t(r - 1)] - mean) / std::sqrt(var / double(counts.size()));
  };
  const std::vector<double> t1 = {2, 3, 4, 3, 2}, t2 = {2, 2, 2, 0};
  const std::vector<float> b = position_burial(v, dat(), 2, 5);
  ASSERT_EQ(b.size(), 5u);
  EXPECT_NEAR(b[0], (z(t1, 1) + z(t2, 1)) / 2, 1e-5);
  EXPECT_NEAR(b[2], (z(t1, 3) + z(t2, 3)) / 2, 1e-5);
  EXPECT_NEAR(b[3], z(t1, 4), 1e-5);  // template 1 alone
  EXPECT_NEAR(b[4], (z(t1, 5) + z(t2, 4)) / 2, 1e-5);
  // A template that is not accepted adds nothing; with none, 0 everywhere.
  dat().accepts(2) = false;
  EXPECT_NEAR(position_burial(v, dat(), 2, 5)[0], z(t1, 1), 1e-5);
  dat().accepts(1) = false;
  for (float x : position_burial(v, dat(), 2, 5)) EXPECT_EQ(x, 0.0f);
}

TEST_F(TemplateBlock, Disperse2SpreadsTheRowsOverTheMergedPositions) {
  const int ld = 8;
  std::vector<float> a(size_t(ld) * 2, 0.0f);
  for (int r = 0; r < 3; ++r) a[size_t(r)] = float(r + 1), a[size_t(ld + r)] = float(10 * (r + 1));
  const std::vector<int> v{1, 0, 2, 3, 0};
  int rows = 3;
  disperse2(v, a.data(), 5, ld, 2, rows);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(std::vector<float>(a.begin(), a.begin() + 5), (std::vector<float>{1, -1, 2, 3, -1}));
  EXPECT_EQ(std::vector<float>(a.begin() + ld, a.begin() + ld + 5), (std::vector<float>{10, -1, 20, 30, -1}));
  EXPECT_EQ(t.log().find("_247"), std::string::npos);
  // A list that does not fit the rows is reported; nothing is written past
  // the storage.
  rows = 7;
  disperse2(std::vector<int>{0, 0, 0}, a.data(), 3, ld, 2, rows);
  EXPECT_EQ(rows, ld);
  EXPECT_NE(t.log().find("_247E> Internal inconsistency:       3       8"), std::string::npos) << t.log();
}

// ALIGN2D through the interpreter on a five-residue template.
class Align2dCommand : public FeatureRun {
 protected:
  static constexpr int kReadAlignment = 44, kAlign2d = 96;
  void SetUp() override {
    FeatureRun::SetUp();
    fixture("pep5.pdb");
    write("t.ali",
          ">P1;pep5\nstructureX:pep5:1:A:5:A::::\nMQIFV*\n"
          ">P1;seq\nsequence:seq::::::::\nMQ-FV*\n"
          ">P1;_fix_pos\nsequence:_fix_pos::::::::\n-----*\n");
    command(kReadAlignment, "READ_ALIGNMENT FILE = 't.ali', ALIGN_CODES = 'pep5' 'seq' '_fix_pos'");
    top().s(topvar::METRIC_FILE) = TESSARIN_SOURCE_DIR "/lib/as1.sim.mat";
    t.take_log();
  }
};

TEST_F(Align2dCommand, FitOffTakesTheSideChainPercentageWhateverWasCached) {
  // The accessibility of the template is first cached with another value
  // (the sums of all atoms): ALIGN2D computes its own again.
  std::array<int, 15> need{};
  need[needs::atom_files] = need[needs::accessibility] = 1;
  AccessibilitySettings acc;
  acc.value = 1;
  ASSERT_EQ(getdata(run(), need, acc, 1), 1);
  const float sum_of_atoms = run().qfx_dat.entry(1).acc(3);
  top().i(topvar::ACCESSIBILITY_TYPE) = 3;

  command(kAlign2d, "ALIGN2D FIT = OFF, ALIGN_BLOCK = 0");
  const std::string log = t.take_log();
  EXPECT_NE(log.find("align2d_276W>"), std::string::npos) << log;
  EXPECT_EQ(log.find("ALIGN2D):"), std::string::npos);  // no report with FIT off
  EXPECT_EQ(top().i(topvar::ALIGN_BLOCK), 1);
  EXPECT_EQ(top().i(topvar::ACCESSIBILITY_TYPE), 3);
  EXPECT_EQ(top().len(3, topvar::ALIGN_CODES), 2);  // the pseudo-entry is gone

  const qfx_entry& s = run().qfx_dat.entry(1);
  EXPECT_NE(s.acc(3), sum_of_atoms);
  const AlnView a = aln_view(run().align, top());
  for (int p = 1; p <= 5; ++p)
    EXPECT_NEAR(a.prof(p, 3), 1.0f - std::clamp(s.acc(p), 0.0f, 100.0f) / 100.0f, 1e-6) << p;
  // The letters follow the compacted blocks.
  EXPECT_EQ(run().align.naln, 5);
  EXPECT_EQ(a.caln(4, 2), 'V');
}

TEST_F(Align2dCommand, MaxGapLengthBelowOneIsRefused) {
  for (const char* value : {"0", "-3"}) {
    command(kAlign2d, std::string("ALIGN2D MAX_GAP_LENGTH = ") + value);
    const std::string log = t.take_log();
    EXPECT_NE(log.find("align2d_787E>"), std::string::npos) << log;
    EXPECT_EQ(run().align.naln, 5);  // the alignment as it was
  }
}

// ALIGN2D of a two-chain target to a two-chain template (the five residues
// cut into chains A and B after the second).
class Align2dTwoChains : public FeatureRun {
 protected:
  void SetUp() override {
    FeatureRun::SetUp();
    std::ifstream in(TESSARIN_SOURCE_DIR "/features/tests/data/pep5.pdb");
    std::string pdb, line;
    while (std::getline(in, line)) {
      if (line.size() > 25 && line.compare(0, 4, "ATOM") == 0 && line[25] > '2') line[21] = 'B';
      pdb += line + "\n";
    }
    write("two.pdb", pdb);
    write("t.ali",
          ">P1;two\nstructureX:two:1:A:5:B::::\nMQ/IFV*\n"
          ">P1;seq\nsequence:seq::::::::\nMQW/IFV*\n");
    command(44, "READ_ALIGNMENT FILE = 't.ali', ALIGN_CODES = 'two' 'seq'");
    top().s(topvar::METRIC_FILE) = TESSARIN_SOURCE_DIR "/lib/as1.sim.mat";
    t.take_log();
  }
  std::string row(int s) {
    const AlnView a = aln_view(run().align, top());
    std::string r;
    for (int p = 1; p <= run().align.naln; ++p) r += a.caln(p, s);
    return r;
  }
};

TEST_F(Align2dTwoChains, BothEntriesKeepTheirChainBreaksAndTheProfileFollows) {
  command(96, "ALIGN2D ALIGN_BLOCK = 1");
  const std::string log = t.take_log();
  EXPECT_EQ(row(1), "MQ-/IFV");
  EXPECT_EQ(row(2), "MQW/IFV");
  EXPECT_NE(log.find("  Length of alignment      :            7"), std::string::npos) << log;
  // The break column has a blank profile row; the template's residues keep theirs.
  const AlnView a = aln_view(run().align, top());
  const qfx_entry& s = run().qfx_dat.entry(1);
  for (int p = 1; p <= 7; ++p) {
    const int r = a.ialn(p, 1);
    if (p == 4) {
      EXPECT_EQ(a.prof(p, 3), -1.0f);
    } else if (r > 0) {
      EXPECT_NEAR(a.prof(p, 3), 1.0f - std::clamp(s.acc(r), 0.0f, 100.0f) / 100.0f, 1e-6) << p;
    }
  }
}

}  // namespace
