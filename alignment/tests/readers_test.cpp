#include <filesystem>
#include <sstream>

#include "alignment/aln_read.h"
#include "alignment/aln_write.h"
#include "alignment/pap_read.h"
#include "alignment/pir_read.h"
#include "alignment/tests/aln_fixture.h"

namespace {

const char* kPir =
    "C; comment one\n"
    "R; second comment\n"
    "text between entries is ignored\n"
    ">P1;1abc\n"
    "structureX:1abc:1:A:8:A:first protein:human: 2.0:0.19\n"
    "AC-DE/FG\n"
    "H*\n"
    ">P1;target\n"
    "sequence:target:::::::abc\n"
    "--AC D\n"
    "E *\n"
    ">P1;3xyz\n"
    "sequence:3xyz::::::::x:\n"
    "ACDEFGH*\n";

class Readers : public AlnTest {
 protected:
  ReadAlnOptions opt;
  void SetUp() override {
    AlnTest::SetUp();
    alloc(60, 8);
    opt.format = "pir";
  }
  void read(const std::string& text, std::vector<std::string> list) {
    opt.file = temp("in.ali");
    std::ofstream(opt.file) << text;
    codes(list);
    read_alignment(v, rc, opt);
  }
  int nseq() { return *v.nseq; }
};

TEST_F(Readers, PirEntriesGoToTheSlotsOfTheirCodes) {
  read(kPir, {"1abc", "target"});
  ASSERT_EQ(nseq(), 2);
  EXPECT_EQ(*v.naln, 9);
  EXPECT_EQ(row(1), "AC-DE/FGH");
  EXPECT_EQ(row(2), "--ACDE---");
  EXPECT_EQ(v.prottyp(1), "structureX");
  EXPECT_EQ(v.atom_file(1), "1abc");
  EXPECT_EQ(v.range(1, 1).view(), "1    ");
  EXPECT_EQ(v.alnchn(2, 1), 'A');
  EXPECT_EQ(v.name(1), "first protein");
  EXPECT_FLOAT_EQ(v.resol(1), 2.0f);
  EXPECT_FLOAT_EQ(v.rfactr(1), 0.19f);
  EXPECT_FLOAT_EQ(v.resol(2), -1.0f);  // unreadable
  EXPECT_FLOAT_EQ(v.rfactr(2), -1.0f);  // missing
  // Blanks inside a sequence lay it out: --AC D E gives 4 residues.
  EXPECT_EQ(v.nresn(2), 4);
  EXPECT_EQ(v.ialn(5, 2), 3);
  EXPECT_EQ(v.ialn(7, 2), 0);
  EXPECT_EQ(v.nsegmn(1), 2);
  EXPECT_EQ(*v.ncomment, 2);
  EXPECT_EQ(v.comment(2), "R; second comment");
  const std::string log = t.log();
  // 9 fields: the message names the entry and the file.
  EXPECT_NE(log.find("rdpir___376W>"), std::string::npos) << log;
  EXPECT_NE(log.find("Entry, file: target " + opt.file + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("read_al_374_>"), std::string::npos) << log;  // the chain break
  EXPECT_EQ(log.find("read_al_375W>"), std::string::npos) << log;  // no blank is a residue
}

// Whether the finishing steps run depends on this read only: an error
// recorded earlier in the run (which went on after it) does not stop them,
// an error of this read does.
TEST_F(Readers, OnlyErrorsOfThisReadStopItsFinishingSteps) {
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  t.top().i(topvar::ERROR_STATUS) = 1;
  read(kPir, {"1abc", "target"});
  EXPECT_EQ(v.nresn(2), 4);
  EXPECT_EQ(v.nsegmn(1), 2);
  // An entry whose sequence comes from an atom file that is not there.
  v.nresn(1) = 0;
  read(">P1;x\nstructureX:missing.pdb:1:A:8:A::::\n*\n", {"x"});
  const std::string log = t.take_log();
  EXPECT_NE(log.find("pdbnam__217E>"), std::string::npos);
  EXPECT_EQ(log.find("file-not-found"), std::string::npos) << log;  // nothing else is opened
  EXPECT_EQ(v.nresn(1), 0);  // not derived: the read reported an error
  // The read ends at such an entry, and keeps none of the entries before
  // it: their residues are not derived, and their counts would be another
  // alignment's.
  read(">P1;a\nsequence:a::::::::\nAC*\n>P1;b\nsequence:b::::::::\nDE*\n"
       ">P1;x\nstructureX:missing.pdb:1:A:8:A::::\n*\n>P1;c\nsequence:c::::::::\nFG*\n",
       {"all"});
  EXPECT_EQ(nseq(), 0);
  EXPECT_EQ(*v.ncodes, 0);
  EXPECT_EQ(*v.naln, 0);
}

// The residues of an atom file as the model reader reads them: a residue
// whose atoms are all in alternate location B is read, one atom of two
// locations counts once, and a change of chain starts a residue.
TEST_F(Readers, SequenceOfAnAtomFile) {
  const std::string f = temp("alt.pdb");
  std::ofstream(f) << "ATOM      1  N  BSER A   1       1.000   1.000   1.000  1.00 10.00\n"
                      "ATOM      2  CA BSER A   1       2.000   1.000   1.000  1.00 10.00\n"
                      "ATOM      3  CA AGLY A   2       2.000   1.000   1.000  1.00 10.00\n"
                      "ATOM      4  CA BGLY A   2       2.000   1.000   1.000  1.00 10.00\n"
                      "ATOM      5  CA BALA A   2       2.000   1.000   1.000  1.00 10.00\n"
                      "HETATM    6 ZN    ZN A 201       3.000   1.000   1.000  1.00 10.00\n"
                      "HETATM    7 ZN    ZN B 201       4.000   1.000   1.000  1.00 10.00\n";
  PdbSeq seq;
  const std::string range[2] = {"@", "X"};
  const char chains[2] = {'@', '@'};
  EXPECT_EQ(rdseqpdb(rc, 13, f, 10, seq, range, chains, false, true, false, false), SEQPDB_OK);
  ASSERT_EQ(seq.n, 4);
  EXPECT_EQ(std::string(seq.code.begin(), seq.code.begin() + 2), "SG");
  EXPECT_EQ(seq.chain[2], 'A');
  EXPECT_EQ(seq.chain[3], 'B');

  // The first model only, also without ENDMDL records; a mercury ion (named
  // HG, element HG) is no hydrogen.
  std::ofstream(f) << "MODEL        1\n"
                      "ATOM      1  CA  SER A   1       1.000   1.000   1.000  1.00 10.00           C\n"
                      "HETATM    2 HG    HG A 201       3.000   1.000   1.000  1.00 10.00          HG\n"
                      "MODEL        2\n"
                      "ATOM      1  CA  SER A   1       1.000   1.000   1.000  1.00 10.00           C\n";
  EXPECT_EQ(rdseqpdb(rc, 13, f, 10, seq, range, chains, false, true, false, false), SEQPDB_OK);
  EXPECT_EQ(seq.n, 2);
}

// Standard amino acids given as HETATM are residues of the sequence while
// their chain goes on, and CHARMM's water TIP3 (columns 18-21) is water,
// without HETATM_IO and WATER_IO. After its chain's TER such an amino acid
// is a free one, a residue only where hetero groups are read.
TEST_F(Readers, SequenceOfHeteroAminoAcidsAndFourLetterWater) {
  const std::string het = "HETATM    1  CA  SER A   1       1.000   1.000   1.000  1.00 10.00\n"
                          "HETATM    2  CA  GLY A   2       2.000   1.000   1.000  1.00 10.00\n";
  const std::string tip3 = "ATOM      3  OH2 TIP3A   3       3.000   1.000   1.000  1.00 10.00\n";
  const std::string free_tyr =
      "TER\nHETATM    3  CA  TYR A 201       3.000   1.000   1.000  1.00 10.00\n";
  const struct {
    std::string text;
    bool water, hetatm;
    const char* codes;
  } cases[] = {
      {het + tip3, false, false, "SG"},
      {het + tip3, true, false, "SGw"},
      {het + free_tyr, false, false, "SG"},
      {het + free_tyr, false, true, "SGY"},
  };
  const std::string range[2] = {"@", "X"};
  const char chains[2] = {'@', '@'};
  for (const auto& c : cases) {
    const std::string f = temp("het.pdb");
    std::ofstream(f) << c.text;
    PdbSeq seq;
    EXPECT_EQ(rdseqpdb(rc, 13, f, 10, seq, range, chains, c.water, c.hetatm, false, false), SEQPDB_OK);
    EXPECT_EQ(std::string(seq.code.begin(), seq.code.begin() + seq.n), c.codes) << c.text;
  }
}

// Where the two chains of 1HHO's alpha-carbon trace meet (the last three
// residues of chain A, the first three of chain B): a range over both chains
// reads from its first residue through the first chain into the second, up
// to its end residue, or to the end of its end chain when that residue is
// not there. A range whose end chain the read never comes to reads nothing.
TEST_F(Readers, RangesOverTwoChains) {
  const std::string f = write_temp("hho_ab.pdb",
      "ATOM   1038  CA  LYS A 139      46.581  31.084   2.322  1.00 86.18           C\n"
      "ATOM   1047  CA  TYR A 140      44.107  28.758   0.548  1.00100.00           C\n"
      "ATOM   1059  CA  ARG A 141      43.682  31.705  -1.895  1.00 51.34           C\n"
      "TER\n"
      "ATOM   1072  CA  VAL B   1      13.549  16.878  11.150  1.00 25.93           C\n"
      "ATOM   1079  CA  HIS B   2      13.830  14.584  14.085  1.00 63.28           C\n"
      "ATOM   1089  CA  LEU B   3      13.580  17.012  16.871  1.00 25.30           C\n"
      "TER\n");
  const struct {
    const char* range[2];
    char chains[2];
    const char* codes;
  } cases[] = {
      {{"140", "2"}, {'A', 'B'}, "YRVH"},
      {{"@", "X"}, {'A', 'B'}, "KYRVHL"},
      {{"140", "9"}, {'A', 'B'}, "YRVHL"},    // no residue 9 in chain B
      {{"", "2"}, {' ', 'B'}, "KYRVH"},       // from the first residue of any chain
      {{"140", "X"}, {'A', 'A'}, "YR"},       // one chain, as always
      {{"140", "9"}, {'A', 'A'}, "YR"},
      {{"140", "2"}, {'@', '@'}, "YRVH"},     // any chain: the first residue 2 after 140
      {{"140", "2"}, {'A', 'C'}, ""},         // the end chain is not in the file
      {{"2", "140"}, {'B', 'A'}, ""},         // the end chain comes before the first
  };
  for (const auto& c : cases) {
    const std::string range[2] = {c.range[0], c.range[1]};
    PdbSeq seq;
    EXPECT_EQ(rdseqpdb(rc, 13, f, 10, seq, range, c.chains, false, false, false, false), SEQPDB_OK);
    EXPECT_EQ(std::string(seq.code.begin(), seq.code.begin() + seq.n), c.codes)
        << c.range[0] << ':' << c.chains[0] << ':' << c.range[1] << ':' << c.chains[1];
  }
  // An entry whose sequence is "*" takes those residues from the file, with
  // a chain break where the chain changes; a one-chain entry has none.
  opt.atom_files_directory = testing::TempDir();
  const struct {
    const char* header;
    const char* row;
    int segments;
  } entries[] = {
      {"structureX:hho_ab.pdb:140:A:2:B::::", "YR/VH", 2},
      {"structureX:hho_ab.pdb:139:A:X:A::::", "KYR", 1},
  };
  for (const auto& e : entries) {
    const std::string text = std::string(">P1;hho\n") + e.header + "\n*\n";
    // The counting pass leaves room for every residue of the file and the
    // break between its two chains.
    opt.countonly = true;
    read(text, {"hho"});
    EXPECT_EQ(*v.naln, 7) << e.header;
    opt.countonly = false;
    read(text, {"hho"});
    EXPECT_EQ(row(1), e.row);
    EXPECT_EQ(v.nsegmn(1), e.segments);
  }
  read(">P1;hho\nstructureX:hho_ab.pdb:140:A:2:B::::\n*\n", {"hho"});
  EXPECT_EQ(v.ialn(3, 1), 0);
  EXPECT_EQ(v.ialn(5, 1), 4);
  EXPECT_EQ(v.nresn(1), 4);
  EXPECT_EQ(v.iress2n(1, 1), 2);
  EXPECT_EQ(t.log().find("E>"), std::string::npos) << t.log();
}

// The template of the two-chain haemoglobin example, its sequence given as
// "*", reads as the explicit sequence of the example: the beta chain faces
// the target's beta chain, residue for residue.
TEST_F(Readers, StarTemplateOverTwoChainsReadsAsItsExplicitSequence) {
  alloc(300, 4);
  const std::string examples = TESSARIN_SOURCE_DIR "/examples";
  const std::string text = slurp(examples + "/haemoglobin.ali");
  opt.atom_files_directory = examples;
  read(text, {"1HHO_AB", "2HHB"});
  ASSERT_EQ(*v.naln, 288);
  const std::string explicit_row = row(1);
  // The template's sequence lines, from the line after its header to the
  // next entry, become "*".
  const size_t header = text.find("structureX:1HHO_AB");
  const size_t from = text.find('\n', header) + 1, to = text.find(">P1;2HHB");
  const std::string star = text.substr(0, from) + "*\n" + text.substr(to);
  opt.countonly = true;
  read(star, {"1HHO_AB", "2HHB"});
  EXPECT_GE(*v.naln, 288);  // the whole file and its break
  opt.countonly = false;
  read(star, {"1HHO_AB", "2HHB"});
  EXPECT_EQ(*v.naln, 288);
  EXPECT_EQ(row(1), explicit_row);
  EXPECT_EQ(v.nresn(1), 287);
  EXPECT_EQ(v.nsegmn(1), 2);
  EXPECT_EQ(v.ialn(142, 1), 0);
  EXPECT_EQ(v.ialn(143, 1), 142);  // the first residue of the beta chain
  EXPECT_EQ(t.log().find("E>"), std::string::npos) << t.log();
}

TEST_F(Readers, AllTakesEveryEntryInFileOrder) {
  read(kPir, {"ALL"});
  EXPECT_EQ(nseq(), 3);
  EXPECT_EQ(*v.ncodes, 3);
  EXPECT_EQ(v.code(1), "1abc");
  EXPECT_EQ(v.code(3), "3xyz");
  EXPECT_EQ(row(3).substr(0, 7), "ACDEFGH");
}

TEST_F(Readers, RequestedCodesNotInTheFileLeaveEmptyEntries) {
  // Old contents in slot 2 must not survive as if they had been read.
  v.caln(1, 2) = 'W';
  v.ialn(1, 2) = 1;
  v.name(2) = "stale";
  v.atom_file(2) = "stale.pdb";
  read(kPir, {"1abc", "zzz", "1abc"});
  EXPECT_EQ(nseq(), 3);
  EXPECT_EQ(v.nresn(2), 0);
  EXPECT_EQ(v.ialn(1, 2), 0);
  EXPECT_EQ(v.name(2), "");
  EXPECT_EQ(v.atom_file(2), "");
  EXPECT_NE(t.log().find("783W>"), std::string::npos);
  // A code given twice copies the entry that holds it first.
  EXPECT_EQ(row(3), row(1));
  EXPECT_EQ(v.nresn(3), 7);
}

// The entries of a file may come in any order; the list decides the slots.
TEST_F(Readers, PirEntriesInAnotherOrderThanTheList) {
  read(kPir, {"target", "1abc"});
  ASSERT_EQ(nseq(), 2);
  EXPECT_EQ(row(1).substr(0, 8), "--ACDE--");
  EXPECT_EQ(row(2), "AC-DE/FGH");
  EXPECT_EQ(v.code(1), "target");
  EXPECT_EQ(t.log().find("783W>"), std::string::npos) << t.log();
}

// Two entries of one code: the later one is read in the slot of the
// earlier, wherever it comes in the file (also after the last requested
// entry), said once; the entries taken stay as many, so that a code
// requested after the repeat is still read.
TEST_F(Readers, TheLaterOfTwoEntriesWithOneCodeIsRead) {
  for (const std::vector<std::string>& list :
       {std::vector<std::string>{"1abc", "target"}, std::vector<std::string>{"target", "1abc"}}) {
    t.take_log();
    read(std::string(kPir) + ">P1;target\nsequence::::::::0:0\nWW*\n", list);
    const std::string log = t.take_log();
    EXPECT_NE(log.find("rdpir___781W> Entry code repeated in the alignment file; the later entry "
                       "is read in place of the earlier: target"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("781W>"), log.rfind("781W>")) << log;  // once, not once per pass
    ASSERT_EQ(nseq(), 2);
    const int slot = list[0] == "target" ? 1 : 2;
    EXPECT_EQ(v.nresn(slot), 2);
    EXPECT_EQ(row(slot).substr(0, 2), "WW");
    EXPECT_EQ(v.nresn(3 - slot), 7);
  }
  // The repeat comes before a requested code: that code is read as well.
  t.take_log();
  read(">P1;a\nsequence::::::::0:0\nAC*\n>P1;a\nsequence::::::::0:0\nDEF*\n"
       ">P1;b\nsequence::::::::0:0\nGH*\n",
       {"a", "b"});
  ASSERT_EQ(nseq(), 2);
  EXPECT_EQ(row(1).substr(0, 3), "DEF");
  EXPECT_EQ(row(2).substr(0, 2), "GH");
  EXPECT_EQ(t.log().find("783W>"), std::string::npos) << t.log();
}

// A code longer than the 32 characters kept is cut with a warning that
// names it in full; of two codes that the cut makes equal, the later entry
// is read.
TEST_F(Readers, LongCodesAreCutWithAWarningNamingThem) {
  const std::string c1 = "tr|A0A0A0MRZ7|A0A0A0MRZ7_HUMAN_isoform1", c2 = c1.substr(0, 38) + "2";
  read(">P1;" + c1 + "\nsequence::::::::0:0\nAC*\n>P1;" + c2 + "\nsequence::::::::0:0\nDE*\n",
       {"all"});
  const std::string log = t.take_log();
  ASSERT_EQ(nseq(), 1);
  EXPECT_EQ(v.code(1), c1.substr(0, 32));
  EXPECT_EQ(row(1).substr(0, 2), "DE");
  for (const std::string& c : {c1, c2}) {
    EXPECT_NE(log.find("Code: " + c + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Code: " + c + "\n"), log.rfind("Code: " + c + "\n")) << log;
  }
  EXPECT_NE(log.find("rdpir___788W> Entry code longer than the 32 characters kept; it is cut "
                     "(length, kept):      39      32"),
            std::string::npos)
      << log;
}

// Comment lines and header texts keep 80 characters; a cut that loses more
// than blanks names the field and what it loses, once per read.
TEST_F(Readers, LongTextsAreCutWithAWarning) {
  const std::string x80(80, 'x'), blanks80 = "C;" + std::string(78, ' ');
  read("C; " + x80 + "tail\n" + blanks80 + "   \n>P1;a\nsequence:a:::::" + x80 + "NAME  :" +
           x80 + "  :0:0\nAC*\n",
       {"a"});
  const std::string log = t.take_log();
  EXPECT_EQ(v.comment(1), "C; " + x80.substr(0, 77));
  EXPECT_EQ(v.name(1), x80);
  EXPECT_EQ(*v.ncomment, 2);
  const std::string head = "rdpir___954W> PIR text longer than the 80 characters kept; it is cut ";
  EXPECT_NE(log.find(head + "(length, kept):      87      80\n"
                            "              Field, file: comment " + opt.file + "\n"
                            "              Cut off: xxxtail\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Field, file: name " + opt.file + "\n              Cut off: NAME\n"),
            std::string::npos);
  size_t count = 0;
  for (size_t at = log.find("954W"); at != std::string::npos; at = log.find("954W", at + 1)) ++count;
  EXPECT_EQ(count, 2u) << "neither trailing blanks nor an 80-character source are reported";
}

// A read that leaves an entry it took from the file without residues, or
// finds none of the requested entries, is an error.
TEST_F(Readers, ReadsThatYieldNoResiduesAreErrors) {
  struct Case {
    const char* name;
    const char* format;
    std::string text;
    std::vector<std::string> list;
    const char* message;
  } cases[] = {
      {"entry of gaps only", "PIR", ">P1;a\nsequence::::::::0:0\n----*\n>P1;b\nsequence::::::::0:0\nAC*\n",
       {"a", "b"}, "read_al_901E> Alignment entry without residues (entry, code, file):       1 a"},
      // Gaps alone, whatever the lines: "*" on a line of its own reads no atom file.
      {"gaps with the star on a line of its own", "PIR",
       ">P1;a\nsequence:a:::::::0:0\n----------\n----\n*\n>P1;b\nsequence::::::::0:0\nAC*\n",
       {"a", "b"}, "read_al_901E> Alignment entry without residues (entry, code, file):       1 a"},
      {"FASTA read as PIR", "PIR", ">a\nACDE\n>b\nACDE\n", {"a", "b"},
       "read_al_902E> No entry taken from the alignment file"},
      {"FASTA read as PIR, all entries", "PIR", ">a\nACDE\n>b\nACDE\n", {"all"},
       "read_al_902E> No entry taken from the alignment file"},
      {"other PIR entry kinds, all entries", "PIR", ">F1;a\nsequence::::::::0:0\nACDE*\n", {"all"},
       "read_al_902E> No entry taken from the alignment file"},
      {"PIR read as PAP", "PAP", kPir, {"1abc", "target"}, "E>"},
      {"PIR with a comment line read as PAP, all entries", "PAP", "C; a comment\n" + std::string(kPir), {"all"},
       "read_al_902E> No entry taken from the alignment file"},
  };
  for (const Case& c : cases) {
    t.take_log();
    t.top().i(topvar::ERROR_STATUS) = 0;
    opt.format = c.format;
    read(c.text, c.list);
    EXPECT_NE(t.take_log().find(c.message), std::string::npos) << c.name;
    EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1) << c.name;
  }
}

// Sequence lines laid out in groups with blanks or tabs: the layout is no
// part of the sequence.
TEST_F(Readers, BlanksAndTabsInPirSequenceLinesAreLayout) {
  read(">P1;a\nsequence::::::::0:0\n  ACDEFGHIKL MN-PQ\tRS\n TVWY *\n"
       ">P1;b\nstructureX:b:1:A:18:A::::\n ACDEFGHIKL MNPQRSTV\t*\n",
       {"a", "b"});
  EXPECT_EQ(*v.naln, 21);
  EXPECT_EQ(row(1), "ACDEFGHIKLMN-PQRSTVWY");
  EXPECT_EQ(row(2), "ACDEFGHIKLMNPQRSTV---");
  EXPECT_EQ(v.nresn(1), 20);
  EXPECT_EQ(v.nresn(2), 18);
  EXPECT_EQ(t.log().find("375W>"), std::string::npos) << t.log();
}

TEST_F(Readers, BadPirFilesGiveTheirMessages) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
    int entries;
  } cases[] = {
      {"end of file inside an entry",
       ">P1;a\nsequence::::::::0:0\nAC*\n>P1;b\nsequence::::::::0:0\nDE\n", "rdpir___270E>", 0},
      {"repeated entry code", ">P1;a\nsequence::::::::0:0\nAC*\n>P1;a\nsequence::::::::0:0\nDE*\n"
                              ">P1;b\nsequence::::::::0:0\nFG*\n",
       "rdpir___781W>", 2},
      {"header of many colons", ">P1;a\n" + std::string(40, ':') + "\nAC*\n", "rdpir___377W>", 1},
      // An entry start always starts an entry, also where a "*" is missing.
      {"entry without its closing star",
       ">P1;a\nsequence::::::::0:0\nAC\n>P1;b\nsequence::::::::0:0\nDE*\n", "rdpir___854W>", 2},
      {"entry of its start line alone", ">P1;x\n>P1;a\nsequence::::::::0:0\nAC*\n",
       "rdpir___854W>", 1},
  };
  for (const Case& c : cases) {
    t.take_log();
    t.top().i(topvar::ERROR_STATUS) = 0;
    read(c.text, {"ALL"});
    EXPECT_NE(t.take_log().find(c.message), std::string::npos) << c.name;
    EXPECT_EQ(nseq(), c.entries) << c.name;
    if (c.entries > 0) {
      // (Of two entries "a", the later one is read.)
      EXPECT_EQ(row(1), c.message == std::string("rdpir___781W>") ? "DE" : "AC") << c.name;
    }
  }
  read(">P1;a\nsequence::::::::0:0\nAC\n>P1;b\nsequence::::::::0:0\nDE*\n", {"ALL"});
  EXPECT_EQ(v.code(2), "b");
  EXPECT_EQ(row(2), "DE");
}

// A structure entry whose atom file holds no residue in its range is read
// without residues; written as PIR, it reads back the same way, with the
// same error and nothing else.
TEST_F(Readers, PirEntryWithoutResiduesReadsBackAsWritten) {
  write_temp("chain_a.pdb",
             "ATOM      1  CA  GLY A   1       1.000   1.000   1.000  1.00 10.00\n"
             "ATOM      2  CA  ALA A   2       2.000   1.000   1.000  1.00 10.00\n");
  opt.atom_files_directory = testing::TempDir();
  read(">P1;hb\nstructureX:chain_a:1:B:2:B::::\n*\n", {"all"});
  const std::string first = t.take_log();
  ASSERT_NE(first.find("read_al_901E>"), std::string::npos) << first;
  ASSERT_EQ(*v.naln, 0);
  const std::string f = temp("back.ali");
  wrpir(14, 6, f, v, 1, false);
  t.take_log();
  t.top().i(topvar::ERROR_STATUS) = 0;
  opt.file = f;
  codes({"all"});
  read_alignment(v, rc, opt);
  const std::string again = t.take_log();
  EXPECT_EQ(nseq(), 1);
  EXPECT_EQ(v.code(1), "hb");
  EXPECT_EQ(*v.naln, 0);
  // The routine and number of each warning and error, without the file named.
  auto messages = [](const std::string& log) {
    std::string m;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.size() > 12 && line[12] == '>' && (line[11] == 'E' || line[11] == 'W'))
        m += line.substr(0, 12) + "\n";
    return m;
  };
  EXPECT_EQ(messages(again), messages(first)) << again;
}

TEST_F(Readers, ManyCommentsKeepTheLastInTheLastSlot) {
  std::string text;
  for (int k = 1; k <= 52; ++k) text += "C; line " + std::to_string(k) + "\n";
  read(text + ">P1;a\nsequence::::::::0:0\nAC*\n", {"a"});
  EXPECT_EQ(*v.ncomment, 50);
  EXPECT_EQ(v.comment(50), "C; line 52");
  EXPECT_NE(t.log().find("MCOMMENT"), std::string::npos);
}

// An appending read that fails leaves the entries and comments held as they
// were, the last comment too, which the reader writes over at the limit.
TEST_F(Readers, AFailedAppendingReadLeavesTheCommentsHeld) {
  std::string text;
  for (int k = 1; k <= 50; ++k) text += "C; held " + std::to_string(k) + "\n";
  read(text + ">P1;a\nsequence::::::::0:0\nAC*\n", {"a"});
  ASSERT_EQ(*v.ncomment, 50);
  opt.append = true;
  read("C; of the cut file\n>P1;b\nsequence::::::::0:0\nDE\n", {"a", "b"});
  EXPECT_NE(t.take_log().find("rdpir___270E>"), std::string::npos);
  EXPECT_EQ(nseq(), 1);
  EXPECT_EQ(row(1), "AC");
  EXPECT_EQ(*v.ncomment, 50);
  EXPECT_EQ(v.comment(50), "C; held 50");
}

TEST_F(Readers, AnEntryLongerThanTheArraysStopsTheStoringPass) {
  read(">P1;a\nsequence::::::::0:0\n" + std::string(70, 'A') + "*\n", {"a"});
  EXPECT_NE(t.log().find("rdpir___223E>"), std::string::npos);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);
  // The counting pass needs no room and finds the length for the sizing.
  t.top().i(topvar::ERROR_STATUS) = 0;
  opt.countonly = true;
  read(">P1;a\nsequence::::::::0:0\n" + std::string(70, 'A') + "*\n", {"a"});
  EXPECT_EQ(*v.naln, 70);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 0);
}

