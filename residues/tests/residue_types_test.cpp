#include "residues/residue_types.h"

#include "residues/tests/lib_test_util.h"

namespace {

const char* kSmallLibrary =
    "# comment\n"
    "  1 | ALA                     | A | ALA  |\n"
    "  2 | GLY                     | G | GLY  |\n"
    "  3 | HIS HSD HSE             | H | HSD  |\n"
    "  4 | GAP                     | - | GAP  |\n"
    "  5 | PRO                     | P | PR   |\n"
    " # not a comment\n";

class ResidueTypes : public LibraryTest {
 protected:
  residues_common& res() { return t.run().residues; }
  void read(const std::string& text) { read_restyp_lib(res(), 11, write_file("restyp.lib", text)); }
};

TEST_F(ResidueTypes, ReadsTypesCommentsAndSpecialTypes) {
  read(kSmallLibrary);
  const std::string log = t.take_log();
  EXPECT_EQ(res().nrestyp, 6);
  EXPECT_EQ(count_msg(log, 273), 1);  // the line with a blank before "#"
  EXPECT_EQ(count_msg(log, 255), 4);  // HOH, CYS, BRK, BLK are missing
  EXPECT_EQ(res().igap, 4);
  EXPECT_EQ(res().gapcod, '-');
  EXPECT_EQ(res().ipro, 5);
  EXPECT_EQ(res().ibrk, 0);
  EXPECT_EQ(res().brkcod, '#');
  EXPECT_EQ(res().resstr[6], std::string(residues_common::NAMELEN, ' '));
}

// Tabs count as blanks; a line is read whole, however long, and its name
// field is kept to the 40 characters the table stores.
TEST_F(ResidueTypes, TabsAndLongLines) {
  read("  1\t|\tALA\tALX\t|\tA\t|\tALA\t|\n"
       "  2 | GAP " + std::string(100, 'X') + " | - | GAP  |\n"
       "  3 | SEP                     | s | SEP  | " + std::string(100, '=') + "\n");
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 273), 0) << log;
  EXPECT_EQ(res().nrestyp, 3);
  EXPECT_EQ(istr2int(res(), "ALX"), 1);
  EXPECT_EQ(int2crm(res(), 1), "ALA ");
  EXPECT_EQ(res().igap, 2);
  EXPECT_EQ(res().resstr[2], "GAP " + std::string(36, 'X'));
  EXPECT_EQ(int2chr(res(), 2), '-');
  EXPECT_EQ(int2chr(res(), 3), 's');
  EXPECT_EQ(int2crm(res(), 3), "SEP ");
}

// A library that cannot be opened (a typo in the name, with the run going
// on after the error) leaves the table that was read before.
TEST_F(ResidueTypes, MissingFileKeepsTheTable) {
  read(kSmallLibrary);
  t.take_log();
  read_restyp_lib(res(), 11, testing::TempDir() + "/no_such_restyp.lib");
  EXPECT_EQ(count_msg(t.take_log(), 225), 1);
  EXPECT_EQ(res().nrestyp, 6);
  EXPECT_EQ(res().igap, 4);
  EXPECT_EQ(int2str(res(), 3), "HIS");
}

TEST_F(ResidueTypes, Converters) {
  read(kSmallLibrary);
  const residues_common& r = res();
  EXPECT_EQ(int2str(r, 3), "HIS");
  EXPECT_EQ(int2crm(r, 3), "HSD ");
  EXPECT_EQ(int2chr(r, 3), 'H');
  for (int bad : {0, -1, 7}) {
    EXPECT_EQ(int2str(r, bad), "###");
    EXPECT_EQ(int2crm(r, bad), "####");
    EXPECT_EQ(int2chr(r, bad), '#');
  }
  EXPECT_EQ(istr2int(r, "HSE"), 3);  // any word of the name field
  EXPECT_EQ(istr2int(r, " HSD "), 3);
  EXPECT_EQ(istr2int(r, "HS"), 0);  // a word that merely begins with it
  EXPECT_EQ(istr2int(r, "   "), 0);
  EXPECT_EQ(icrm2int(r, "PR"), 5);  // padded with blanks
  EXPECT_EQ(icrm2int(r, "HIS"), 0);
  EXPECT_EQ(ichr2int(r, 'G'), 2);
  EXPECT_EQ(chr2crm(r, 'H'), "HSD ");
  EXPECT_EQ(crm2str(r, "HSD"), "HIS");
  EXPECT_EQ(str2chr(r, "XXX"), '#');
  // Without BRK the index of every failed lookup counts as no residue.
  EXPECT_TRUE(notiaa(r, 0));
  EXPECT_TRUE(notaa1(r, '-'));
  EXPECT_FALSE(notaa3(r, "ALA"));

  std::vector<std::string> names{"ALA", "HIS", "XYZ"};
  std::vector<std::string> out(3, std::string(2, ' '));
  str2crmn(r, names, 3, out);  // results take the width of the output
  EXPECT_EQ(out, (std::vector<std::string>{"AL", "HS", "##"}));
}

TEST_F(ResidueTypes, TooManyTypesAreReportedAndNotStored) {
  std::string text;
  for (int i = 1; i <= 152; ++i) text += " | T" + std::to_string(i) + " | x | T |\n";
  read(text);
  EXPECT_EQ(count_msg(t.take_log(), 223), 2);
  EXPECT_EQ(res().nrestyp, 150);
  EXPECT_EQ(int2str(res(), 150), "T15");
}

TEST_F(ResidueTypes, HeteroGroupsByPosition) {
  read_restyp_lib(res(), 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
  EXPECT_TRUE(is_hetatm(res(), "HOH"));   // type 25
  EXPECT_FALSE(is_hetatm(res(), "ASX"));  // type 26
  EXPECT_FALSE(is_hetatm(res(), "UNK"));  // type 24
  EXPECT_TRUE(is_hetatm4(res(), "HEME"));
  EXPECT_FALSE(is_hetatm(res(), "ALA"));
}

TEST_F(ResidueTypes, FixseqCleansOneSequence) {
  read_restyp_lib(res(), 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
  t.take_log();
  const residues_common& r = res();
  // Residues A B Z X / at line positions 1 2 4 5 6; position 3 is a gap and
  // position 7 a chain break no residue is placed on.
  std::string letters = "ABZX/";
  std::vector<int> types;
  for (char c : letters) types.push_back(ichr2int(r, c));
  std::vector<int> positions{1, 2, 4, 5, 6};
  std::string line = "AB-ZX//";
  fixseq(r, types, 5, positions, 7, line, letters);
  EXPECT_EQ(letters, "ANQGG");
  EXPECT_EQ(line, "AN-QGG-");
  EXPECT_EQ(types, (std::vector<int>{1, ichr2int(r, 'N'), ichr2int(r, 'Q'), r.igly, r.igly}));
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 4, 5, 6}));
  EXPECT_EQ(count_msg(t.take_log(), 282), 1);

  // A residue still placed on a chain break loses its position; the list is
  // indexed by residue, never by line position.
  std::vector<int> one{1};
  std::vector<int> pos{3};
  std::string l2 = "--/-";
  std::string let = "A";
  fixseq(r, one, 1, pos, 4, l2, let);
  EXPECT_EQ(pos[0], 0);
  EXPECT_EQ(l2, "----");
}

}  // namespace
