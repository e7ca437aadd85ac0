// ALIGN3D's ungapped starts, the scores of its residue pairs, the
// structural framework with its table, and the command's OVERHANG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "aligners/align3d.h"
#include "aligners/framework.h"
#include "aligners/pair_scores.h"
#include "aligners/tests/aln_cases.h"
#include "features/tests/feature_run.h"
#include "alignment/setmem.h"
#include "foundation/format.h"
#include "foundation/undefined.h"
#include "state/qfx_dat_common.h"

namespace {

class Framework : public AlignerTest {
 protected:
  void SetUp() override {
    AlignerTest::SetUp();
    int st = 0;
    mem_common& mem = t.run().mem;
    alloc3chr(mem.memrange, 1, 2, 1, 6, 1, 6, false, st);
    alloc3chr(mem.memalnchn, 1, 2, 1, 6, 1, 6, false, st);
    alloc2chr(mem.mematmfull, 1, 6, 1, 6, false, st);
    alloc2chr(mem.memopt, 1, 6, 1, 6, false, st);
    alloc1int(t.run().qfx_dat.natmn, 1, 6, false, st);
  }
  // Entry e as one atom per residue at (x, 0, 0); x of -1 means the residue
  // has no representative atom.
  void structure(int e, const std::vector<float>& xs) {
    qfx_entry& s = t.run().qfx_dat.entry(e);
    const int n = int(xs.size());
    ASSERT_TRUE(size_structure(s, n, n));
    int st = 0;
    alloc1int(s.idsta1, 1, n, false, st);
    for (int r = 1; r <= n; ++r) {
      s.xn(r) = xs[size_t(r - 1)];
      s.yn(r) = s.zn(r) = 0.0f;
      s.iatmr1n(r) = r;
      s.resnumn(r) = fmt_i(10 + r, 4) + " ";
      s.idsta1(r) = xs[size_t(r - 1)] < 0 ? 0 : r;
    }
  }
  // The head of the table of entries e1 and e2, to the first separator.
  static std::string table_head() {
    return "# Sequence alignment of the structurally conserved regions\n"
           "# [average distance and standard deviation are with respect\n"
           "#  to the framework (i.e., average structure)]\n"
           "#\n"
           "#  N av ds st dv   e1     e2    \n"
           "# " + std::string(31, '=') + "\n";
  }
  std::string wrvertaln_text(int n, int f) {
    t.take_log();
    wrvertaln(6, n, f, v, t.run().qfx_dat);
    return t.take_log();
  }
};

TEST(DistanceScoreColumn, DistanceOrSimilarityAndResiduesWithoutAtoms) {
  // Points at distances 0, 1, 2 and 5 from (1, 2, 3); the third residue has
  // no representative atom.
  const float x[] = {1, 2, 1, 1}, y[] = {2, 2, 4, 2}, z[] = {3, 3, 3, 8};
  const unsigned char has[] = {1, 1, 0, 1};
  const struct {
    bool similarity;
    std::vector<float> want;
  } cases[] = {{false, {0.0f, 1.0f, 0.0f, 5.0f}},
               {true, {0.0f, 20.0f - 20.0f / 6.0f, 0.0f, 20.0f - 20.0f / 126.0f}}};
  for (const auto& c : cases) {
    std::vector<float> col(4, -1.0f);
    distance_score_column(x, y, z, has, 4, 1, 2, 3, c.similarity, col.data());
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(col[size_t(i)], c.want[size_t(i)]) << c.similarity << i;
  }
}

TEST_F(Framework, CentredStartOfTenAndFifteenResidues) {
  set_rows({"AAAAAAAAAA", "AAAAAAAAAAAAAAA"});
  const int m = 15;
  ASSERT_TRUE(initaln(v, 10, 15, (m - 10) / 2 + 1, (m - 15) / 2 + 1));
  EXPECT_EQ(*v.naln, 15);
  EXPECT_EQ(v.ialn(2, 1), 0);
  EXPECT_EQ(v.ialn(3, 1), 1);
  EXPECT_EQ(v.ialn(12, 1), 10);
  EXPECT_EQ(v.ialn(13, 1), 0);
  EXPECT_EQ(v.ialn(15, 2), 15);
  EXPECT_FALSE(initaln(v, 50, 15, 20, 1));  // 69 positions: more than MAXRES
  EXPECT_NE(t.log().find("initaln_223E>"), std::string::npos);
}

TEST_F(Framework, AveragesPointsAndFillsThoseNoEntryReaches) {
  // Positions 2 and 3 have no atom in either entry; position 6 is not in
  // both entries and leaves the framework, starting a new region.
  set_rows({"ACDEFGH", "ACDEF-H"});
  structure(1, {0, -1, -1, 6, 8, 9, 10});
  structure(2, {2, -1, -1, 6, 10, 11});
  mkfrw(t.run().qfx_dat, t.run().mem, v, t.run().align, 3, 2, allhere);
  const qfx_entry& fw = t.run().qfx_dat.entry(3);
  ASSERT_EQ(v.nresn(3), 6);
  EXPECT_EQ(v.ialn(6, 3), 0);
  EXPECT_EQ(v.invaln(6, 3), 7);
  EXPECT_FLOAT_EQ(fw.xn(1), 1.0f);
  EXPECT_FLOAT_EQ(fw.xn(4), 6.0f);
  // Undefined points halve the way to the next defined one.
  EXPECT_FLOAT_EQ(fw.xn(2), 3.5f);
  EXPECT_FLOAT_EQ(fw.xn(3), 4.75f);
  EXPECT_FLOAT_EQ(fw.xn(6), 10.5f);
  const std::string log = t.log();
  EXPECT_NE(log.find("mkfrw___326W>"), std::string::npos) << log;
  // The framework never takes the place of an averaged entry.
  mkfrw(t.run().qfx_dat, t.run().mem, v, t.run().align, 2, 2, allhere);
  EXPECT_EQ(v.nresn(2), 6);
  EXPECT_EQ(t.run().qfx_dat.entry(2).nres, 6);

  EXPECT_EQ(wrvertaln_text(2, 3),
            table_head() +
            "   1 1.000 0.000 * A  11  A  11 \n"
            "   2 NO SEL ATMS * C  12  C  12 \n"
            "   3 NO SEL ATMS * D  13  D  13 \n"
            "   4 0.000 0.000 * E  14  E  14 \n"
            "   5 1.000 0.000 * F  15  F  15 \n"
            "# " + std::string(31, '=') + "\n"
            "   6 0.500 0.000 * H  17  H  16 \n");
}

// An atom with an undefined coordinate takes no part in a framework point
// nor in the distances of the table: a point that only such atoms reach is
// filled from its neighbours, and its line says that no atom was selected.
TEST_F(Framework, UndefinedAtomsTakeNoPartInTheAverages) {
  set_rows({"ACDE", "ACDE"});
  structure(1, {0, 4, 6, 8});
  structure(2, {2, 4, 6, 9});
  qfx_entry& s1 = t.run().qfx_dat.entry(1);
  qfx_entry& s2 = t.run().qfx_dat.entry(2);
  s2.xn(2) = UNDEFINED_R;
  s2.zn(3) = UNDEFINED_R;
  s1.xn(4) = s1.yn(4) = s1.zn(4) = UNDEFINED_R;
  s2.yn(4) = UNDEFINED_R;
  t.take_log();
  mkfrw(t.run().qfx_dat, t.run().mem, v, t.run().align, 3, 2, allhere);
  const qfx_entry& fw = t.run().qfx_dat.entry(3);
  ASSERT_EQ(v.nresn(3), 4);
  const float expected[4] = {1.0f, 4.0f, 6.0f, 6.0f};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_FLOAT_EQ(fw.xn(k), expected[k - 1]) << k;
    EXPECT_FLOAT_EQ(fw.yn(k), 0.0f) << k;
    EXPECT_FLOAT_EQ(fw.zn(k), 0.0f) << k;
  }
  EXPECT_EQ(count_message(t.log(), 326), 1) << t.log();
  EXPECT_EQ(wrvertaln_text(2, 3),
            table_head() +
            "   1 1.000 0.000 * A  11  A  11 \n"
            "   2 0.000 0.000 * C  12  C  12 \n"
            "   3 0.000 0.000 * D  13  D  13 \n"
            "   4 NO SEL ATMS * E  14  E  14 \n");
}