TEST_F(Readers, AppendAddsEntriesAfterTheCurrentOnes) {
  read(kPir, {"1abc"});
  opt.append = true;
  read(">P1;new\nsequence::::::::0:0\nAAAAAAAAAAAAA*\n", {"1abc", "new"});
  EXPECT_EQ(nseq(), 2);
  EXPECT_EQ(row(1).substr(0, 9), "AC-DE/FGH");
  EXPECT_EQ(*v.naln, 13);
  EXPECT_EQ(v.nresn(2), 13);
}

TEST_F(Readers, UnknownFormatReadsNothing) {
  opt.format = "PIRX";
  read(kPir, {"1abc"});
  EXPECT_EQ(*v.naln, 0);
  EXPECT_NE(t.take_log().find("read_al_900E> Alignment format that is not read"),
            std::string::npos);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);
  // The counting pass leaves the message to the storing pass.
  t.top().i(topvar::ERROR_STATUS) = 0;
  opt.countonly = true;
  read(kPir, {"1abc"});
  EXPECT_EQ(t.take_log(), "");
}

TEST_F(Readers, RemoveGapsDropsAllGapColumns) {
  opt.remove_gaps = true;
  read(">P1;a\nsequence::::::::0:0\nA-C-*\n>P1;b\nsequence::::::::0:0\nA-/C*\n", {"ALL"});
  EXPECT_EQ(*v.naln, 3);
  EXPECT_EQ(row(1), "AC-");
  EXPECT_EQ(row(2), "A/C");
}

