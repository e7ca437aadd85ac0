// The parameter-library reader on small files that show each rule.
#include <cmath>
#include <string>
#include <vector>

#include "residues/atom_names.h"
#include "restraints/restraint_set.h"
#include "topology/tests/force_field_test_util.h"

namespace {

class ParameterRead : public ForceFieldTest {
 protected:
  param_common& par() { return t.run().param; }
  restr_common& rsr() { return t.run().restr; }
  int type(const char* name) { return iacrmtyp(t.run().radii, name); }
  std::string read(const std::string& text, bool append = false, const char* name = "par.lib") {
    read_parameter_file(t.run(), write_file(name, text), append);
    return t.take_log();
  }
  void expect_left_out(const struct BadRow& c, int msg, const std::string& head);
};

TEST_F(ParameterRead, SectionsRowsAndTheCountMessage) {
  const std::string log = read(
      "* title\n"
      "BONDS\n"
      "CT1 C 250.0 1.49 ! comment\n"
      "C CT1 300.0\n"
      "THETAS\n"
      "NH1 CT1 C 50.0 107.0 0.0 0.0\n"
      "PHI\n"
      "X CT1 NH1 X 0.0 1 0.0\n"
      "X CT1 NH1 X 0.2 3 180.0\n"
      "IMPHI\n"
      "O X X C 120.0 0 0.0\n"
      "NBFIX\n"
      "anything at all\n"
      "HBOND\n"
      "more\n"
      "END\n"
      "BOND\nCT2 CT2 1.0 1.0\n");
  EXPECT_EQ(par().nbndpf, 1);  // C CT1 300.0 has too few words: left out
  EXPECT_EQ(par().bndtyp[0][0], "CT1");
  EXPECT_EQ(par().bndtyp[0][1], "C");
  EXPECT_FLOAT_EQ(par().bndkb[0], 250.0f);
  EXPECT_FLOAT_EQ(par().bndb0[0], 1.49f);
  EXPECT_EQ(count_msg(log, 234), 1);
  EXPECT_EQ(par().nangpf, 1);
  EXPECT_FLOAT_EQ(par().angt0[0], 107.0f);
  ASSERT_EQ(par().ndihpf, 2);  // rows of the same types stay apart
  EXPECT_EQ(par().dihtyp[1][0], "X");
  EXPECT_EQ(par().dihmul[1], 3);
  EXPECT_FLOAT_EQ(par().dihdel[1], 180.0f);
  EXPECT_EQ(par().nimppf, 1);
  EXPECT_FLOAT_EQ(par().impkp[0], 120.0f);
  // The counts of bonds, angles, dihedrals, impropers, MRFP rows and class
  // restraints, each in eight columns after ten blanks (the placeholder
  // writes one blank of its own).
  EXPECT_NE(log.find(":" + std::string(11, ' ') + "       1       1       2       1       0       0\n"),
            std::string::npos);
}

TEST_F(ParameterRead, NonbondedValuesAndTheirOneFourColumns) {
  std::string log = read(
      "NONBONDED NBXMOD 5 ATOM CDIEL SHIFT VATOM VDISTANCE VSWITCH -\n"
      "CUTNB 14.0 CTOFNB 12.0 CTONNB 10.0 EPS 1.0 E14FAC 1.0 WMIN 1.5 -\n"
      "more options\n"
      "CT1 0.0 -0.02 2.275 0.0 -0.01 1.9\n"
      "CT2 0.0 -0.055 2.175 0.0 -0.01\n"
      "XX 0.0 -0.1 2.0\n"
      "CT3 0.0\n");
  const int ct1 = type("CT1") - 1, ct2 = type("CT2") - 1, ct3 = type("CT3") - 1;
  EXPECT_FLOAT_EQ(par().nbeps[ct1], -0.02f);
  EXPECT_FLOAT_EQ(par().nbrmin14[ct1], 1.9f);  // seven words: its own 1-4 values
  EXPECT_FLOAT_EQ(par().nbeps14[ct2], -0.055f);  // six words: copies
  EXPECT_FLOAT_EQ(par().nbrmin14[ct2], 2.175f);
  EXPECT_EQ(count_msg(log, 231), 1);
  EXPECT_NE(log.find("read_pa_231E> Line       6 of the file names an atom type that the radius "
                     "table lacks (RADII_LIB); add a row for it there (type, file): XX "),
            std::string::npos);
  EXPECT_NE(log.find("Line: XX 0.0 -0.1 2.0\n"), std::string::npos);
  EXPECT_EQ(count_msg(log, 234), 1);  // CT3 0.0: left out
  EXPECT_FLOAT_EQ(par().nbrmin[ct3], 0.0f);

  // A fresh read clears the values of every type, the 1-4 values too.
  log = read("NONB\nCT3 0.0 -0.08 2.06\n");
  EXPECT_FLOAT_EQ(par().nbeps[ct1], 0.0f);
  EXPECT_FLOAT_EQ(par().nbeps14[ct1], 0.0f);
  EXPECT_FLOAT_EQ(par().nbrmin14[ct1], 0.0f);
  EXPECT_FLOAT_EQ(par().nbrmin[ct3], 2.06f);
}

TEST_F(ParameterRead, OptionLinesAfterASectionLine) {
  // Three option lines ending in "-" are skipped; the fourth line is data.
  read("NONBONDED -\nA -\nB -\nC -\nCT1 0.0 -0.02 2.275\n");
  EXPECT_FLOAT_EQ(par().nbeps[type("CT1") - 1], -0.02f);
  read("NONBONDED -\nCT1 0.0 -0.03 2.275\nCT2 0.0 -0.05 2.175\n");
  EXPECT_FLOAT_EQ(par().nbeps[type("CT1") - 1], 0.0f);  // an option line
  EXPECT_FLOAT_EQ(par().nbeps[type("CT2") - 1], -0.05f);
}

TEST_F(ParameterRead, AppendingReads) {
  read("BOND\nCT1 C 250.0 1.49\nMRFP\nr 3 1 1 1 2 2 0 CT1 C 1.5 0.1\nr 3 1 1 1 2 2 0 C O 1.2 0.1\n");
  read("BOND\nC CT1 100.0 1.52\nMRFP\nr 3 1 1 1 2 2 0 CT1 C 1.5 0.1\nr 3 1 1 1 2 2 0 C O 1.2 0.1\n",
       true, "more.lib");
  ASSERT_EQ(par().nbndpf, 2);
  EXPECT_FLOAT_EQ(par().bndb0[0], 1.49f);  // the first file's row comes first
  EXPECT_EQ(par().nmrfp, 4);
  EXPECT_EQ(par().mrfpa[3], 7);
  EXPECT_EQ(par().mrfpb[3], 7);
  EXPECT_EQ(par().mrfpat[6], "C");
  EXPECT_FLOAT_EQ(par().mrfpprm[7], 0.1f);
  read("MRFP\nr 3 1 1 1 2 2 0 CT1 C 1.5 0.1\nr 3 1 1 1 2 2 0 C O 1.2 0.1\n");
  EXPECT_EQ(par().nmrfp, 2);
  EXPECT_EQ(par().nbndpf, 0);
}

TEST_F(ParameterRead, ClassRestraintsAndTheirIndexTables) {
  const atmcls_common& cls = t.run().atmcls;
  auto class_of = [&](const char* name) {
    for (int c = 1; c <= cls.ngrpatm; ++c)
      if (cls.grpatm(c) == name) return c;
    return 0;
  };
  const int ct1 = class_of("CT1"), c = class_of("C"), o = class_of("O");
  ASSERT_GT(ct1 * c * o, 0);
  const std::string log = read(
      "MODE\n"
      "pair 3 1 1 1 2 2 0 CT1 C 1.5 0.1\n"
      "one 3 1 1 1 1 2 0 O 1.2 0.1\n"
      "bad 3 1 1 1 1 2 0 NOCLASS 1.2 0.1\n"
      "again 3 1 1 1 2 2 0 C CT1 1.6 0.2\n");
  EXPECT_EQ(count_msg(log, 236), 1);
  const restr_common& r = rsr();
  ASSERT_EQ(r.nacsr, 4);
  EXPECT_EQ(r.nattcsr, 6);
  EXPECT_EQ(r.nprmacns, 8);
  EXPECT_EQ(r.itacsr(1, 2), 3);
  EXPECT_EQ(r.itacsr(5, 2), 1);
  EXPECT_EQ(r.iatt(2), 3);
  EXPECT_EQ(r.indatt(3), o);
  EXPECT_EQ(r.indatt(4), 0);  // the word that names no class
  EXPECT_EQ(r.ipacsr(4), 7);
  EXPECT_FLOAT_EQ(r.pacsr(7), 1.6f);
  // A later row for the same pair replaces the earlier one in the tables.
  EXPECT_EQ(r.iarsr2(ct1, c), 4);
  EXPECT_EQ(r.iarsr2(c, ct1), 4);
  EXPECT_EQ(r.iarsr(o), 2);
  EXPECT_GE(t.run().dynamic_allocation.maxacns, 4);
}

TEST_F(ParameterRead, SplineRowsAfterATes5Line) {
  // Form 10, modality 20: 26 parameters read, 46 after the completion.
  std::string row = "s 10 20 1 1 1 26 0 CT1";
  row += " 1.0 0.0 19.0 1.0 0.0 0.0";
  for (int k = 0; k < 20; ++k) row += " " + std::to_string(static_cast<double>(k * k));
  const std::string log = read("TES5\n" + row + "\n" + row + "\n");
  const restr_common& r = rsr();
  ASSERT_EQ(r.nacsr, 2);
  EXPECT_EQ(r.itacsr(6, 1), 46);
  EXPECT_EQ(r.itacsr(6, 2), 46);
  EXPECT_EQ(r.nprmacns, 92);
  EXPECT_EQ(r.ipacsr(2), 47);
  // The values of x^2 have second derivative 2 inside; the natural spline is
  // 0 at both ends. Slopes at the ends: near 0 and near 2 x 19.
  const float* p = &r.pacsr(1);
  EXPECT_FLOAT_EQ(p[26], 0.0f);
  EXPECT_NEAR(p[36], 2.0f, 0.01f);
  EXPECT_FLOAT_EQ(p[45], 0.0f);
  EXPECT_NEAR(p[4], 0.0f, 1.0f);
  EXPECT_NEAR(p[5], 38.0f, 1.0f);
  EXPECT_EQ(count_msg(log, 223), 0);
  // Without TES5 the same rows are stored as read.
  read("MODE\n" + row + "\n");
  EXPECT_EQ(r.itacsr(6, 1), 26);
  EXPECT_EQ(r.nprmacns, 26);
}

TEST_F(ParameterRead, DataBeforeTheFirstSectionStopsTheRead) {
  read("BOND\nCT1 C 250.0 1.49\n");
  const std::string log = read("CT1 C 250.0 1.49\nBOND\nCT2 C 250.0 1.49\n");
  EXPECT_EQ(count_msg(log, 233), 2);  // once in each pass
  EXPECT_EQ(count_msg(log, 235), 2);
  EXPECT_EQ(count_msg(log, 232), 0);
  EXPECT_EQ(par().nbndpf, 0);
}

TEST_F(ParameterRead, TablesNeverPassTheirCapacities) {
  std::string text = "BOND\n";
  for (int k = 0; k <= param_common::MBNDPF; ++k) text += "CT1 C 250.0 1.49\n";
  text += "IMPR\n";
  for (int k = 0; k <= param_common::MIMPPF; ++k) text += "O X X C 120.0 0 0.0\n";
  text += "MRFP\n";
  for (int row = 0; row < 3; ++row) {  // 3 x 400 type words: the third row does not fit
    text += "r 3 1 1 1 400 0 0";
    for (int k = 0; k < 400; ++k) text += " CT1";
    text += "\n";
  }
  const std::string log = read(text);
  EXPECT_EQ(par().nbndpf, param_common::MBNDPF);
  EXPECT_EQ(par().nimppf, param_common::MIMPPF);
  EXPECT_EQ(par().nmrfp, 2);
  EXPECT_EQ(par().nmrfpat, 800);
  EXPECT_NE(log.find("MBNDPF needed:     251"), std::string::npos);
  EXPECT_NE(log.find("MIMPPF needed:     201"), std::string::npos);
  EXPECT_NE(log.find("MATMMPF needed:    1200"), std::string::npos);
}

TEST_F(ParameterRead, WildcardRowsMatchAnyTypeInEitherOrder) {
  read("DIHEDRALS\nX CT1 NH1 X 0.2 3 0.0\nC CT1 NH1 C 0.8 1 180.0\n"
       "IMPROPER\nO X X C 120.0 0 0.0\n");
  const param_common& p = par();
  // Rows keep X as a type word like any other; the users' search lets a row
  // word X match any type when asked to, in order or in reverse order.
  auto exact = [](const Chars<4>& row, const std::string& key) { return row == key; };
  auto wild = [](const Chars<4>& row, const std::string& key) { return row == "X" || row == key; };
  auto dihedral = [&](const std::array<std::string, 4>& key, auto match) {
    return ifndprms(key, 4, [&](int r, int w) -> const Chars<4>& { return p.dihtyp[r - 1][w - 1]; },
                    1, p.ndihpf, match);
  };
  EXPECT_EQ(dihedral({"C", "CT1", "NH1", "C"}, exact), 2);
  EXPECT_EQ(dihedral({"C", "NH1", "CT1", "C"}, exact), 2);  // reverse order
  EXPECT_EQ(dihedral({"H", "NH1", "CT1", "CT2"}, exact), 0);
  EXPECT_EQ(dihedral({"H", "NH1", "CT1", "CT2"}, wild), 1);
  EXPECT_EQ(dihedral({"C", "CT1", "NH1", "C"}, wild), 1);  // the first row that matches
  const std::array<std::string, 4> improper{"C", "CT1", "NH1", "O"};
  EXPECT_EQ(ifndprms(improper, 4, [&](int r, int w) -> const Chars<4>& { return p.imptyp[r - 1][w - 1]; },
                     1, p.nimppf, wild),
            1);
}

TEST(ParameterSearch, ForwardBackwardAndEmpty) {
  const std::vector<std::vector<std::string>> table = {{"X", "Y", "Z"}, {"C", "B", "A"}, {"A", "B", "C"}};
  auto word = [&](int r, int w) -> const std::string& { return table[r - 1][w - 1]; };
  auto eq = [](const std::string& a, const std::string& b) { return a == b; };
  const std::vector<std::string> key = {"A", "B", "C"};
  EXPECT_EQ(ifndprms(key, 3, word, 1, 3, eq), 2);  // stored backwards
  EXPECT_EQ(ifndprms(key, 3, word, 3, 3, eq), 3);
  EXPECT_EQ(ifndprms(key, 3, word, 3, 2, eq), 0);  // last < first
  EXPECT_EQ(ifndprms(key, 0, word, 2, 3, eq), 2);  // no words: the first row
  const std::vector<std::string> none = {"Q", "B", "C"};
  EXPECT_EQ(ifndprms(none, 3, word, 1, 3, eq), 0);
}

TEST_F(ParameterRead, HeadersClaimingMoreWordsThanALineHoldsSizeNothingHuge) {
  const std::string log = read("MODE\nhuge 3 1 1 1 2000000000 2000000000 0 CT1 C 1.5 0.1\n"
                               "TES5\nhuge 10 2000000000 1 1 1 10 0 CT1 1 0 3 1 0 0 0 1 4 9\n"
                               "huge 10 4 1 1 1 2147483647 0 CT1 1 0 3 1 0 0 0 1 4 9\n");
  // A line holds at most 420 words: no array is sized for more.
  EXPECT_LE(t.run().dynamic_allocation.mattacns, 1000);
  EXPECT_LE(t.run().dynamic_allocation.mprmacns, 2000);
  // The first and the last row lack the values they claim: left out.
  EXPECT_EQ(count_msg(log, 234), 2);
  EXPECT_EQ(rsr().nacsr, 1);
  EXPECT_EQ(rsr().itacsr(2, 1), 2000000000);  // the header is kept as read
}

// A row in a section after a good bond row (line 3), as line 5; the bad row
// must be left out with one message `msg` that begins with `head` and names
// the file and the line.
struct BadRow {
  const char* section;
  const char* row;
};

void ParameterRead::expect_left_out(const BadRow& c, int msg, const std::string& head) {
  const std::string text = std::string("* title\nBOND\nCT2 C 250.0 1.49\n") + c.section + "\n" +
                           c.row + "\n";
  const std::string log = read(text);
  SCOPED_TRACE(std::string(c.section) + ": " + c.row + "\n" + log);
  EXPECT_EQ(count_msg(log, msg), 1);
  EXPECT_NE(log.find(head), std::string::npos);
  EXPECT_NE(log.find("_par.lib\n"), std::string::npos);
  EXPECT_NE(log.find("Line: " + std::string(c.row) + "\n"), std::string::npos);
  EXPECT_EQ(par().nbndpf, 1);  // only the good row
  EXPECT_EQ(par().nangpf + par().ndihpf + par().nimppf + par().nmrfp + rsr().nacsr, 0);
  EXPECT_FLOAT_EQ(par().nbeps[type("CT1") - 1], 0.0f);
}

// A word that is not a finite number where a number stands is an error that
// names the line (its number and the file); the row is not stored, so that
// no force constant reads as 0 and no bond type loses its restraints.
TEST_F(ParameterRead, WordsThatAreNoFiniteNumbersAreErrorsNamingTheLine) {
  const BadRow cases[] = {
      {"BOND", "CT1 C nan 1.49"},
      {"BOND", "CT1 C 250.0 inf"},
      {"BOND", "CT1 C 1e40 1.49"},
      {"ANGLE", "NH1 CT1 C 50.0 NaN"},
      {"DIHEDRAL", "X CT1 NH1 X 0.2 three 0.0"},
      {"IMPROPER", "O X X C -inf 0 0.0"},
      {"NONBONDED", "CT1 0.0 nan 2.275"},
      {"MRFP", "r 3 1 1 1 2 2 0 CT1 C nan 0.1"},
      {"MRFP", "r 3 x 1 1 2 2 0 CT1 C 1.5 0.1"},
      {"MODE", "pair 3 1 1 1 2 2 0 CT1 C 1.5 infinity"},
  };
  for (const BadRow& c : cases)
    expect_left_out(c, 920,
                    "read_pa_920E> Line       5 of the file holds a word that is not a finite "
                    "number where a number must stand; the line is left out: ");
}

// A row without a value its term needs is an error of the same kind: stored,
// the missing value would read as 0.0 (a bond of length 0).
TEST_F(ParameterRead, RowsWithTooFewWordsAreErrorsNamingTheLine) {
  const BadRow cases[] = {
      {"BOND", "OS P 230.000"},
      {"ANGLE", "NH1 CT1 C 50.0"},
      {"DIHEDRAL", "X CT1 NH1 X 0.2 3"},
      {"IMPROPER", "O X X C 120.0 0"},
      {"NONBONDED", "CT1 0.0 -0.02"},
      {"MRFP", "r 3 1 1 1 2 2 0 CT1 C 1.5"},  // two parameters claimed, one given
      {"MODE", "pair 3 1 1 1 2 2 0 CT1 C 1.5"},
      {"MODE", "one 3 1 1 1 1 0 0 CT1"},  // fewer than ten words
  };
  for (const BadRow& c : cases)
    expect_left_out(c, 234,
                    "read_pa_234E> Line       5 of the file has fewer words than its row needs; "
                    "the line is left out (row, file): ");
}

// A file without a row is no parameter library: an error naming the file.
TEST_F(ParameterRead, AFileWithoutRowsIsAnError) {
  for (const char* text : {"", "* title only\n! a comment\n\n", "BOND\nANGLE\nEND\n"}) {
    const std::string log = read(text);
    SCOPED_TRACE(std::string(text) + "\n" + log);
    EXPECT_EQ(count_msg(log, 922), 1);
    EXPECT_NE(log.find("read_pa_922E> The parameter file holds no parameter rows: "),
              std::string::npos);
  }
  EXPECT_EQ(count_msg(read("NONB\nCT3 0.0 -0.08 2.06\n"), 922), 0);
}

}  // namespace
