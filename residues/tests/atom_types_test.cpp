#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "residues/atom_names.h"
#include "residues/radii.h"
#include "residues/residue_types.h"
#include "residues/tests/model_fixture.h"
#include "state/test_run.h"
#include "state/topol_common.h"

namespace {

class AtomTypes : public testing::Test {
 protected:
  TestRun t;
  radii_common radii;
  special_common special;
  std::unique_ptr<topol_common> top = std::make_unique<topol_common>();
  residues_common res;
  int ala = 0;

  void SetUp() override {
    t.top().i(topvar::STOP_ON_ERROR) = 99;
    const std::vector<std::string> types{"C", "CT1", "NH1", "O", "UNDF", "CT2", "N"};
    for (std::size_t k = 0; k < types.size(); ++k) radii.typnam[k + 1] = types[k];
    radii.ntyp = static_cast<int>(types.size());
    special.iundf = 5;
    res.iblk = 23;
    ala = 1;
  }

  // Topology entry of residue type 1: N (NH1), CA (CT1), CB (CT3, not in
  // the radius table).
  void load_topology() {
    top->ntopf = 1;
    top->ntatm[0] = 3;
    top->tatnam[0][0] = "N";
    top->ttyp[0][0] = "NH1";
    top->tatnam[0][1] = "CA";
    top->ttyp[0][1] = "CT1";
    top->tatnam[0][2] = "CB";
    top->ttyp[0][2] = "CT3";
  }

  int type_of(std::string_view name, int restyp, int& warned) {
    return iup2crm(res, *top, radii, name, restyp, warned);
  }
};

}  // namespace

TEST_F(AtomTypes, TypeNamesAreFoundAsWholeWords) {
  EXPECT_EQ(iacrmtyp(radii, "CT1"), 2);
  EXPECT_EQ(iacrmtyp(radii, " NH1  "), 3);
  EXPECT_EQ(iacrmtyp(radii, "CT"), 0);
  EXPECT_EQ(iacrmtyp(radii, "    "), 0);
}

TEST_F(AtomTypes, FromTheTopologyEntry) {
  load_topology();
  int warned = 0;
  EXPECT_EQ(type_of(" CA ", ala, warned), 2);
  EXPECT_EQ(type_of("N", ala, warned), 3);
  // A type the radius table lacks gives 0 without a message.
  EXPECT_EQ(type_of("CB", ala, warned), 0);
  EXPECT_EQ(squeeze(t.take_log()).find("iup2crm"), std::string::npos);

  // Not in the entry: 279 (except for the terminal oxygens), then the
  // element; a name whose element type is missing adds 247.
  EXPECT_EQ(type_of("OG", ala, warned), 4);
  EXPECT_EQ(type_of("OXT", ala, warned), 4);
  EXPECT_EQ(type_of("SG", ala, warned), 0);
  std::string log = squeeze(t.take_log());
  EXPECT_NE(log.find("iup2crm_279W> Atom not in the topology entry"), std::string::npos) << log;
  EXPECT_NE(log.find(": 1 OG"), std::string::npos) << log;
  EXPECT_EQ(log.find("OXT"), std::string::npos) << log;
  EXPECT_NE(log.find("iup2crm_247E>"), std::string::npos) << log;

  // With the caller's flag at 1 the 279 warning is not repeated.
  warned = 1;
  EXPECT_EQ(type_of("OG", ala, warned), 4);
  EXPECT_EQ(t.take_log().find("279"), std::string::npos);

  // A block residue has no entry to read: typed by its element.
  warned = 0;
  EXPECT_EQ(type_of("CA", res.iblk, warned), 6);  // CT2
  EXPECT_EQ(warned, 1);
  EXPECT_NE(t.take_log().find("iup2crm_280W>"), std::string::npos);
}

TEST_F(AtomTypes, WithoutTopologyByElementWithOneWarningPerFlag) {
  int warned = 0;
  EXPECT_EQ(type_of("FE", ala, warned), 1);  // any other letter: "C"
  EXPECT_EQ(type_of("O1", ala, warned), 4);
  EXPECT_EQ(warned, 1);
  std::string log = t.take_log();
  EXPECT_EQ(log.find("280"), log.rfind("280")) << log;
  // Elements whose type the table lacks: 281 for every atom.
  EXPECT_EQ(type_of("HA", ala, warned), 0);
  EXPECT_EQ(type_of("SD", ala, warned), 0);
  log = squeeze(t.take_log());
  const std::size_t first = log.find("iup2crm_281E>");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("iup2crm_281E>", first + 1), std::string::npos) << log;
}

TEST_F(AtomTypes, ResidueTypeBelowOneIsReportedAndNoEntryIsRead) {
  load_topology();
  int warned = 0;
  EXPECT_EQ(type_of("N", 0, warned), 7);  // by element
  EXPECT_EQ(type_of("N", -4, warned), 7);
  const std::string log = squeeze(t.take_log());
  EXPECT_NE(log.find("iup2crm_237E> Atom typing needs a residue type index above 0; got: 0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("got: -4"), std::string::npos) << log;
}

TEST_F(AtomTypes, TypeNamesMassesAndDefinedAtoms) {
  const std::vector<int> types{2, 5, 0, 9};
  struct Case {
    int atom;
    const char* name;
    bool defined;
  };
  for (const Case& c : std::vector<Case>{{1, "CT1", true},
                                         {2, "UNDF", false},
                                         {3, "UNDF", true},  // index 0: no type name, not UNDF
                                         {4, "UNDF", true},  // beyond the table
                                         {0, "UNDF", false},
                                         {5, "UNDF", false}}) {
    EXPECT_EQ(atmchm(radii, c.atom, 4, types), c.name) << c.atom;
    EXPECT_EQ(atdefined(special, c.atom, types, 4), c.defined) << c.atom;
  }
  const std::vector<float> masses{12.011f, 1.008f};
  EXPECT_FLOAT_EQ(amass(masses, 1), 12.011f);
  EXPECT_FLOAT_EQ(amass(masses, 2), 1.008f);
  EXPECT_EQ(amass(masses, 0), 0.0f);
  EXPECT_EQ(amass(masses, 3), 0.0f);
}