// PAP and INSIGHT

const char* kPap =
    "# a comment line\n"
    "  1abc    ACDEFGHIKL\n"
    "2xyz      AC--GH\tIK\n"
    " _aln.pos  10\n"
    "1abc      MN\n"
    "2xyz      MNPQ\n"
    "\n";

TEST_F(Readers, PapBlocksFollowEachOther) {
  opt.format = "PAP";
  read(kPap, {"2xyz", "1abc"});
  ASSERT_EQ(nseq(), 2);
  EXPECT_EQ(*v.naln, 12);
  EXPECT_EQ(row(2), "ACDEFGHIKLMN");
  // The first line fixes the block width: "PQ" of 2xyz is not stored.
  EXPECT_EQ(row(1), "AC--GH IK-MN");
  EXPECT_EQ(v.ialn(7, 1), 5);  // the tab became a blank, which is a residue
  EXPECT_EQ(v.nresn(1), 9);
  EXPECT_EQ(v.prottyp(1), "structureX");
  EXPECT_EQ(v.atom_file(2), "1abc");
  EXPECT_NE(t.log().find("rdpap___782W>"), std::string::npos);
}

// A line of one block that repeats the code of a line before it is
// skipped, said once (by the storing pass).
TEST_F(Readers, PapRepeatedLineOfABlockIsSkippedAndSaidOnce) {
  opt.format = "PAP";
  t.take_log();
  read("  1abc    ACDEFGHIKL\n"
       "2xyz      AC--GH-IK-\n"
       "1abc      WWWWWWWWWW\n",
       {"1abc", "2xyz"});
  ASSERT_EQ(nseq(), 2);
  EXPECT_EQ(row(1), "ACDEFGHIKL");
  const std::string log = t.take_log();
  EXPECT_NE(log.find("rdpap___871W> Entry code repeated in one block of the PAP alignment file; "
                     "the repeat is skipped: 1abc"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("871W>"), log.rfind("871W>")) << log;
}

TEST_F(Readers, PapAllNumbersEntriesByTheirLines) {
  opt.format = "pap";
  // (A later line that looks like a PIR entry header is no PIR file.)
  for (const std::string& text : {std::string(kPap), std::string(kPap) + ">P1;note: made by hand\n"}) {
    read(text, {"all"});
    EXPECT_EQ(nseq(), 2);
    EXPECT_EQ(v.code(1), "1abc");
    EXPECT_EQ(v.code(2), "2xyz");
  }
}

// Lines go to entries by their codes: blocks that list the entries in
// another order, or miss a line, leave every other entry as it is.
TEST_F(Readers, PapLinesFindTheirEntriesByCode) {
  opt.format = "PAP";
  const std::string text =
      "first     ACDE\n"
      "second    FGHI\n"
      "third     KLMN\n"
      "\n"
      "third     PQ\n"
      "first     RS\n"
      "\n"
      "first     TV\n"
      "third     WY\n"
      "fourth    CC\n";
  for (const std::vector<std::string>& list : {std::vector<std::string>{"all"},
                                               std::vector<std::string>{"first", "second", "third"}}) {
    t.take_log();
    read(text, list);
    ASSERT_EQ(nseq(), 3) << list[0];
    EXPECT_EQ(v.code(2), "second");
    EXPECT_EQ(row(1), "ACDERSTV");
    EXPECT_EQ(row(2), "FGHI----");  // no lines in the two later blocks
    EXPECT_EQ(row(3), "KLMNPQWY");
    const std::string log = t.take_log();
    EXPECT_NE(log.find("rdpap___856W> Entry missing from some blocks; its positions there are "
                       "gaps: second\n              Blocks with the entry:       1 of       3"),
              std::string::npos)
        << log;
    // With "all" the first block names the entries: a later code is none.
    EXPECT_EQ(log.find("rdpap___855W> Line of an unknown entry in a later block; skipped: fourth") !=
                  std::string::npos,
              list[0] == "all")
        << log;
  }
}

// Every file the PAP writer writes reads back, long codes included.
TEST_F(Readers, PapFilesOfTheWriterReadBack) {
  const std::string longer(30, 'x');
  for (const bool insight : {false, true}) {
    codes({"short", longer});
    *v.naln = 3;
    for (int p = 1; p <= 3; ++p) {
      v.caln(p, 1) = "ACD"[p - 1];
      v.caln(p, 2) = "E-F"[p - 1];
    }
    const std::string f = temp("long.pap");
    PapOptions layout;
    layout.insight = insight;
    wrpap(14, 6, f, v, rc, 2, layout);
    opt.format = insight ? "INSIGHT" : "PAP";
    opt.file = f;
    codes({"all"});
    read_alignment(v, rc, opt);
    ASSERT_EQ(nseq(), 2) << opt.format;
    EXPECT_EQ(v.code(1), "short") << opt.format;
    EXPECT_EQ(v.code(2), longer) << opt.format;
    EXPECT_EQ(row(1), "ACD") << opt.format;
    EXPECT_EQ(row(2), "E-F") << opt.format;
    // The codes written are the codes a list names.
    codes({longer, "short"});
    read_alignment(v, rc, opt);
    ASSERT_EQ(nseq(), 2) << opt.format;
    EXPECT_EQ(row(1), "E-F") << opt.format;
    EXPECT_EQ(row(2), "ACD") << opt.format;
    EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 0) << t.log();
  }
}

