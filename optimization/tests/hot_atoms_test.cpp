// PICK_HOT_ATOMS on a three-residue model: only atoms of set 1 become hot,
// the neighbourhood comes from the old set, RESIDUE mode adds whole residues
// within the model, an empty set stays empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "optimization/optimize.h"
#include "restraints/tests/started_run.h"

namespace {

namespace fs = std::filesystem;

class HotAtoms : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path dir = fs::temp_directory_path() / ("tessarin_hot_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string rsr = (dir / "hot.rsr").string();
    // Atom 2 (CA 1) to atom 19 (CA 3): far from its mean, strongly violated;
    // atoms 9 and 10 (N, CA of residue 2): satisfied.
    std::ofstream(rsr) << "TESSARIN5 VERSION: TESSARIN FORMAT\n"
                       << "R    3   1   1   9   2   2   0     2    19      12.0000    0.1000\n"
                       << "R    3   1   1   9   2   2   0     9    10       1.4600    0.1000\n";
    s.top().i(topvar::STOP_ON_ERROR) = 99;
    s.exec("READ_MODEL FILE = '" TESSARIN_SOURCE_DIR "/tests/scripts/debug_function/small.pdb'");
    s.exec("READ_RESTRAINTS FILE = '" + rsr + "'");
    s.exec("SET DYNAMIC_SPHERE = OFF, HOT_NEIGHBOURHOOD = 2.0, SELECTION_MODE = 'ATOM'");
    s.take_log();
  }
  model_common& m() { return s.run().model; }
  StartedRun s;
};

}  // namespace

TEST_F(HotAtoms, HotAtomsAndTheirNeighbourhood) {
  s.exec("PICK_HOT_ATOMS");
  const std::string log = s.take_log();
  EXPECT_NE(log.find("Number of sufficiently violated selected atoms        :        2"), std::string::npos) << log;
  // The two hot atoms and the atoms of the old set within 2 A of them.
  int near = 0;
  for (int b = 1; b <= m().natm; ++b) {
    bool close = b == 2 || b == 19;
    for (int h : {2, 19}) {
      const float dx = m().x(b) - m().x(h), dy = m().y(b) - m().y(h), dz = m().z(b) - m().z(h);
      close = close || dx * dx + dy * dy + dz * dz < 4.0f;
    }
    near += close;
    EXPECT_EQ(m().picatm(b, 1) != 0, close) << b;
  }
  EXPECT_EQ(m().natsel[0], near);
  EXPECT_EQ(m().natselp, near);
}

TEST_F(HotAtoms, OnlyAtomsOfTheSetAndResidueWindows) {
  // Set 1: residue 1 only; atom 19 of the violated restraint is outside.
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_SEGMENT = '1:A' '1:A', ATOM_TYPES = 'ALL'");
  s.exec("PICK_HOT_ATOMS HOT_NEIGHBOURHOOD = 0.0");
  EXPECT_EQ(m().natsel[0], 1);
  EXPECT_EQ(m().indats(1, 1), 2);
  // RESIDUE mode, extension 1: residues 1 and 2 whole, residue 3 not.
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_SEGMENT = '1:A' '1:A', ATOM_TYPES = 'ALL'");
  s.exec("PICK_HOT_ATOMS SELECTION_MODE = 'residue', RESIDUE_EXTENSION = 1");
  EXPECT_TRUE(m().picres(1, 1));
  EXPECT_TRUE(m().picres(2, 1));
  EXPECT_FALSE(m().picres(3, 1));
  EXPECT_EQ(m().natsel[0], 17);
  // Nothing violated beyond the cutoff: the set ends empty and stays so.
  s.exec("SET VIOL_REPORT_CUT = 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 "
         "1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9 1E9");
  s.exec("PICK_HOT_ATOMS SELECTION_MODE = 'RESIDUE'");
  EXPECT_EQ(m().natsel[0], 0);
  s.exec("PICK_HOT_ATOMS");
  EXPECT_EQ(m().natsel[0], 0);
}

TEST_F(HotAtoms, ResidueWindowsAtTheIntegerLimits) {
  // The largest extension takes every residue of the model; the most
  // negative one gives empty windows, so only the atoms kept stay.
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_SEGMENT = '1:A' '1:A', ATOM_TYPES = 'ALL'");
  s.exec("PICK_HOT_ATOMS HOT_NEIGHBOURHOOD = 0.0, SELECTION_MODE = 'RESIDUE', RESIDUE_EXTENSION = 2147483647");
  EXPECT_EQ(m().natsel[0], m().natm);
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_SEGMENT = '1:A' '1:A', ATOM_TYPES = 'ALL'");
  s.exec("PICK_HOT_ATOMS RESIDUE_EXTENSION = -2147483648");
  EXPECT_EQ(m().natsel[0], 1);
  EXPECT_EQ(m().indats(1, 1), 2);
}
