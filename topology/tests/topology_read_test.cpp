// The residue topology reader and the submodel reader on small files that
// show each rule.
#include "foundation/files.h"
#include "residues/atom_names.h"
#include "topology/submodels.h"
#include "topology/tests/force_field_test_util.h"

namespace {

constexpr int ALA = 1, CYS = 2, GLY = 6, DISU = 30;

class TopologyRead : public ForceFieldTest {
 protected:
  // Reads a topology file written from text; returns the log of the read.
  std::string read(const std::string& text, bool append = false, const char* name = "top.lib") {
    read_topology(11, write_file(name, text), append, top(), t.run().residues, t.run().radii);
    return t.take_log();
  }
};

TEST_F(TopologyRead, KeywordsByTheirFirstFourCharacters) {
  const std::string log = read(
      "* title line\n"
      "MASS 1 CT1 12.011 ! comment\n"
      "MASSES 2 XX 1.0\n"
      "RESIDUE ALA 0.00\n"
      "GROUP\n"
      "ATOMS N NH1 -0.47\n"
      "ATOM CA CT1 0.07\n"
      "DONOR HN N\n"
      "THETA N CA C\n"
      "PHI -C N CA C\n"
      "IMPH N -C CA HN\n"
      "BILD -C N CA C 1.3 120.0 -60.0 110.0 1.5\n"
      "resi GLY 0.00\n");
  EXPECT_EQ(count_msg(log, 231), 1);  // XX is no atom type
  EXPECT_EQ(count_msg(log, 238), 1);  // resi: keywords are case-sensitive
  EXPECT_NE(log.find("resi                GLY"), std::string::npos);
  const int e = ALA - 1;
  EXPECT_EQ(top().tdefd[e], 1);
  EXPECT_EQ(top().ntatm[e], 2);
  EXPECT_FLOAT_EQ(top().tchg[e][0], -0.47f);
  EXPECT_EQ(top().tang[e].size(), 1u);
  EXPECT_EQ(top().tdih[e].size(), 1u);
  EXPECT_EQ(top().timp[e].size(), 1u);
  ASSERT_EQ(top().tic[e].size(), 1u);
  EXPECT_FLOAT_EQ(top().tic[e][0].ticval[2], -60.0f);
  EXPECT_EQ(top().tdefd[GLY - 1], 0);
  EXPECT_FLOAT_EQ(top().tmass[iacrmtyp(t.run().radii, "CT1") - 1], 12.011f);
}

TEST_F(TopologyRead, FeatureLinesInWholeGroups) {
  const std::string log = read(
      "RESI ALA 0.0\n"
      "BOND N CA C\n"
      "BOND CA CB 1SG 2SG -C N +N #CA 12345678 *N\n"
      "ANGLE N CA C CA CB\n");
  const auto& bonds = top().tbnd[ALA - 1];
  // BOND N CA C: one bond, message 244 with the 4 words, C ignored.
  EXPECT_EQ(count_msg(log, 244), 2);
  EXPECT_NE(log.find("words:       4"), std::string::npos);
  ASSERT_EQ(bonds.size(), 6u);  // two lines, one list, file order
  EXPECT_EQ(bonds[0][0], "N");
  EXPECT_EQ(bonds[1][0], "CA");
  EXPECT_EQ(bonds[2][0], "1SG");  // references stay as written
  EXPECT_EQ(bonds[3][1], "N");
  EXPECT_EQ(bonds[4][1], "#CA");
  EXPECT_EQ(bonds[5][0].view(), "1234567");  // cut to seven characters
  EXPECT_EQ(bonds[5][1], "*N");
  EXPECT_EQ(top().tang[ALA - 1].size(), 1u);
}

TEST_F(TopologyRead, DefaultPatchesAndAutoFlags) {
  read("AUTO ANGLES DIHEDRALS\n"
       "RESI ALA 0.0\n"
       "DEFA FIRS NTER LAST CTER\n"
       "RESI CYS 0.0\n"
       "RESI GLY 0.0\n"
       "PATC FIRST NONE LAST NONE\n");
  EXPECT_EQ(top().autang, 1);
  EXPECT_EQ(top().autdih, 1);
  EXPECT_EQ(top().tdefpat[ALA - 1][0], "NONE");  // before the DEFA line
  EXPECT_EQ(top().tdefpat[CYS - 1][0], "NTER");
  EXPECT_EQ(top().tdefpat[CYS - 1][1], "CTER");
  EXPECT_EQ(top().tdefpat[GLY - 1][0], "NONE");
  EXPECT_EQ(top().tdefpat[GLY - 1][1], "NONE");

  struct Case {
    const char* line;
    int angles, dihedrals;
  };
  for (const Case& c : {Case{"AUTO ANGLES", 1, 0}, Case{"AUTO ANGL XYZ", 1, 0},
                        Case{"AUTO DIHE", 0, 1}, Case{"AUTO PHI THETA", 1, 1},
                        Case{"AUTO NOTHING", 0, 0}}) {
    read(std::string(c.line) + "\n");
    EXPECT_EQ(top().autang, c.angles) << c.line;
    EXPECT_EQ(top().autdih, c.dihedrals) << c.line;
  }
}

TEST_F(TopologyRead, RedefinitionAndAppendingReads) {
  std::string log = read(
      "RESI ALA 0.0\nATOM N NH1 -0.47\nATOM CA CT1 0.07\nBOND N CA\n"
      "RESI ALA 1.0\nATOM C C 0.51\n");
  EXPECT_EQ(count_msg(log, 241), 1);
  EXPECT_EQ(top().ntatm[ALA - 1], 1);  // only the second definition
  EXPECT_EQ(top().tatnam[ALA - 1][0], "C");
  EXPECT_TRUE(top().tbnd[ALA - 1].empty());
  EXPECT_FLOAT_EQ(top().trechg[ALA - 1], 1.0f);
  EXPECT_EQ(top().ntopf, 1);

  log = read("RESI GLY 0.0\nATOM CA CT2 -0.02\n", true, "more.lib");
  EXPECT_EQ(count_msg(log, 241), 0);
  EXPECT_EQ(top().ntopf, 2);
  EXPECT_EQ(top().ntatm[ALA - 1], 1);  // kept
  EXPECT_EQ(top().ntatm[GLY - 1], 1);
  log = read("RESI ALA 0.0\nATOM N NH1 -0.47\n", true, "again.lib");
  EXPECT_EQ(count_msg(log, 241), 1);
  EXPECT_EQ(top().tatnam[ALA - 1][0], "N");

  read("RESI CYS 0.0\n");  // a fresh read forgets the rest
  EXPECT_EQ(top().ntopf, 1);
  EXPECT_EQ(top().tdefd[ALA - 1], 0);
  EXPECT_EQ(top().ntatm[ALA - 1], 0);
}

TEST_F(TopologyRead, PatchEntriesAndDeletions) {
  const std::string log = read(
      "PRES DISU -0.36\n"
      "ATOM 1SG SM -0.08\n"
      "DELE ATOM 1HG1\n"
      "DELETE BOND 1SG 1HG1\n"
      "DELE ANGL 1CB 1SG 1HG1\n"
      "DELE DIHE 1CA 1CB 1SG 1HG1\n"
      "DELE IMPR A B C D\n"
      "DELE DONO 1HG1\n"
      "DELE IMPH A B C D\n"
      "DELE ATOM\n"
      "BOND 1SG 2SG\n"
      "END\n"
      "RESI ALA 0.0\n");
  const int e = DISU - 1;
  EXPECT_EQ(top().tpatch[e], 1);
  EXPECT_EQ(top().tresnam[e], "DISU");
  EXPECT_FLOAT_EQ(top().trechg[e], -0.36f);
  ASSERT_EQ(top().tdlatm[e].size(), 1u);
  EXPECT_EQ(top().tdlatm[e][0], "1HG1");
  EXPECT_EQ(top().tdlbnd[e].size(), 1u);
  EXPECT_EQ(top().tdlang[e].size(), 1u);
  EXPECT_EQ(top().tdldih[e].size(), 1u);
  EXPECT_EQ(top().tdlimp[e].size(), 1u);
  EXPECT_EQ(top().tbnd[e].size(), 1u);
  EXPECT_EQ(count_msg(log, 243), 1);  // IMPH is a keyword of its own only
  EXPECT_NE(log.find("DELE IMPH A B C D"), std::string::npos);
  EXPECT_EQ(count_msg(log, 244), 1);  // DELE ATOM without a name
  EXPECT_EQ(top().tdefd[ALA - 1], 0);  // after END nothing is read
}

TEST_F(TopologyRead, BadNamesAndLinesWithoutAnEntry) {
  const std::string log = read(
      "ATOM N NH1 -0.47\n"
      "BOND N CA\n"
      "RESI XYZ 0.0\n"
      "ATOM N NH1 -0.47\n"
      "RESI ALA 0.0\n"
      "ATOM CA CT1\n");
  EXPECT_EQ(count_msg(log, 240), 1);
  // One report for the lines before the first entry, one for those after
  // the entry that could not be made.
  EXPECT_EQ(count_msg(log, 800), 2);
  EXPECT_EQ(top().ntatm[ALA - 1], 1);
  EXPECT_FLOAT_EQ(top().tchg[ALA - 1][0], 0.0f);  // a missing charge reads as 0.0
}

TEST_F(TopologyRead, LimitsAreNeverPassed) {
  std::string text = "RESI ALA 0.0\n";
  for (int k = 1; k <= topol_common::MAPRES + 2; ++k) text += "ATOM A" + std::to_string(k) + " CT1 0.0\n";
  for (int k = 1; k <= 67; ++k) text += "BOND A1 A2 A1 A3 A1 A4\n";  // 201 bonds
  for (int k = 1; k <= topol_common::MCNSRES + 1; ++k) text += "IC A B C D 1 2 3 4 5\n";
  for (int k = 1; k <= topol_common::MAPRES + 1; ++k) text += "DELE ATOM X\n";
  text += "ATOM";
  for (int k = 0; k < 60; ++k) text += " W";
  text += "\n";
  const std::string log = read(text);
  const int e = ALA - 1;
  EXPECT_EQ(top().ntatm[e], topol_common::MAPRES);
  EXPECT_EQ(top().tbnd[e].size(), static_cast<std::size_t>(topol_common::MCNSRES));
  EXPECT_EQ(top().tic[e].size(), static_cast<std::size_t>(topol_common::MCNSRES));
  EXPECT_EQ(top().tdlatm[e].size(), static_cast<std::size_t>(topol_common::MAPRES));
  // Atoms 101 and 102, the bond line that passes 200, the 201st IC, the
  // 101st deleted atom, the line of more than 50 words and its atom.
  EXPECT_EQ(count_msg(log, 223), 7);
  EXPECT_NE(log.find("MCNSRES needed:     201"), std::string::npos);
}

class Submodels : public TopologyRead {
 protected:
  std::string read_submodels(const std::string& text) {
    rdmodtop(11, write_file("models.lib", text), top(), t.run().residues);
    return t.take_log();
  }
};

TEST_F(Submodels, WordsByFilePosition) {
  read("RESI ALA 0.0\nATOM N NH1 -0.47\nATOM CA CT1 0.07\nATOM CB CT3 -0.27\n"
       "RESI GLY 0.0\nATOM N NH1 -0.47\n");
  const std::string log = read_submodels(
      "# comment\n"
      " RESI GLY\n"
      "RESI ALA\n"
      "ATOM NH1 ####\n"
      "ATOM CT1 CT1 CT1\n"
      "ATOM\n"
      "RESI XYZ\n"
      "ATOM A\n"
      "PRES NTER\n");
  const auto& ala = top().tsubtyp[ALA - 1];
  EXPECT_EQ(top().nsubm, 3);
  EXPECT_EQ(ala[0][0], "NH1");
  EXPECT_EQ(ala[0][1], "####");
  EXPECT_EQ(ala[0][2], "NH1");  // not on the line: the atom's type
  EXPECT_EQ(ala[1][2], "CT1");
  EXPECT_EQ(ala[2][0], "CT3");  // an empty atom line changes nothing
  EXPECT_EQ(top().tsubtyp[GLY - 1][0][5], "NH1");  // entry not mentioned: all atoms
  EXPECT_EQ(count_msg(log, 260), 1);
  EXPECT_EQ(count_msg(log, 502), 1);
  EXPECT_EQ(count_msg(log, 503), 0);
}

// A library reduced to a submodel and read back has fewer atoms than the
// lines written for the full entry: the k-th line is not the k-th atom's, so
// the lines are refused and the entry keeps every atom.
TEST_F(Submodels, MoreAtomLinesThanAtomsAreNotUsed) {
  read("RESI ALA 0.0\nATOM N NH1 -0.47\nATOM CA CT1 0.07\nATOM CB CT3 -0.27\n"
       "RESI GLY 0.0\nATOM N NH1 -0.47\nATOM H H 0.31\n");
  const std::string log = read_submodels(
      "RESI ALA\nATOM NH1 ####\nATOM H ####\nATOM CT1 CT1\nATOM CT3 ####\n"
      "RESI GLY\nATOM NH1 ####\nATOM H H\n");
  EXPECT_EQ(count_msg(log, 961), 0);  // the library may be used as it is
  const auto& ala = top().tsubtyp[ALA - 1];
  EXPECT_EQ(ala[0][1], "NH1");
  EXPECT_EQ(ala[1][1], "CT1");
  EXPECT_EQ(ala[2][1], "CT3");
  EXPECT_EQ(top().tsubtyp[GLY - 1][0][1], "####");  // lines that fit are used
  EXPECT_EQ(top().nsubm, 2);
  // Reduced, the entry says why it keeps its atoms.
  make_topology_model(2, top());
  const std::string made = t.take_log();
  EXPECT_EQ(count_msg(made, 961), 1);
  EXPECT_NE(made.find("ALA"), std::string::npos) << made;
  EXPECT_EQ(top().ntatm[ALA - 1], 3);
  EXPECT_EQ(top().ntatm[GLY - 1], 1);
}

TEST_F(Submodels, TooFewAtomLinesAndAMissingLibrary) {
  read("RESI ALA 0.0\nATOM N NH1 -0.47\nATOM CA CT1 0.07\n");
  std::string log = read_submodels("RESI ALA\nATOM NH1\n");
  EXPECT_EQ(count_msg(log, 503), 1);
  EXPECT_EQ(top().nsubm, 1);

  const int before = t.top().i(topvar::ERROR_STATUS);
  rdmodtop(11, testing::TempDir() + "/no_such_models.lib", top(), t.run().residues);
  log = t.take_log();
  EXPECT_EQ(count_msg(log, 225), 1);  // reported, not counted as an error
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), before);
  EXPECT_EQ(top().nsubm, 0);
  EXPECT_FALSE(filexs(testing::TempDir() + "/no_such_models.lib"));  // not created
}