// The code field ends at the first ':' (INSIGHT) or blank (PAP) of the
// first line: a later entry's code may hold one, the first entry's may not.
TEST_F(Readers, PapAndInsightWriteNoFirstCodeThatWouldNotReadBack) {
  for (const bool insight : {false, true}) {
    const std::string odd = insight ? "4HHB:A" : "my seq";
    opt.format = insight ? "INSIGHT" : "PAP";
    codes({"short", odd});
    *v.naln = 3;
    for (int p = 1; p <= 3; ++p) {
      v.caln(p, 1) = "ACD"[p - 1];
      v.caln(p, 2) = "E-F"[p - 1];
    }
    PapOptions layout;
    layout.insight = insight;
    opt.file = temp("later.pap");
    wrpap(14, 6, opt.file, v, rc, 2, layout);
    codes({"all"});
    read_alignment(v, rc, opt);
    ASSERT_EQ(nseq(), 2) << opt.format;
    EXPECT_EQ(v.code(2), odd) << opt.format;
    EXPECT_EQ(row(2), "E-F") << opt.format;

    t.take_log();
    codes({odd, "short"});
    const std::string f = temp(insight ? "first.ins" : "first.pap");
    wrpap(14, 6, f, v, rc, 2, layout);
    EXPECT_FALSE(std::filesystem::exists(f)) << opt.format;
    EXPECT_NE(t.take_log().find("wrpap___789E>"), std::string::npos) << opt.format;
    EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1) << opt.format;
    t.top().i(topvar::ERROR_STATUS) = 0;
  }
}

