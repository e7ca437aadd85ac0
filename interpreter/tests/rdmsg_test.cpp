/*
 * Checks how rdmsg turns a message library into the msg tables of top: a header line with index,
 * level and stop value, then text lines up to a blank one, all texts packed into one pool. The
 * tests write a small library to a file named after the running test, load it into a TestRun and
 * compare the entries by message number, with text_of cutting a text back out of the pool. Faulty
 * libraries must throw RunEnded, and their log is compared from its first character, so the error
 * has to be the first thing logged.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "state/rdmsg.h"
#include "state/test_run.h"

namespace {

// A library file private to the running test (tests run in parallel).
std::string lib_path() {
  return testing::TempDir() + "/rdmsg_" +
         testing::UnitTest::GetInstance()->current_test_info()->name() + ".lib";
}

std::string write_lib(const std::string& text) {
  std::string path = lib_path();
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // rdmsg opens the path. Binary mode keeps the line ends as given.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string text_of(top_common& top, int n) {
  // Starts count from 1 and substr from 0. Without this return, a start of 0 would wrap to a huge
  // offset and substr would throw.
  if (top.msg.length[n] <= 0) return "";
  return top.msg.pool.substr(top.msg.start[n] - 1, top.msg.length[n]);
}

TEST(Rdmsg, TextsLevelsAndPositions) {
  TestRun t(false);
  top_common& top = t.top();
  // Only an upper-case M in the first column opens a message, so 8 and 9 are skipped. Inside a
  // text nothing but a blank line ends it: "#inside" and "M 11 1 0" become text of message 10.
  rdmsg(write_lib("# comment\n"
                  "M 7 2 1\nabc\nde   \n\n"
                  "# between\n"
                  "m 8 1 0\nignored\n"
                  " M 9 1 0\n"
                  "M  10 3 0\nfirst\n#inside\nM 11 1 0\n\n"
                  "M 12 4 0\n"),
        top);
  EXPECT_EQ(top.msg.start[7], 1);
  // "abc", one separator and "de" make 6; the trailing blanks of "de" are dropped.
  EXPECT_EQ(top.msg.length[7], 6);
  EXPECT_EQ(text_of(top, 7), "abc\rde");
  EXPECT_EQ(top.msg.level[7], 2);
  EXPECT_EQ(top.msg.stop[7], 1);
  EXPECT_EQ(top.msg.start[10], 7);  // starts on the separator after "de"
  EXPECT_EQ(text_of(top, 10), "first\r#inside\rM 11 1 0");
  EXPECT_EQ(top.msg.level[10], 3);
  // Level 0 marks a number for which no message was read.
  for (int n : {8, 9, 11}) EXPECT_EQ(top.msg.level[n], 0) << n;
  EXPECT_EQ(top.msg.level[12], 4);  // header at the end of the file: empty text
  EXPECT_EQ(top.msg.length[12], 0);
}

TEST(Rdmsg, LastTextWithAndWithoutClosingBlank) {
  // The first ending closes the text by the end of the file, the second by a blank line.
  for (const char* end : {"\n", "\n\n"}) {
    TestRun t(false);
    rdmsg(write_lib(std::string("M 1 1 0\nabc\ndef") + end), t.top());
    EXPECT_EQ(text_of(t.top(), 1), "abc\rdef") << end;
  }
}

TEST(Rdmsg, EmptyTextLeavesNeighboursIntact) {
  TestRun t(false);
  top_common& top = t.top();
  // The blank line right after header 2 closes its text at once, so "M 3 1 0" is read as a header
  // and not as text.
  rdmsg(write_lib("M 1 1 0\nabc\n\nM 2 3 0\n\nM 3 1 0\nxyz\n\n"), top);
  EXPECT_EQ(text_of(top, 1), "abc");
  EXPECT_EQ(top.msg.length[2], 0);
  EXPECT_EQ(top.msg.level[2], 3);
  EXPECT_EQ(text_of(top, 3), "xyz");
  EXPECT_EQ(text_of(top, 1), "abc");
}

TEST(Rdmsg, LongLinesAreCutAndLaterHeadersWin) {
  TestRun t(false);
  top_common& top = t.top();
  rdmsg(write_lib("M 1 1 0\n" + std::string(200, 'x') + "\n\nM 1 3 0\nnew\n\n"), top);
  EXPECT_EQ(text_of(top, 1), "new");
  EXPECT_EQ(top.msg.level[1], 3);
  // Reads a second library into the same top: message 1 is replaced again, and its 200 characters
  // are cut to 128.
  rdmsg(write_lib("M 1 1 0\n" + std::string(200, 'x') + "\n\n"), top);
  EXPECT_EQ(text_of(top, 1), std::string(128, 'x'));
}

TEST(Rdmsg, PathIsExpanded) {
  TestRun t(false);
  std::string path = write_lib("M 5 1 0\nfive\n\n");
  setenv("TESSARIN_RDMSG_DIR", testing::TempDir().c_str(), 1);
  // The file name repeats what lib_path builds from the test's name, so renaming the test means
  // changing it here too.
  rdmsg("${TESSARIN_RDMSG_DIR}/rdmsg_PathIsExpanded.lib", t.top());
  EXPECT_EQ(text_of(t.top(), 5), "five");
}

TEST(Rdmsg, PoolLimitCountsTheLastSeparator) {
  // 1000 lines of 127 characters and their separators fill the pool exactly;
  // one more character does not fit.
  std::string lib = "M 1 1 0\n";
  for (int k = 0; k < 1000; ++k) lib += std::string(127, 'a') + "\n";
  {
    // The block ends this run before the next one starts, as the runs share one log.
    TestRun t(false);
    rdmsg(write_lib(lib), t.top());
    // 1000 lines of 127 + 1 characters take 128000 places, but the length leaves out the final
    // separator.
    EXPECT_EQ(t.top().msg.length[1], 128000 - 1);
  }
  TestRun t(false);
  EXPECT_THROW(rdmsg(write_lib(lib + "b\n"), t.top()), RunEnded);
  // The 68 characters are the whole line with its line feed; 128001 needed and 128000 available
  // are printed with no blank between them.
  EXPECT_EQ(t.log().substr(0, 68),
            "rdmsg_______E> Too many characters in the message lib: 128001128000\n");
}

TEST(Rdmsg, BrokenLibrariesEndTheRun) {
  struct Case {
    std::string lib;
    std::string line;
  } cases[] = {
      {"M 0 1 0\nx\n\n", "rdmsg_______E> Message index out of range:      0\n"},
      {"M 1001 1 0\nx\n\n", "rdmsg_______E> Message index out of range:   1001\n"},
      {"M 3 5 0\nx\n\n", "rdmsg_______E> Message level out of range:      3     5\n"},
      {"M 3 1 2\nx\n\n", "rdmsg_______E> Message ISTOP out of range:      3     2\n"},
      {"M x 1 0\nx\n\n", "rdmsg_______E> Message header not readable: M x 1 0\n"},
  };
  for (const Case& c : cases) {
    TestRun t(false);
    std::string path = write_lib(c.lib);
    EXPECT_THROW(rdmsg(path, t.top()), RunEnded) << c.line;
    // Compares only as much of the log as the expected line is long, so later output does not
    // matter.
    EXPECT_EQ(t.log().substr(0, c.line.size()), c.line);
  }
  TestRun t(false);
  EXPECT_THROW(rdmsg("/nonexistent/messages.lib", t.top()), RunEnded);
}

TEST(Rdmsg, HeaderNumbersReadAsStrtolReadsThem) {
  struct Case {
    const char* header;
    bool read;  // otherwise "not readable"
  } cases[] = {
      {"M +7, 2,1", true},     // a plus sign, commas between the numbers
      {"M \t7\v2 1", true},    // any white space before a number
      {"M 7 ,\v2 1", true},    // separators, then white space
      {"M 7 \v,2 1", false},   // white space, then a comma: no number
      {"M +-7 2 1", false},    // two signs
      {"M + 7 2 1", false},    // a sign apart from its digits
      {"M 7 2", false},        // the third number missing
  };
  for (const Case& c : cases) {
    TestRun t(false);
    const std::string path = write_lib(std::string(c.header) + "\nabc\n\n");
    if (c.read) {
      rdmsg(path, t.top());
      EXPECT_EQ(t.top().msg.level[7], 2) << c.header;
      EXPECT_EQ(t.top().msg.stop[7], 1) << c.header;
      EXPECT_EQ(text_of(t.top(), 7), "abc") << c.header;
    } else {
      EXPECT_THROW(rdmsg(path, t.top()), RunEnded) << c.header;
      // 43 characters reach just to the colon, which leaves out the header echoed after it.
      EXPECT_EQ(t.log().substr(0, 43), "rdmsg_______E> Message header not readable:") << c.header;
    }
  }
  // A number beyond the range of long is held at its limit, out of range.
  TestRun t(false);
  EXPECT_THROW(rdmsg(write_lib("M 99999999999999999999 1 0\nx\n\n"), t.top()), RunEnded);
  EXPECT_EQ(t.log().substr(0, 42), "rdmsg_______E> Message index out of range:");
}

TEST(Rdmsg, ShippedLibraryIsWellFormed) {
  TestRun t;  // loads lib/messages.lib
  // A level above 0 shows that the library defines the number.
  for (int n : {214, 216, 217, 219, 220, 223, 224, 225, 226, 227, 228, 229, 230})
    EXPECT_GT(t.top().msg.level[n], 0) << n;
}

}  // namespace