// An ATOM line naming an atom that its entry already has, and a word that is
// not a finite number where a number stands, are errors that name the line;
// the line is left out, and the entry keeps the atoms it had. An atom type
// that the radius table lacks is an error naming the line too.
TEST_F(TopologyRead, RepeatedAtomsAndBadNumbersAreErrorsNamingTheLine) {
  struct Case {
    const char* line;   // line 4, after RESI ALA and two atoms
    int message;
    int atoms;          // atoms of ALA after the read
  };
  const Case cases[] = {
      {"ATOM N NH1 -0.47", 921, 2},
      {"ATOM CA   CT1 0.07", 921, 2},
      {"ATOM CB CT3 nan", 920, 2},
      {"ATOM CB CT3 -0.27", 0, 3},
      {"IC N CA C O 1.3 120.0 inf 110.0 1.5", 920, 2},
      {"MASS 1 CT1 1e40", 920, 2},
      {"RESI GLY x", 920, 2},
      {"MASS 62 PX 30.974", 231, 2},  // a type the radius table lacks
      {"ATOM P PX 1.1", 231, 3},      // the atom is kept
  };
  for (const Case& c : cases) {
    const std::string log =
        read(std::string("RESI ALA 0.00\nATOM N NH1 -0.47\nATOM CA CT1 0.07\n") + c.line + "\n");
    SCOPED_TRACE(std::string(c.line) + "\n" + log);
    EXPECT_EQ(top().ntatm[ALA - 1], c.atoms);
    EXPECT_EQ(top().tatnam[ALA - 1][1], "CA");
    EXPECT_TRUE(top().tic[ALA - 1].empty());
    EXPECT_EQ(top().tdefd[GLY - 1], 0);
    if (c.message == 0) {
      EXPECT_FALSE(warned(log));
      continue;
    }
    EXPECT_EQ(count_msg(log, c.message), 1);
    EXPECT_NE(log.find("Line       4 of the file"), std::string::npos);
    EXPECT_NE(log.find("_top.lib\n"), std::string::npos);
    EXPECT_NE(log.find("Line: " + std::string(c.line) + "\n"), std::string::npos);
  }
  EXPECT_NE(read("RESI ALA 0.00\nATOM N NH1 -0.47\nATOM N NH1 -0.47\n")
                .find("read_to_921E> Line       3 of the file names an atom that its residue entry "
                      "already has; the line is left out (atom, file): N"),
            std::string::npos);
}

}  // namespace
