/*
 * Checks the routines that derive segments, residue arrays and default headers from an alignment,
 * and those that drop gaps and chain breaks. The fixture tests allocate small arrays, call the
 * routine and read back the view or the log. Rows are written by set_row, which fills only caln
 * and ialn and widens naln, so ninvtyp and defseg have to run before anything that needs the
 * residue counts or segments. The last test does without the fixture and edits a residue library
 * between calls of aln_codes.
 */
#include "alignment/aln_bookkeeping.h"
#include "alignment/tests/aln_fixture.h"

namespace {

class Bookkeeping : public AlnTest {
 protected:
  // Stores a row as a reader would: characters, and residue indices 1, 2, ...
  void set_row(int s, const std::string& text) {
    int r = 0;
    for (size_t p = 0; p < text.size(); ++p) {
      v.caln(int(p + 1), s) = text[p];
      // Only residues advance r, and gaps and breaks get index 0: "AB/CD" is stored as 1, 2, 0, 3,
      // 4.
      v.ialn(int(p + 1), s) = rc.is_residue(text[p]) ? ++r : 0;
    }
    *v.naln = std::max(*v.naln, int(text.size()));
  }
};

TEST_F(Bookkeeping, SegmentsAreDefinedBeforeChainBreaksCollapse) {
  alloc(10, 3);
  set_row(1, "AB/CD");
  set_row(2, "AB//CD");
  v.alnchn(1, 2) = 'A';
  defseg(v, rc, 2);
  EXPECT_EQ(v.nsegmn(1), 2);
  // Residues are numbered on across a break, so the second segment of "AB/CD" runs from 3 to 4.
  EXPECT_EQ(v.iress1n(2, 1), 3);
  EXPECT_EQ(v.iress2n(2, 1), 4);
  // Two adjacent breaks leave an empty segment 3-2 between them.
  ASSERT_EQ(v.nsegmn(2), 3);
  EXPECT_EQ(std::vector<int>({v.iress1n(1, 2), v.iress2n(1, 2), v.iress1n(2, 2), v.iress2n(2, 2),
                              v.iress1n(3, 2), v.iress2n(3, 2)}),
            std::vector<int>({1, 2, 3, 2, 3, 4}));
  // The first segment takes its id from the entry's first chain, set above.
  EXPECT_EQ(v.segidn(1, 2), "A");
  // rmbrks turns the second of two adjacent breaks into a gap and keeps the row's length. The
  // empty segment can't be read from the row after that, which is why defseg comes first.
  rmbrks(v, rc, 2);
  EXPECT_EQ(row(2), "AB/-CD");
}

TEST_F(Bookkeeping, SegmentsBeyondTheLimitAreMergedIntoTheLast) {
  alloc(100, 2);
  std::string text;
  // 35 times "A/" and a last "A" make 36 one-residue segments. Only 30 are kept, and the last one
  // is stretched to end at residue 36, so no residue is left outside a segment.
  for (int k = 0; k < 35; ++k) text += "A/";
  set_row(1, text + "A");
  defseg(v, rc, 1);
  EXPECT_EQ(v.nsegmn(1), 30);
  EXPECT_EQ(v.iress2n(30, 1), 36);
  EXPECT_NE(t.log().find("defseg__223E>"), std::string::npos);
}

TEST_F(Bookkeeping, EmptyPositionsGoButChainBreakColumnsStay) {
  alloc(10, 2);
  set_row(1, "A-/-C");
  set_row(2, "D-/-E");
  // Columns 2 and 4 are gaps in both rows and go, while column 3 holds the breaks and stays: 5
  // positions become 3.
  rmempty(v, rc, 2);
  EXPECT_EQ(*v.naln, 3);
  EXPECT_EQ(row(1), "A/C");
  EXPECT_EQ(row(2), "D/E");
  EXPECT_EQ(v.ialn(3, 2), 2);  // indices are not renumbered
  EXPECT_EQ(v.caln(4, 1), '-');
  EXPECT_EQ(v.ialn(4, 1), 0);
}

TEST_F(Bookkeeping, DerivedArraysCountUnknownLettersAsResidues) {
  alloc(10, 1);
  set_row(1, "-Ax-C");
  ninvtyp(v, rc, 1);
  EXPECT_EQ(v.nresn(1), 3);
  // The residues of "-Ax-C" stand at positions 2, 3 and 5, so residue 2 is the x at position 3. It
  // is counted, but has type 0 because the library doesn't know the letter.
  EXPECT_EQ(v.invaln(2, 1), 3);
  EXPECT_EQ(v.ccaln(2, 1), 'x');
  EXPECT_EQ(v.irestypn(1, 1), 1);
  EXPECT_EQ(v.irestypn(2, 1), 0);
  EXPECT_EQ(v.irestypn(3, 1), 2);
}

TEST_F(Bookkeeping, UnalignAndRebuild) {
  alloc(10, 1);
  set_row(1, "-A-/C");
  ninvtyp(v, rc, 1);
  // The residues and the break move left over the gaps. naln stays 5, so the freed positions
  // become trailing gaps.
  rm2empty(v, rc, 1);
  EXPECT_EQ(row(1), "A/C--");
  EXPECT_EQ(*v.naln, 5);
  rstaln(v, rc, 1);  // chain breaks do not survive a rebuild
  EXPECT_EQ(row(1), "A-C--");
}

TEST_F(Bookkeeping, SmallPredicates) {
  alloc(10, 2);
  set_row(1, "A-C");
  set_row(2, "DEF");
  EXPECT_TRUE(allhere(1, v.ialn_, v.maxres, 2));
  EXPECT_FALSE(allhere(2, v.ialn_, v.maxres, 2));
  // With no entries to look at, allhere holds for want of a counterexample and onehere fails for
  // want of an example.
  EXPECT_TRUE(allhere(2, v.ialn_, v.maxres, 0));
  EXPECT_FALSE(onehere(2, v.ialn_, v.maxres, 0));
  const int ind[] = {4, 5, 7};
  // The step from 4 to 5 is consecutive and the one from 5 to 7 is not; the third index is the
  // last in the array and has no step after it.
  EXPECT_TRUE(frwbrk(ind, 1));
  EXPECT_FALSE(frwbrk(ind, 2));
  EXPECT_TRUE(frwbrk(ind, 3));
  std::string chain, res;
  rngchn(chain, res, "10A:B");
  EXPECT_EQ(chain, "B");
  EXPECT_EQ(res, "10A");
  // Without a colon the whole text is taken as the chain, the residue comes back empty and error
  // 287 is logged.
  rngchn(chain, res, "10");
  EXPECT_EQ(chain, "10");
  EXPECT_EQ(res, "");
  EXPECT_NE(t.log().find("rngchn__287E>"), std::string::npos);
}

TEST_F(Bookkeeping, DefaultHeadersKeepAnAtomFileGiven) {
  alloc(10, 2);
  codes({"1abc", "2xyz"});
  t.top().s(alnvar::ATOM_FILES, 1) = "file1";
  defaln(v, true, "structureX", 2);
  EXPECT_EQ(v.atom_file(1), "file1");
  EXPECT_EQ(v.atom_file(2), "2xyz");
  EXPECT_EQ(v.prottyp(2), "structureX");
  EXPECT_EQ(v.range(2, 2), "X");
  EXPECT_EQ(v.alnchn(1, 2), '@');
  EXPECT_FLOAT_EQ(v.resol(1), -1.0f);
}

TEST_F(Bookkeeping, SummaryInTheLogAtLevelTwoOnly) {
  alloc(10, 2);
  codes({"1abcdefghijk", "b"});
  set_row(1, "AC/D");
  set_row(2, "A--D");
  t.top().s(alnvar::ATOM_FILES, 1) = "file1";
  t.top().s(alnvar::ATOM_FILES, 2) = "a_long_atom_file_name";
  v.name(1) = "first protein";
  // set_row leaves the counts unset. These calls give 3 residues in 2 segments for "AC/D" and 2 in
  // 1 for "A--D", the figures in the table below.
  ninvtyp(v, rc, 2);
  defseg(v, rc, 2);
  t.top().i(topvar::OUTPUT_CONTROL, 2) = 0;
  descaln(v, "  x.ali", 2);
  EXPECT_EQ(t.take_log(), "");
  t.top().i(topvar::OUTPUT_CONTROL, 2) = 1;
  descaln(v, "  x.ali", 2);
  // Long texts are cut to their columns, the code to 9 characters and the atom file to 11, and the
  // leading blanks of the file name are dropped.
  EXPECT_EQ(t.take_log(),
            "\n"
            "Read the alignment from file       : x.ali\n"
            "Total number of alignment positions:     4\n"
            "\n"
            "  #  Code        #_Res #_Segm PDB_code    Name\n"
            "-------------------------------------------------------------------------------\n"
            "  1  1abcdefgh       3      2       file1 first protein\n"
            "  2          b       2      1 a_long_atom \n");
}

}  // namespace

