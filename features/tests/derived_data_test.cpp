// The cached derived data of the template structures and getdata.
#include "features/derived_data.h"

#include "features/tests/feature_run.h"
#include "state/qfx_dat_common.h"

namespace {

constexpr int kReadAlignment = 44;

class DerivedData : public FeatureRun {
 protected:
  void SetUp() override {
    FeatureRun::SetUp();
    fixture("pep5.pdb");
    fixture("pep5.pdb", "copy.pdb");
    write("t.ali",
          ">P1;seq\nsequence:seq::::::::\nMQIFV*\n"
          ">P1;pep5\nstructureX:pep5:1:A:5:A::::\nMQIFV*\n"
          ">P1;copy\nstructureX:copy:1:A:5:A::::\nMQIFV*\n");
    command(kReadAlignment, "READ_ALIGNMENT FILE = 't.ali', ALIGN_CODES = 'seq' 'pep5' 'copy'");
    t.take_log();
  }
  std::array<int, 15> all() {
    std::array<int, 15> need{};
    for (int k : {needs::atom_files, needs::accessibility, needs::neighbours, needs::dihedrals})
      need[static_cast<std::size_t>(k)] = 1;
    return need;
  }
};

TEST_F(DerivedData, GetdataFillsAndCountsTheAcceptedEntries) {
  AccessibilitySettings acc;
  acc.value = 1;
  EXPECT_EQ(getdata(run(), all(), acc), 2);
  const std::string log = t.take_log();
  EXPECT_EQ(count_message(log, 643), 2);
  EXPECT_NE(log.find("getdata_288E> Structure of the entry not accepted (entry index or code):         seq"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("getdata_289_> Alignment entries, accepted structures:       3       2"),
            std::string::npos);
  EXPECT_EQ(run().qfx_qfx.nprot, 2);
  EXPECT_EQ(run().qfx_dat.naccepts, 2);

  const qfx_entry& s = run().qfx_dat.entry(2);
  EXPECT_GT(s.acc(1), 0.0f);
  EXPECT_EQ(s.neigh(1), 2);  // residues 2 and 3
  EXPECT_EQ(s.ineigh(2, 1), 3);
  EXPECT_NEAR(s.dih(2, 2), -91.0f, 0.05f);
  EXPECT_EQ(s.dih(1, 2), -999.0f);

  // A second call on the same alignment computes nothing again (the moved
  // atom would change the values) but reports and counts again.
  run().qfx_dat.entry(2).xn(1) += 50.0f;
  const float before = s.acc(1);
  EXPECT_EQ(getdata(run(), all(), acc), 2);
  EXPECT_EQ(s.acc(1), before);
  EXPECT_EQ(run().qfx_qfx.nprot, 4);
  // Other settings of the accessibility make it again.
  acc.probe = 1.0f;
  getdata(run(), all(), acc);
  EXPECT_NE(s.acc(1), before);
}

TEST_F(DerivedData, SecondaryStructureAndCurvature) {
  std::array<int, 15> need{};
  need[needs::atom_files] = 1;
  getdata(run(), need, {});
  const DerivedRecords r = derived_records(run());
  mkass(r, 3, run().sstruc);
  mkamcc(r, 3);
  const qfx_entry& s = run().qfx_dat.entry(3);
  ASSERT_TRUE(s.isstruc.allocated());
  ASSERT_TRUE(s.curvn.allocated());
  EXPECT_EQ(s.curvn(1), 40.0f);  // five residues: no curvature
  EXPECT_FALSE(run().qfx_dat.entry(1).isstruc.allocated());  // the sequence entry
  // Without switch 1 getdata takes the accepted entries as they stand.
  run().qfx_dat.accepts(3) = false;
  EXPECT_EQ(getdata(run(), std::array<int, 15>{}, {}), 1);
}

}  // namespace
