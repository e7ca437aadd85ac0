// Reduction of the library to a submodel, and the library writer.
#include <fstream>
#include <sstream>

#include "topology/submodels.h"
#include "topology/tests/force_field_test_util.h"
#include "topology/topology_write.h"

namespace {

constexpr int ALA = 1, CYS = 2, NTER = 28;

class Reduction : public ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    read("RESI ALA -0.2\n"
         "ATOM N NH1 0.5\n"
         "ATOM CA CT1 -0.5\n"
         "ATOM CB CT3 -0.2\n"
         "ATOM C C 0.0\n"
         "BOND N CA CA CB C +N CA C\n"
         "IC N CA CB C 1 2 3 4 5\n"
         "IC -C N CA C 6 7 8 9 10\n"
         "DELE ATOM HB1\n"
         "RESI CYS 0.0\n"
         "ATOM SG S 0.0\n"
         "ATOM HG1 HS 0.0\n"
         "PRES NTER 1.0\n"
         "ATOM N NH3 -0.3\n"
         "ATOM HT1 HC 0.33\n"
         "BOND HT1 N N CB N HG1\n",
         "RESI ALA\nATOM NH1 NH1\nATOM CT1 CT1\nATOM XXX ####\nATOM C C\n"
         "RESI CYS\nATOM S S\nATOM HS ####\n"
         "PRES NTER\nATOM NH3 NH3\nATOM HC ####\n");
    t.take_log();
  }
  void read(const std::string& topology, const std::string& submodels) {
    read_topology(11, write_file("top.lib", topology), false, top(), t.run().residues, t.run().radii);
    rdmodtop(11, write_file("models.lib", submodels), top(), t.run().residues);
  }
};

TEST_F(Reduction, AtomsChargesAndFeatures) {
  make_topology_model(2, top());
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 521), 1);
  EXPECT_EQ(count_msg(log, 520), 0);
  const int e = ALA - 1;
  ASSERT_EQ(top().ntatm[e], 3);  // CB omitted
  EXPECT_EQ(top().tatnam[e][2], "C");
  // Q = 0, A = 1, f = -0.2: 0.5 -> 0.4, -0.5 -> -0.6, 0.0 stays.
  EXPECT_FLOAT_EQ(top().tchg[e][0], 0.4f);
  EXPECT_FLOAT_EQ(top().tchg[e][1], -0.6f);
  EXPECT_FLOAT_EQ(top().tchg[e][2], 0.0f);
  EXPECT_EQ(top().ttyp[e][0], "NH1");  // the file's type
  // CA-CB goes; C +N stays, since the entry keeps an atom N.
  ASSERT_EQ(top().tbnd[e].size(), 3u);
  EXPECT_EQ(top().tbnd[e][1][1], "+N");
  // The IC line that names CB goes with its values.
  ASSERT_EQ(top().tic[e].size(), 1u);
  EXPECT_FLOAT_EQ(top().tic[e][0].ticval[0], 6.0f);
  EXPECT_EQ(top().tdlatm[e].size(), 1u);  // deletions of atoms stay
  // CYS keeps SG; its charges are all 0.0: nothing to rescale, no message.
  EXPECT_EQ(top().ntatm[CYS - 1], 1);
  // The patch loses HT1 and all its bonds: N CB would need a CB in entry 1,
  // which submodel 2 omits too.
  const int p = NTER - 1;
  EXPECT_EQ(top().ntatm[p], 1);
  EXPECT_FLOAT_EQ(top().tchg[p][0], 1.0f);  // -0.3 rescaled to the total
  EXPECT_TRUE(top().tbnd[p].empty());
}

TEST_F(Reduction, PatchFeaturesMayNameAtomsOfEntryOne) {
  make_topology_model(1, top());  // every atom: CB's word is XXX
  const int p = NTER - 1;
  // Nothing is removed, so every bond stays: HT1 N is the patch's own, N CB
  // names an atom of entry 1, N HG1 one of the residue the patch is put on.
  ASSERT_EQ(top().tbnd[p].size(), 3u);
  EXPECT_EQ(top().tbnd[p][1][1], "CB");
  EXPECT_EQ(top().ttyp[ALA - 1][2], "CT3");  // the file's type, not the word XXX
}

