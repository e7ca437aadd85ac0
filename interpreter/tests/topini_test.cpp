/*
 * Checks how rditop turns the text of a top.ini into names, lengths, fixed flags and values in the
 * TOP store, and how it reports lines it cannot take. The first case reads the top.ini of the
 * source tree and holds it against the dispatch table and the slot constants. The others write a
 * small file of their own with temp_file and read that. Every case builds its own TestRun and
 * searches its log for the messages.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "interpreter/dispatch.h"
#include "interpreter/variables.h"
#include "state/test_run.h"

namespace {

// The running test's name becomes part of the file name, so cases do not overwrite each other's
// input.
std::string temp_file(const std::string& text) {
  std::string path = testing::TempDir() + "/topini_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // rditop opens the path. Binary mode keeps the line ends as written.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

const std::string kShipped = TESSARIN_SOURCE_DIR "/lib/top.ini";

TEST(TopIni, ShippedFileMatchesDispatchTableAndSlots) {
  TestRun t;
  top_common& top = t.top();
  rditop(top, t.run().units, 11, kShipped, 0);
  std::string log = t.log();
  // 540 reports a wrong number of values, 223 a table limit. The bare digits are searched, so they
  // must not turn up anywhere else in the log either.
  EXPECT_EQ(log.find("540"), std::string::npos) << log;
  EXPECT_EQ(log.find("223"), std::string::npos) << log;
  EXPECT_EQ(top.ntypcom, 110);
  for (int code = 1; code <= 110; ++code) {
    const Command* c = command(code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->code, code);
    EXPECT_EQ(top.comwords[code], c->word) << "code " << code;
  }
  // The slot constants name the variables that top.ini puts there.
  EXPECT_EQ(top.names[KIND_INTEGER][topvar::OUTPUT_CONTROL], "OUTPUT_CONTROL");
  EXPECT_EQ(top.names[KIND_INTEGER][topvar::OPTIMIZATON_METHOD], "OPTIMIZATON_METHOD");
  EXPECT_EQ(top.names[KIND_STRING][topvar::ATOM_FILES2], "ATOM_FILES2");
  EXPECT_EQ(top.names[KIND_LOGICAL][topvar::NONBONDED_EXCLUSIONS], "NONBONDED_EXCLUSIONS");
  EXPECT_EQ(top.names[KIND_REAL][topvar::REFERENCE_DISTANCE], "REFERENCE_DISTANCE");
  EXPECT_EQ(top.lengths[KIND_INTEGER][topvar::OUTPUT_CONTROL], 5);
  EXPECT_EQ(top.i(topvar::STOP_ON_ERROR), 1);
  EXPECT_EQ(top.i(topvar::N_SCHEDULE), 1);
  EXPECT_EQ(top.lengths[KIND_REAL][topvar::VIOL_REPORT_CUT], 33);
  // Library-directory macros of STRING defaults are expanded.
  EXPECT_EQ(top.s(topvar::RESIDUE_TYPE_LIB).rfind(top.lib_dir, 0), 0u);
}

TEST(TopIni, SectionTwoLines) {
  TestRun t;
  top_common& top = t.top();
  top.lib_dir = "/lib/";
  top.r(2, 3) = 7.5f;   // beyond the defaults: kept
  // At 99 the 540 message is logged and reading goes on. The value survives the read because the
  // line for slot 7 has a lower-case kind and is skipped.
  top.i(topvar::STOP_ON_ERROR) = 99;
  std::string path = temp_file(
      "header\n"
      "   2SET\n"
      "   3STOP\n"
      "    KEYWORDS:\n"
      "   2REAL    R2                      0  1.5 2 abc 4\n"
      "   6INTEGER OUTPUT_CONTROL          5  1 1 1 1   # four values only\n"
      "   9INTEGER NINE                    0  -3\n"
      "   4STRING  S3                      3  'a b'\n"
      "   5STRING  LIBFILE                 0  '${LIB}x.lib' plain\n"
      "   1LOGICAL SW                      0  ON maybe off\n"
      "   7integer IGNORED                 0  1\n"
      "    END OF FILE\n");
  rditop(top, t.run().units, 11, path, 0);
  std::string log = t.log();
  // The highest code counts, not the number of lines: codes 2 and 3 give 3, and the gap at 1 keeps
  // its placeholder.
  EXPECT_EQ(top.ntypcom, 3);
  EXPECT_EQ(top.comwords[1], "undefinedC");
  EXPECT_EQ(top.comwords[3], "STOP");
  EXPECT_EQ(top.lengths[KIND_REAL][2], 2);   // reading stops at abc
  EXPECT_FLOAT_EQ(top.r(2, 2), 2.0f);
  EXPECT_FLOAT_EQ(top.r(2, 3), 7.5f);
  EXPECT_NE(log.find("rditop__540E> Fixed number of values:       5  values given:       4"), std::string::npos)
      << log;
  // A fixed variable keeps its declared length of 5 although four values were given.
  EXPECT_EQ(top.lengths[KIND_INTEGER][6], 5);
  EXPECT_TRUE(top.fixed[KIND_INTEGER][6]);
  EXPECT_EQ(top.niprm, 9);
  EXPECT_EQ(top.names[KIND_INTEGER][7], "undefinedI");
  EXPECT_EQ(vartyp(top, "IGNORED").kind, KIND_NONE);
  EXPECT_EQ(top.s(4, 1), "a b");
  EXPECT_EQ(top.s(4, 2), "");
  // A fixed STRING may have fewer defaults than its count, so one value out of 3 brings no
  // message.
  EXPECT_EQ(top.lengths[KIND_STRING][4], 3);
  EXPECT_EQ(top.s(5, 1), "/lib/x.lib");
  EXPECT_EQ(top.s(5, 2), "plain");
  EXPECT_EQ(top.lengths[KIND_LOGICAL][1], 3);
  // Only ON gives 1. The words maybe and off both give 0 but still count towards the length of 3.
  EXPECT_EQ(top.l(1, 1), 1);
  EXPECT_EQ(top.l(1, 2), 0);
  EXPECT_EQ(top.l(1, 3), 0);
  VarRef v = vartyp(top, "NINE");
  EXPECT_EQ(v.kind, KIND_INTEGER);
  EXPECT_EQ(v.slot, 9);
  EXPECT_EQ(top.i(9), -3);
}

TEST(TopIni, SlotsBeyondTheTablesAreReportedNotStored) {
  TestRun t;
  top_common& top = t.top();
  top.i(topvar::STOP_ON_ERROR) = 99;
  std::string path = temp_file(
      "h\n 111TOO_HIGH\n    KEYWORDS:\n"
      " 121INTEGER BEYOND                  0  5\n"
      "   1INTEGER ONE                     0  1\n"
      "    END OF FILE\n");
  rditop(top, t.run().units, 11, path, 0);
  std::string log = t.log();
  EXPECT_NE(log.find("MTYPCOM"), std::string::npos) << log;
  EXPECT_NE(log.find("MIPRM"), std::string::npos) << log;
  // Code 111 raised the count above the table; it is cut back to 110 once the section is read.
  EXPECT_EQ(top.ntypcom, 110);
  EXPECT_EQ(vartyp(top, "BEYOND").kind, KIND_NONE);
  EXPECT_EQ(vartyp(top, "ONE").slot, 1);
}

// When the slot message ends the run, the count still holds no more slots
// than the store has (whoever looks at the store afterwards reads within it).
TEST(TopIni, SlotBeyondTheTableEndingTheRunLeavesTheCountWithinTheStore) {
  TestRun t;
  top_common& top = t.top();
  std::string path = temp_file(
      "h\n    KEYWORDS:\n"
      " 140STRING  BEYOND                  0  'x'\n"
      "    END OF FILE\n");
  // STOP_ON_ERROR is not raised here, so message 223 throws out of rditop. The count was already
  // set to min(140, 130) by then.
  EXPECT_THROW(rditop(top, t.run().units, 11, path, 0), RunEnded);
  EXPECT_NE(t.log().find("rditop__223E>"), std::string::npos) << t.log();
  EXPECT_EQ(top.nsprm, top_common::MSPRM);
}

TEST(TopIni, MissingTerminatorEndsTheRun) {
  TestRun t;
  std::string path = temp_file("h\n   2SET\n");
  // The input stops after a command line, so the search for the KEYWORDS: line runs out of lines.
  EXPECT_THROW(rditop(t.top(), t.run().units, 11, path, 0), RunEnded);
  EXPECT_NE(t.log().find("rditop__539E> Bad top.ini file:"), std::string::npos) << t.log();
}

}  // namespace