TEST_F(Framework, NoPointDefinedPutsTheFirstAtTheOrigin) {
  set_rows({"AC", "AC"});
  structure(1, {-1, -1});
  structure(2, {-1, -1});
  mkfrw(t.run().qfx_dat, t.run().mem, v, t.run().align, 3, 2, allhere);
  const qfx_entry& fw = t.run().qfx_dat.entry(3);
  EXPECT_EQ(fw.xn(1), 0.0f);
  EXPECT_EQ(fw.xn(2), 0.0f);
  EXPECT_NE(t.log().find("mkfrw___325W>"), std::string::npos);
}

class Align3dCommand : public FeatureRun {
 protected:
  // A CA trace of n alanines on a helix, its start shifted along the axis.
  void helix(const std::string& file, int n, double shift) {
    std::ofstream out(dir / file);
    for (int k = 0; k < n; ++k) {
      const double t = 100.0 * M_PI / 180.0 * k;
      char line[100];
      std::snprintf(line, sizeof line,
                    "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C", k + 1,
                    k + 1, 2.3 * std::cos(t), 2.3 * std::sin(t), 1.5 * k + shift);
      out << line << "\n";
    }
    out << "END\n";
  }
};

TEST_F(Align3dCommand, NegativeOverhangIsLeftAtZeroWithAndWithoutTheSearch) {
  helix("a.pdb", 20, 0.0);
  helix("b.pdb", 16, 3.0);
  for (const char* trials : {"OFF", "ON"}) {
    top().i(topvar::OVERHANG) = -3;
    command(75, std::string("ALIGN3D ALIGN_CODES = 'a' 'b', ATOM_FILES = 'a.pdb' 'b.pdb', "
                            "ATOM_FILES_DIRECTORY = './', INITIAL_TRIALS = ") + trials);
    EXPECT_EQ(top().i(topvar::OVERHANG), 0) << trials;
    EXPECT_NE(t.take_log().find("_321_>"), std::string::npos) << trials;
  }
}

}  // namespace
