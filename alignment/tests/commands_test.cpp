/*
 * Runs the commands that delete and write the current alignment, act45 and act61, on a whole Run.
 * Input goes in through the top variables and the view, and results are read from the arrays, the
 * log or the file written. The fixture also allocates the second alignment and the cache keys, so
 * that the delete test can see the keys reset and the second alignment left alone.
 */
#include "alignment/aln_commands.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "alignment/setmem.h"
#include "alignment/tests/aln_fixture.h"

namespace {

class Commands : public AlnTest {
 protected:
  void SetUp() override {
    AlnTest::SetUp();
    alloc(20, 5);
    alloc_align2(t.run().align2, 20, 5);
    int st = 0;
    mem_common& mem = t.run().mem;
    // The extents 6 and 5 are NMEMKIND and the maxseq passed to alloc above. Keys are addressed by
    // kind and entry, so these extents have to follow both.
    alloc3chr(mem.memrange, 1, 2, 1, 6, 1, 5, false, st);
    alloc3chr(mem.memalnchn, 1, 2, 1, 6, 1, 5, false, st);
    alloc2chr(mem.mematmfull, 1, 6, 1, 5, false, st);
    alloc2chr(mem.memopt, 1, 6, 1, 5, false, st);
  }
};

TEST_F(Commands, DeleteAlignmentEmptiesTheCurrentAlignmentOnly) {
  ::Run& run = t.run();
  codes({"a", "b"});
  t.top().len(3, alnvar::ATOM_FILES) = 2;
  *v.nseq = 2;
  *v.naln = 3;
  v.ialn(2, 2) = 1;
  v.caln(2, 2) = 'A';
  run.align.noaln = 0;
  run.align.range(1, 1) = "10";
  // A real key is stored first, so that finding the sentinel afterwards shows that the command
  // replaced it.
  setmem(MEM_DIHEDRALS, 1, true, run.align, run.mem);
  EXPECT_EQ(run.mem.memrange(1, MEM_DIHEDRALS, 1), "10");
  run.align2.naln2 = 7;
  run.align2.ialn2(1, 1) = 4;
  for (int k = 0; k < 2; ++k) {  // twice leaves the same state as once
    act45(run);
    EXPECT_EQ(*v.nseq, 0);
    EXPECT_EQ(*v.ncodes, 0);
    EXPECT_EQ(t.top().len(3, alnvar::ATOM_FILES), 0);
    EXPECT_EQ(v.code(2), "b");  // the values stay in the variable
    EXPECT_EQ(*v.naln, 0);
    EXPECT_EQ(v.ialn(2, 2), 0);
    // The characters are left in place; the alignment counts as empty because naln and the residue
    // indices are 0.
    EXPECT_EQ(v.caln(2, 2), 'A');
    EXPECT_EQ(run.align.noaln, 1);
    // All five slots are checked, not just the two that had codes, since a later entry may take
    // any of them.
    for (int s = 1; s <= 5; ++s)
      for (int kind = 1; kind <= NMEMKIND; ++kind) {
        EXPECT_EQ(run.mem.memrange(1, kind, s), "12@");
        EXPECT_EQ(run.mem.memrange(2, kind, s), "23@");
        EXPECT_EQ(run.mem.memalnchn(1, kind, s), '#');
        EXPECT_EQ(run.mem.memalnchn(2, kind, s), '=');
        EXPECT_EQ(run.mem.mematmfull(kind, s), "56@");
      }
    EXPECT_EQ(run.align2.naln2, 7);
    EXPECT_EQ(run.align2.ialn2(1, 1), 4);
  }
}

TEST_F(Commands, WriteAlignmentNamesItsFileAndWarnsWithoutCodes) {
  top_common& top = t.top();
  codes({"a"});
  *v.naln = 2;
  v.caln(1, 1) = 'A';
  v.caln(2, 1) = 'C';
  top.s(topvar::FILE) = "default";
  top.s(topvar::ROOT_NAME) = "job";
  top.s(topvar::FILE_ID) = "DEFAULT";
  top.i(topvar::ID1) = 3;
  top.i(topvar::ID2) = 12;
  top.s(topvar::FILE_EXT) = "";
  top.s(topvar::OUTPUT_DIRECTORY) = testing::TempDir();
  top.s(topvar::ALIGNMENT_FORMAT) = "FASTA";
  act61(t.run());
  // The name is built from the root name, ".A" and the two ids, each padded to four digits: 3 and
  // 12 give 00030012.
  EXPECT_EQ(slurp(testing::TempDir() + "/job.A00030012"), ">a\nAC\n");
  *v.ncodes = 0;
  act61(t.run());
  EXPECT_NE(t.log().find("act61___584W>"), std::string::npos) << t.log();
}

// Every layout would go to the one file, each replacing the one before (and
// PIR with FASTA, PAP with INSIGHT share a writer, so one of them is never
// written): more than one, in the first value or in further values, is
// refused and nothing is written.
TEST_F(Commands, WriteAlignmentRefusesMoreThanOneLayoutForItsFile) {
  top_common& top = t.top();
  codes({"a"});
  *v.naln = 1;
  v.caln(1, 1) = 'A';
  struct Case {
    std::vector<std::string> values;  // ALIGNMENT_FORMAT
    const char* named;                // the layouts message 928 names; "" when written
  };
  // Layouts are compared without regard to case and a repeat counts once, so "PIR pir" is written,
  // and a blank further value names nothing. The message keeps the spelling given and joins
  // separate values with a blank.
  const Case cases[] = {
      {{"PIR PAP"}, "PIR PAP"},   {{"pir fasta"}, "pir fasta"}, {{"PAP INSIGHT"}, "PAP INSIGHT"},
      {{"PIR", "PAP"}, "PIR PAP"}, {{"PIR pir"}, ""},           {{"QUANTA", " "}, ""},
  };
  const std::string file = testing::TempDir() + "/layouts.ali";
  top.s(topvar::FILE) = file;
  for (const Case& c : cases) {
    // The outcome is judged by whether the file exists, so one left by an earlier case has to go
    // first.
    std::remove(file.c_str());
    // The length is set for each case because old values stay in the variable: the "PAP" of the
    // fourth case would otherwise still count in the fifth.
    top.len(3, topvar::ALIGNMENT_FORMAT) = static_cast<int>(c.values.size());
    for (std::size_t k = 0; k < c.values.size(); ++k)
      top.s(topvar::ALIGNMENT_FORMAT, static_cast<int>(k) + 1) = c.values[k];
    t.top().i(topvar::ERROR_STATUS) = 0;
    act61(t.run());
    const std::string log = t.take_log();
    SCOPED_TRACE(c.values[0] + "\n" + log);
    const bool refused = *c.named != '\0';
    EXPECT_EQ(std::filesystem::exists(file), !refused);
    // The message has to appear exactly when the case is refused, so this also fails if a layout
    // that is written draws the error.
    EXPECT_EQ(log.find("write_a_928E> A file holds one format, and more than one is named; nothing is "
                       "written (variable, formats, file): ALIGNMENT_FORMAT " +
                       std::string(c.named) + " " + file + "\n") != std::string::npos,
              refused);
  }
}

}  // namespace