TEST_F(Reduction, OnlyFeaturesNamingARemovedAtomGo) {
  // Submodel 2 removes CB of ALA and HG1 of CYS. A name the entry never had
  // (a misspelt one) is no removed atom: its feature stays, for topology
  // generation to report as unresolved.
  read("RESI ALA 0.0\nATOM N NH1 0.0\nATOM CA CT1 0.0\nATOM CB CT3 0.0\nATOM C C 0.0\n"
       "BOND N CA CA CBX CA CB C +N C +CB C +NX C +HG1\n"
       "IC N CA C OX 1 2 3 4 5\n"
       "IC N CA *CB C 1 2 3 4 5\n"
       "RESI CYS 0.0\nATOM SG S 0.0\nATOM HG1 HS 0.0\n"
       "PRES NTER 1.0\nATOM N NH3 0.0\n"
       "BOND N HG1 N SG N 2HG1 N 2SG N HX\n",
       "RESI ALA\nATOM NH1 NH1\nATOM CT1 CT1\nATOM XXX ####\nATOM C C\n"
       "RESI CYS\nATOM S S\nATOM HS ####\n");
  make_topology_model(2, top());
  const auto bonds = [&](int entry) {
    std::string s;
    for (const auto& b : top().tbnd[entry - 1]) s += b[0].str() + "-" + b[1].str() + " ";
    return s;
  };
  EXPECT_EQ(bonds(ALA), "N-CA CA-CBX C-+N C-+NX ");
  ASSERT_EQ(top().tic[ALA - 1].size(), 1u);
  EXPECT_EQ(top().tic[ALA - 1][0].ticnam[3], "OX");
  // A patch's reference may name an atom of any residue it is put on.
  EXPECT_EQ(bonds(NTER), "N-SG N-2SG N-HX ");
}

TEST_F(Reduction, ASecondReductionWorksFromTheSubmodelWords) {
  // After a first reduction C is the third atom; the third word of ALA in
  // submodel 2 (that of CB) must not remove it.
  topol_common once = top();
  make_topology_model(2, once);
  make_topology_model(2, top());
  make_topology_model(2, top());
  EXPECT_EQ(top().ntatm[ALA - 1], once.ntatm[ALA - 1]);
  for (int j = 0; j < once.ntatm[ALA - 1]; ++j)
    EXPECT_EQ(top().tatnam[ALA - 1][j], once.tatnam[ALA - 1][j]);
  EXPECT_EQ(top().tatpos[ALA - 1][2], 4);  // C keeps its file position
}

TEST_F(Reduction, ASubmodelTheLibraryLacksChangesNothing) {
  const topol_common before = top();
  for (int s : {0, 3, 12}) {
    make_topology_model(s, top());
    EXPECT_EQ(count_msg(t.take_log(), 801), 1) << s;
    EXPECT_EQ(top().ntatm[ALA - 1], before.ntatm[ALA - 1]);
    EXPECT_EQ(top().tbnd[ALA - 1].size(), before.tbnd[ALA - 1].size());
  }
}

class Writer : public ForceFieldTest {
 protected:
  std::string read_and_write(const std::string& path) {
    read_topology(11, path, false, top(), t.run().residues, t.run().radii);
    return topology_text(top(), t.run().radii, "TESSARIN 6v1, 17 Jan 2002");
  }
};

std::string golden(const std::string& name) {
  std::ifstream in(std::string(TESSARIN_SOURCE_DIR "/topology/tests/golden/") + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(Writer, GoldenLayoutAndReadBack) {
  const std::string text = read_and_write(write_file(
      "small.lib",
      "MASS 1 CT1 12.011\nMASS 2 CT2 0.0\nAUTO ANGLES\n"
      "RESI ALA 0.0\n"
      "ATOM N NH1 -0.47\nATOM CA CT1 0.07\n"
      "BOND N CA CA C C O CA CB CB HB1 CB HB2 CB HB3\n"
      "DIHE A B C D A B C D A B C D E F G H\n"
      "IC -C CA *N +HN 1.3 120.0 180.0 117.0 0.997\n"
      "IC 1234567 N CA C 1 2 3 4 5\n"
      "DELE ATOM HX\n"
      "PRES NTER 1.0\n"
      "ATOM N NH3 -0.3\n"
      "DELE ATOM HN\n"
      "DELE BOND N HN\n"
      "DELE ANGL A B C\n"
      "BOND HT1 N\n"));
  EXPECT_EQ(text, golden("small_written.lib"));
  // Read back, the written file gives the same file again.
  std::ofstream(testing::TempDir() + "/written.lib") << text;
  EXPECT_EQ(read_and_write(testing::TempDir() + "/written.lib"), text);
  EXPECT_FALSE(warned(t.take_log()));
}

TEST_F(Writer, TheShippedLibraryIsInTheWriterLayout) {
  // Everything after the title lines is the writer's own text.
  const std::string text = read_and_write(shipped("topology.lib"));
  std::ifstream in(shipped("topology.lib"));
  std::string line, body;
  while (std::getline(in, line))
    if (line.empty() || line[0] != '*') body += line + "\n";
  EXPECT_EQ(text.substr(text.find("MASS")), body);
}

}  // namespace