TEST_F(Readers, InsightCodesEndBeforeTheColon) {
  opt.format = "INSIGHT";
  const std::string text = "1abc    : ACDEF\n 2xyz   : AC-EF\n3pq:      ACD-F\n";
  read(text, {"2xyz", "1abc"});
  EXPECT_EQ(nseq(), 2);
  EXPECT_EQ(v.code(1), "2xyz");
  EXPECT_EQ(row(1), "AC-EF");
  EXPECT_EQ(v.code(2), "1abc");
  read(text, {"all"});
  EXPECT_EQ(nseq(), 3);
  EXPECT_EQ(v.code(3), "3pq");
  EXPECT_EQ(row(3), "ACD-F");
}

TEST_F(Readers, CodeWidthRules) {
  const std::string f = temp("w.pap");
  std::ofstream(f) << "\n  1abc    ACD\n";
  EXPECT_EQ(lencod2(11, f), 10);
  std::ofstream(f) << "1abc\n";
  EXPECT_EQ(lencod2(11, f), 0);
  EXPECT_NE(t.take_log().find("380E>"), std::string::npos);
  EXPECT_EQ(lencod(11, f), 1);
  EXPECT_NE(t.take_log().find("382E>"), std::string::npos);
  EXPECT_TRUE(seqlin(""));
  EXPECT_TRUE(seqlin(" #x"));
  EXPECT_FALSE(seqlin(" _x"));
  EXPECT_FALSE(seqlin(";x"));
}

}  // namespace
