#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_text.h"
#include "alignment/aln_write.h"
#include "alignment/tests/aln_fixture.h"

namespace {

#ifndef TESSARIN_SOURCE_DIR
#define TESSARIN_SOURCE_DIR "."
#endif
const std::string kGolden = TESSARIN_SOURCE_DIR "/alignment/tests/golden/";

class Writers : public AlnTest {
 protected:
  void set_row(int s, const std::string& text) {
    int r = 0;
    for (size_t p = 0; p < text.size(); ++p) {
      v.caln(int(p + 1), s) = text[p];
      v.ialn(int(p + 1), s) = rc.is_residue(text[p]) ? ++r : 0;
    }
    *v.naln = std::max(*v.naln, int(text.size()));
  }
  // Two entries over n positions: a structure with a header and a sequence.
  void two_entries(int n) {
    alloc(n + 10, 4);
    *v.naln = 0;
    codes({"1abc", "target"});
    std::string a, b;
    for (int p = 0; p < n; ++p) {
      a += "ACDEFGHIKLMNPQRSTVWY"[p % 20];
      b += p % 7 == 3 ? '-' : "ACDEFGHIKLMNPQRSTVWY"[(p + 3) % 20];
    }
    set_row(1, a);
    set_row(2, b);
    v.prottyp(1) = "structureX";
    t.top().s(alnvar::ATOM_FILES, 1) = "1abc";
    v.range(1, 1) = "   10";
    v.alnchn(1, 1) = 'A';
    v.range(2, 1) = "  169";
    v.alnchn(2, 1) = 'A';
    v.name(1) = "a protein";
    v.source(1) = "human";
    v.resol(1) = -1.0f;
    v.rfactr(1) = 0.19f;
    v.prottyp(2) = "sequence";
    v.range(1, 2) = "";
    v.range(2, 2) = "";
    v.resol(2) = 123.0f;
    v.rfactr(2) = 2.0f;
    *v.ncomment = 1;
    v.comment(1) = "C; written by a test  ";
  }
  void expect_golden(const std::string& file, const std::string& golden) {
    EXPECT_EQ(slurp(file), slurp(kGolden + golden)) << "golden file " << golden;
  }
};

TEST_F(Writers, PirLinesOf75AndTheHeaderFields) {
  two_entries(160);
  const std::string f = temp("out.ali");
  wrpir(14, 6, f, v, 2, false);
  expect_golden(f, "pir160.ali");
  two_entries(150);
  const std::string f150 = temp("out150.ali");
  wrpir(14, 6, f150, v, 2, false);
  const std::string text = slurp(f150);
  // 150 positions: two lines of 75, the second with "*" appended.
  EXPECT_NE(text.find("\n" + row(1).substr(75) + "*\n"), std::string::npos);
}

// An alignment without positions still closes each PIR entry, with a "*"
// line alone, so that no reader takes the next entry for its sequence.
TEST_F(Writers, PirEntriesWithoutPositionsEndWithAStar) {
  two_entries(0);
  const std::string f = temp("empty.ali");
  wrpir(14, 6, f, v, 2, false);
  EXPECT_EQ(slurp(f), "C; written by a test\n"
                      ">P1;1abc\nstructureX:1abc:   10:A:  169:A:a protein:human:-1.00: 0.19\n*\n"
                      ">P1;target\nsequence::     : :     : :::*****: 2.00\n*\n");
  wrpir(14, 6, f, v, 2, true);
  EXPECT_EQ(slurp(f), ">1abc\n>target\n");
}

TEST_F(Writers, FastaHasNoCommentsHeadersOrStars) {
  two_entries(80);
  const std::string f = temp("out.fasta");
  wrpir(14, 6, f, v, 2, true);
  // ">CODE" as FASTA readers expect: ">P1;" would start a PIR entry for them.
  EXPECT_EQ(slurp(f), ">1abc\n" + row(1).substr(0, 75) + "\n" + row(1).substr(75) +
                          "\n>target\n" + row(2).substr(0, 75) + "\n" + row(2).substr(75) + "\n");
}

TEST_F(Writers, PapBlocksPositionLineAndAnnotations) {
  two_entries(150);
  for (int p = 1; p <= 150; ++p) {
    v.alnacc(p) = float(p % 11) / 10.0f;  // 0.0 .. 1.0, 1.06 never reached
    v.prof(p, 1) = p % 3 == 0 ? 0.5f : 0.1f;
    v.prof(p, 3) = p == 5 ? 1.06f : 0.5f;
  }
  const std::string f = temp("out.pap");
  wrpap(14, 6, f, v, rc, 2, {.features = "all"});
  expect_golden(f, "pap150.pap");
}

TEST_F(Writers, InsightHasColonsAndNoAnnotations) {
  two_entries(70);
  const std::string f = temp("out.ins");
  wrpap(14, 6, f, v, rc, 2, {.features = "ALL", .insight = true});
  expect_golden(f, "insight70.pap");
}

TEST_F(Writers, PapConservationAndGapListing) {
  alloc(20, 3);
  codes({"a", "b"});
  set_row(1, "AC-DE");
  set_row(2, "AC-DF");
  const std::string f = temp("cons.pap");
  wrpap(14, 6, f, v, rc, 2, {.features = "conservation gaps"});
  EXPECT_EQ(slurp(f),
            "a         AC-DE \n"
            "b         AC-DF \n"
            " _consrvd ** *\n"
            "\n"
            " #LENGTH SEQ.1 :     4\n"
            " #LENGTH SEQ.2 :     4\n"
            " #GAP1 (i1,len):     2    1\n"
            " #GAP2 (i1,len):     2    1\n");
  // A lone entry marks nothing; the listing of entry 2 stays empty.
  set_row(1, "--AB-CD--");
  wrpap(14, 6, f, v, rc, 1, {.features = "CONSERVATION GAPS"});
  EXPECT_EQ(slurp(f),
            "a         --AB-CD-- \n"
            " _consrvd\n"
            "\n"
            " #LENGTH SEQ.1 :     4\n"
            " #LENGTH SEQ.2 :     0\n"
            " #GAP1 (i1,len):     0    2\n"
            " #GAP1 (i1,len):     2    1\n"
            " #GAP1 (i1,len):     4    2\n");
}

TEST_F(Writers, PapWithoutPositionsAndWithAnOverlongCodeEnds) {
  alloc(5, 2);
  codes({std::string(90, 'x')});
  const std::string f = temp("long.pap");
  wrpap(14, 6, f, v, rc, 1, {.features = "INDICES"});
  EXPECT_EQ(slurp(f), " _aln.pos\n" + std::string(77, 'x') + " \n");
  set_row(1, "ACDEF");
  wrpap(14, 6, f, v, rc, 1, {});
  // One position per block: five blocks, each separated by two empty lines.
  EXPECT_EQ(slurp(f).size(), size_t(5 * 80 + 4 * 2));
  EXPECT_NE(t.log().find("LEN(CODE)"), std::string::npos);
}

TEST_F(Writers, QuantaCellsSegmentsAndNumbering) {
  alloc(20, 6);
  codes({"a", "b", "c", "d", "e"});
  set_row(1, "AC/DE");
  set_row(2, "-CDEF");
  for (int s = 3; s <= 5; ++s) set_row(s, "ACDEF");
  for (int s = 1; s <= 5; ++s) {
    t.top().s(alnvar::ATOM_FILES, s) = "file" + std::to_string(s);
    v.range(1, s) = "  10 ";
    v.range(2, s) = "  99 ";
    v.alnchn(1, s) = 'A';
    v.alnchn(2, s) = 'A';
  }
  v.range(1, 2) = "  10A";
  v.range(1, 3) = "@";
  v.alnchn(1, 4) = ' ';
  for (int s = 1; s <= 5; ++s) {
    int r = 0;
    for (int p = 1; p <= 5; ++p)
      if (v.ialn(p, s) > 0) ++r;
    v.nresn(s) = r;
  }
  defseg(v, rc, 5);
  v.segidn(1, 4) = "";
  const std::string f = temp("out.qnt");
  wrqnt(11, 14, 6, f, v, rc, 5, {});
  expect_golden(f, "quanta5.qnt");
  EXPECT_NE(t.log().find("314"), std::string::npos) << "begin id @ has no number";
}

// A sequence entry's blank range numbers its residues 1, 2, ... its first
// and last included.
TEST_F(Writers, QuantaNumbersTheEndsOfABlankRange) {
  alloc(10, 2);
  codes({"a"});
  set_row(1, "AC-D");
  v.nresn(1) = 3;
  v.range(1, 1) = "";
  v.range(2, 1) = "";
  v.alnchn(1, 1) = ' ';
  v.alnchn(2, 1) = ' ';
  defseg(v, rc, 1);
  const std::string f = temp("blank.qnt");
  wrqnt(11, 14, 6, f, v, rc, 1, {});
  EXPECT_EQ(slurp(f), "MOL  .msf\n1   ALA :1\n2   CYS :2\n3   *   *\n4   ASP :3\n");
}

// A structure entry's cells carry the ids of its atom file, gaps in the
// numbering and insertion codes included. An entry typed "sequence", and a
// structure whose atom file is not there (with a warning), count from the
// begin id.
TEST_F(Writers, QuantaTakesTheResidueIdsOfTheAtomFile) {
  std::string pdb;
  const struct {
    const char* name;
    const char* id;
  } residues[] = {{"GLY", "  15 "}, {"ALA", "  16 "}, {"CYS", "  17 "}, {"ASP", "  19 "},
                  {"GLU", "  19A"}, {"PHE", "  20 "}, {"GLY", "  21 "}};
  for (const auto& r : residues)
    pdb += std::string("ATOM      1  CA  ") + r.name + " A" + r.id +
           "   1.000   1.000   1.000  1.00 10.00\n";
  write_temp("quanta_gapped.pdb", pdb);
  alloc(10, 4);
  codes({"real", "lost", "seq"});
  const char* files[] = {"quanta_gapped", "quanta_absent", "quanta_gapped"};
  for (int s = 1; s <= 3; ++s) {
    set_row(s, "AC-DEF");
    v.nresn(s) = 5;
    v.prottyp(s) = s == 3 ? "sequence" : "structureX";
    t.top().s(alnvar::ATOM_FILES, s) = files[s - 1];
    v.range(1, s) = "16";
    v.range(2, s) = "20";
    v.alnchn(1, s) = v.alnchn(2, s) = 'A';
  }
  defseg(v, rc, 3);
  WriteAlnOptions o;
  o.atom_files_directory = testing::TempDir();
  const std::string f = temp("ids.qnt");
  wrqnt(11, 14, 6, f, v, rc, 3, o);
  expect_golden(f, "quanta_ids.qnt");
  const std::string log = t.take_log();
  EXPECT_NE(log.find("wrqnt___953W>"), std::string::npos);
  EXPECT_EQ(log.find("953W"), log.rfind("953W")) << "only the entry whose file is absent";
  EXPECT_NE(log.find("quanta_absent"), std::string::npos);
}

// Trimming the ends moves the header range of an entry with no atom file to
// read it from: a number by the residues cut at its end; an id that cannot
// be counted on (an insertion code) becomes blank; an end not cut, or
// named by a symbol, stays.
TEST_F(Writers, RereadRangesMovesTheRangesOfSequenceEntries) {
  alloc(20, 4);
  *v.naln = 0;
  codes({"a", "b", "c"});
  struct Case {
    const char* row;
    const char* range[2];
    const char* written[2];
  } cases[] = {
      {"MKACDEFG--", {"10", "17"}, {"12", "17"}},
      {"--ACDEFGHI", {"@", "108A"}, {"@", ""}},
      {"-KACDEFGH-", {"-3", "5"}, {"-2", "4"}},
  };
  for (int s = 1; s <= 3; ++s) {
    const Case& c = cases[s - 1];
    set_row(s, c.row);
    v.prottyp(s) = "sequence";
    v.range(1, s) = c.range[0];
    v.range(2, s) = c.range[1];
  }
  WriteAlnOptions o;
  o.formats = "PIR";
  o.reread_ranges = true;
  write_alignment(11, 14, 6, temp("trim.ali"), v, rc, 3, o);
  ASSERT_EQ(*v.naln, 6);
  for (int s = 1; s <= 3; ++s) {
    EXPECT_EQ(row(s), "ACDEFG") << s;
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(alntext::trim(v.range(k + 1, s).view()), cases[s - 1].written[k]) << s << " " << k;
  }
}

TEST_F(Writers, FormatWordsChooseTheWriters) {
  two_entries(10);
  const std::string f = temp("fmt.ali");
  struct Case {
    const char* formats;
    const char* first_line;
  } cases[] = {
      {"pir", "C; written by a test"},
      {"FASTA PIR", ">1abc"},
      {"PAP PIR", "1abc      ACDEFGHIKL "},
      {"QUANTA", "MOL  1abc.msf"},
      {"PIRX", ""},
  };
  for (const Case& c : cases) {
    std::remove(f.c_str());
    WriteAlnOptions o;
    o.formats = c.formats;
    write_alignment(11, 14, 6, f, v, rc, 2, o);
    std::string text = slurp(f);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << c.formats;
  }
}

}  // namespace