// The codes are kept between calls: a library changed since is seen, and one
// changed back gives its own codes again.
TEST(AlnCodesKept, FollowTheLibraryAsItChanges) {
  TestRun t;
  residues_common& res = t.run().residues;
  read_restyp_lib(res, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
  t.take_log();
  const AlnCodes& codes = aln_codes(res);
  const int ala = codes.type_of('A');
  // Stops the test here if the type isn't found, since ala indexes rescod and resstr below.
  ASSERT_GT(ala, 0);
  EXPECT_EQ(codes.str2chr("ALA"), 'A');

  const char one = res.rescod[std::size_t(ala)];
  res.rescod[std::size_t(ala)] = 'Z';
  EXPECT_EQ(aln_codes(res).type_of('Z'), ala);
  EXPECT_EQ(aln_codes(res).str2chr("ALA"), 'Z');
  res.resstr[std::size_t(ala)] = "XAA";
  // No type is named ALA any more, so the lookup gives the unknown code '#'.
  EXPECT_EQ(aln_codes(res).str2chr("ALA"), '#');
  EXPECT_EQ(aln_codes(res).str2chr("XAA"), 'Z');

  res.rescod[std::size_t(ala)] = one;
  res.resstr[std::size_t(ala)] = "ALA";
  EXPECT_EQ(aln_codes(res).type_of('A'), ala);
  EXPECT_EQ(aln_codes(res).str2chr("ALA"), 'A');
}
