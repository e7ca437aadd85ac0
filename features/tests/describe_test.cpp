// The disulfide search, and what DESCRIBE leaves behind besides its report.
#include "features/describe.h"

#include "features/tests/feature_run.h"
#include "state/qfx_dat_common.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

TEST(Fndss, BridgesBelowTheCutoff) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  // SG atoms 1-3 on the x axis: 1-2 2.4375 apart, 2-3 exactly 2.5 apart; 4
  // near 2 and 3 (within 2.5 of both); residue 5 has no SG.
  const std::vector<float> x{0.0f, 2.4375f, 4.9375f, 3.6875f, 0.0f}, y{0, 0, 0, 0.5f, 0}, z(5, 0.0f);
  const std::vector<int> sg{1, 2, 3, 4, 0};
  EXPECT_EQ(fndss(50, sg, 5, x, y, z, 2.5f), (Pairs{{1, 2}, {2, 4}, {3, 4}}));
  EXPECT_EQ(t.take_log(), "");
  // Fewer than two entries: nothing.
  EXPECT_EQ(fndss(50, std::vector<int>{1}, 5, x, y, z, 2.5f), Pairs{});
  // An SG index beyond the structure is reported and its pairs skipped.
  const std::vector<int> bad{1, 2, 9};
  EXPECT_EQ(fndss(50, bad, 5, x, y, z, 2.5f), (Pairs{{1, 2}}));
  EXPECT_EQ(count_message(t.take_log(), 299), 2);
  // More bridges than the capacity: reported, nothing stored beyond it.
  EXPECT_EQ(fndss(2, sg, 5, x, y, z, 2.5f), (Pairs{{1, 2}, {2, 4}}));
  const std::string log = t.take_log();
  EXPECT_NE(log.find("fndss___223E>"), std::string::npos) << log;
}

using Describe = FeatureRun;

TEST_F(Describe, DistanceAtomsAndEmptyAlignment) {
  fixture("pep5.pdb");
  // With no entries only the two closing lines are written.
  top().len(3, topvar::ALIGN_CODES) = 0;
  command(77, "DESCRIBE");
  EXPECT_EQ(t.take_log(), "\n\n");
  EXPECT_EQ(top().s(topvar::DISTANCE_ATOMS, 1), "CA");
  EXPECT_EQ(top().s(topvar::DISTANCE_ATOMS, 2), "SG");

  command(77, "DESCRIBE ALIGN_CODES = 'pep', ATOM_FILES = 'pep5.pdb'");
  const qfx_entry& s = run().qfx_dat.entry(1);
  ASSERT_TRUE(run().qfx_dat.accepts(1));
  EXPECT_EQ(s.idsta1(2), 10);  // CA of residue 2
  EXPECT_EQ(s.idsta2(2), 0);   // no SG
  EXPECT_NE(t.take_log().find("Characterization of structure:    1 pep5.pdb"), std::string::npos);
}

}  // namespace
