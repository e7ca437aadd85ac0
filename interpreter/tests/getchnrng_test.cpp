/*
 * Checks how getchnrng turns a pair of texts, each an alignment code or a residue with its chain,
 * into end residues, chains and an atom file. Each test builds its own Fixture, which loads the
 * variables from top.ini, sets two codes with their files and gives the second a range, then
 * empties the log so that a test sees just the messages of its own calls.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "interpreter/assign.h"
#include "interpreter/variables.h"
#include "residues/getchnrng.h"
#include "state/align_common.h"
#include "state/test_run.h"

namespace {

// Two alignment entries with their ranges, and a model of residues 1-3 of
// chain A.
struct Fixture {
  TestRun t;
  top_common& top = t.top();
  align_common aln;
  std::vector<ResNum> resnum{ResNum("1"), ResNum("2"), ResNum("3")};
  std::vector<char> chain{'A', 'A', 'A'};
  Fixture() {
    rditop(top, t.run().units, 11, TESSARIN_SOURCE_DIR "/lib/top.ini", 0);
    top.i(topvar::STOP_ON_ERROR) = 99;
    assgn(top, 2, "SET ALIGN_CODES = 1abc 2xyz, ATOM_FILES = f1.pdb f2.pdb", 1, true);
    alloc<Chars<5>, 2>(aln.range, std::array<int, 2>{1, 1}, std::array<int, 2>{2, 2}, false);
    alloc<char, 2>(aln.alnchn, std::array<int, 2>{1, 1}, std::array<int, 2>{2, 2}, false);
    // The first index is the end of the range, the second the entry: 2xyz runs from 5 to 90.
    aln.range(1, 2) = "5";
    aln.range(2, 2) = "90";
    aln.alnchn(1, 2) = 'B';
    aln.alnchn(2, 2) = 'B';
    aln.noaln = 0;
    t.take_log();
  }
  ChainRange get(std::string_view a, std::string_view b) {
    return getchnrng(top, aln, a, b, resnum, chain, 3);
  }
};

TEST(Getchnrng, CodesAndResidueSpecifications) {
  Fixture f;
  ChainRange r = f.get("1:A", "3:A");
  EXPECT_EQ(r.res1, "1");
  EXPECT_EQ(r.res2, "3");
  EXPECT_EQ(r.chn1, 'A');
  EXPECT_TRUE(r.atom_file.empty());
  // A code in first place settles both ends: the 10:A after it is not used.
  r = f.get("2xyz", "10:A");
  EXPECT_EQ(r.res1, "5");
  EXPECT_EQ(r.res2, "90");
  EXPECT_EQ(r.chn2, 'B');
  r = f.get("1:A", "2xyz");
  EXPECT_EQ(r.atom_file, "f2.pdb");
  EXPECT_EQ(f.t.take_log(), "");
}

TEST(Getchnrng, UnknownCodesAreReportedAndGiveNoRange) {
  Fixture f;
  ChainRange r = f.get("9zzz", "8zzz");
  std::string log = f.t.take_log();
  EXPECT_NE(log.find("getchnr_592E>"), std::string::npos) << log;
  EXPECT_TRUE(r.res1.empty());
  EXPECT_TRUE(r.atom_file.empty());
  // With noaln set, the call is reported although 1abc is among ALIGN_CODES.
  f.aln.noaln = 1;
  f.get("1abc", "");
  EXPECT_NE(f.t.take_log().find("getchnr_592E>"), std::string::npos);
}

}  // namespace
