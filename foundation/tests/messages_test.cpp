#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "state/rdmsg.h"
#include "state/test_run.h"

namespace {

// Loads a message library written from text into the run.
void load_library(TestRun& t, const std::string& text) {
  std::string path = testing::TempDir() + "/messages_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".lib";
  std::ofstream(path) << text;
  rdmsg(path, t.top());
}

// Messages of each level and with the placeholder texts the tests need.
const char* kLibrary =
    "M 1 1 0\ninfo\n\n"
    "M 2 2 0\ndetail\n\n"
    "M 3 3 0\nwarn\n\n"
    "M 4 4 0\nerror\n\n"
    "M 5 1 0\nfive\n\n"
    "M 223 1 0\nhead\n\n"
    "M 1000 1 0\nlast\n\n"
    "M 10 1 0\nA@I1B\n\n"
    "M 11 1 0\nA@I2@I6B\n\n"
    "M 12 1 0\nA@R1B\n\n"
    "M 13 1 0\nA@S1B\n\n"
    "M 14 1 0\nA@S2B\n\n"
    "M 15 1 0\nA@L1@L4B\n\n"
    "M 16 1 0\nA@i1B\n\n"
    "M 17 1 0\nA@r1B\n\n"
    "M 18 1 0\nA@s1B\n\n"
    "M 19 1 0\nA@l1B\n\n"
    "M 20 1 0\nA@Q1B\n\n"
    "M 21 1 0\nA@i2B\n\n"
    "M 22 1 0\nA@I1\n\n"
    "M 23 1 0\nAB@\n\n"
    "M 24 1 0\nA@S5@i4B\n\n"
    "M 30 1 0\nfirst\nsecond\n\n"
    "M 31 1 0\nfirst\n#not a comment\nM third\n\n"
    "M 32 1 0\nA@I1\nB\n\n";

// The head of a line of routine "r": name, number and mark.
std::string head(int n, char mark = '_') {
  std::string num = std::to_string(n);
  return "r______" + std::string(4 - num.size(), '_') + num + mark + "> ";
}

class Messages : public testing::Test {
 protected:
  void SetUp() override { load_library(t, kLibrary); }
  std::string write(int n, std::string_view routine, const MsgArgs& a = {}) {
    t.take_log();
    wrtmsg(n, routine, a);
    return t.take_log();
  }
  TestRun t;
};

TEST_F(Messages, LineHead) {
  struct Case {
    int n;
    std::string routine;
    std::string line;
  } cases[] = {
      {1, "openf5", "openf5____1_> info\n"},
      {3, "openf5", "openf5____3W> warn\n"},
      {223, "openf5", "openf5__223_> head\n"},
      {1000, "rdabrk", "rdabrk_1000_> last\n"},
      {5, "abcdefg", "abcdefg___5_> five\n"},
      {5, "abcdefghij", "abcdefg___5_> five\n"},
      {5, "", "__________5_> five\n"},
      {5, "a b  ", "a b_______5_> five\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.n, c.routine), c.line) << c.routine;
}

TEST_F(Messages, Placeholders) {
  std::vector<int> ints{1, -23};
  std::vector<float> reals{1.5f, -0.25f};
  std::vector<std::string> texts{"ab  ", "", "c"};
  std::vector<int> logs{1, 0};
  struct Case {
    int n;
    MsgArgs a;
    std::string line;
  } cases[] = {
      {10, {.I = {42}}, "A      42B"},
      {10, {}, "A        B"},                   // absent: 8 blank columns
      {11, {.I = {1, 7}}, "A       7        B"},  // I6 is no placeholder: 8 blanks
      {12, {.R = {3.14159f}}, "A       3.1416B"},
      {12, {.R = {-12345678.0f}}, "A ************B"},
      {12, {}, "A             B"},
      {10, {.I = {123456789}}, "A *******B"},
      {13, {.S = {"text  "}}, "A textB"},
      {13, {}, "AB"},                           // absent text: nothing
      {14, {.S = {"x", "  ab  "}}, "A   abB"},
      {15, {.L = {true, std::nullopt, std::nullopt, false}}, "A T FB"},
      {15, {}, "A    B"},
      {16, {.i = {ints}}, "A       1     -23B"},
      {16, {.i = {std::span<const int>{}}}, "AB"},  // empty array
      {17, {.r = {reals}}, "A       1.5000      -0.2500B"},
      {18, {.s = {texts}}, "A ab  cB"},
      {19, {.l = {logs}}, "A T FB"},
      {20, {.I = {1}}, "AB"},  // unknown type letter: dropped
      {21, {.i = {std::nullopt, ints}}, "A       1     -23B"},
      {22, {.I = {5}}, "A       5"},
      {23, {}, "AB"},          // at sign at the end of the text
      {24, {.S = {"x", "x", "x", "x"}, .i = {ints, ints, ints}}, "AB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(write(c.n, "r", c.a), head(c.n) + c.line + "\n") << c.n;
}

// A line holds 4096 columns: what a placeholder puts beyond them is lost,
// whether it is one long text or an array that crosses the end.
TEST_F(Messages, LinesEndAtColumn4096) {
  const std::string text(5000, 'x');
  EXPECT_EQ(write(13, "r", {.S = {text}}), head(13) + "A " + text.substr(0, 4096 - 16) + "\n");
  const std::vector<int> ints(600, 12);
  std::string want = head(16) + "A";
  for (int v : ints) want += " " + std::string(5, ' ') + std::to_string(v);
  want.resize(4096);
  while (want.back() == ' ') want.pop_back();
  EXPECT_EQ(write(16, "r", {.i = {ints}}), want + "\n");
}

TEST_F(Messages, LineBreaks) {
  const std::string indent(14, ' ');
  EXPECT_EQ(write(30, "r"), head(30) + "first\n" + indent + "second\n");
  EXPECT_EQ(write(31, "r"), head(31) + "first\n" + indent + "#not a comment\n" + indent + "M third\n");
  // Trailing blanks before a break are kept; a break at the end adds no line.
  EXPECT_EQ(write(32, "r"), head(32) + "A        \n" + indent + "B\n");
  load_library(t, "M 40 1 0\nx\n\n");
  t.top().msg.pool.replace(0, 4, "a\r\rb");
  t.top().msg.length[40] = 4;
  EXPECT_EQ(write(40, "r"), head(40) + "a\n" + indent + "\n" + indent + "b\n");
  t.top().msg.length[40] = 3;
  EXPECT_EQ(write(40, "r"), head(40) + "a\n" + indent + "\n");
}

TEST_F(Messages, LevelsAndRecovery) {
  top_common& top = t.top();
  top.i(topvar::STOP_ON_ERROR) = 5;
  // A level that is switched off prints nothing.
  top.i(topvar::OUTPUT_CONTROL, 2) = 0;
  EXPECT_EQ(write(2, "r"), "");
  EXPECT_EQ(top.i(topvar::ERROR_STATUS), 0);
  // Warnings do not count; errors count 1, or the smaller value the caller passes.
  write(3, "r");
  EXPECT_EQ(top.i(topvar::ERROR_STATUS), 0);
  EXPECT_EQ(write(4, "r", {.err = 0}), head(4, 'E') + "error\n");
  EXPECT_EQ(top.i(topvar::ERROR_STATUS), 0);
  write(4, "r", {.err = -3});
  EXPECT_EQ(top.i(topvar::ERROR_STATUS), 0);
  write(4, "r", {.err = 7});
  EXPECT_EQ(top.i(topvar::ERROR_STATUS), 1);
  // An error that is not printed still counts.
  top.i(topvar::OUTPUT_CONTROL, 4) = 0;
  top.i(topvar::ERROR_STATUS) = 0;
  EXPECT_EQ(write(4, "r"), "");
  EXPECT_EQ(top.i(topvar::ERROR_STATUS), 1);
}

TEST_F(Messages, WrtLevel) {
  top_common& top = t.top();
  top.i(topvar::OUTPUT_CONTROL, 3) = 0;
  top.i(topvar::OUTPUT_CONTROL, 6) = 1;
  EXPECT_FALSE(wrt_level(0));
  EXPECT_TRUE(wrt_level(1));
  EXPECT_FALSE(wrt_level(3));
  EXPECT_TRUE(wrt_level(5));
  EXPECT_FALSE(wrt_level(6));
  EXPECT_FALSE(wrt_msg(3));
  EXPECT_TRUE(wrt_msg(4));
}

TEST_F(Messages, Recover) {
  top_common& top = t.top();
  EXPECT_FALSE(recover(0));
  EXPECT_EQ(top.i(topvar::ERROR_STATUS), 0);
  EXPECT_EQ(t.log(), "");
  top.i(topvar::STOP_ON_ERROR) = 3;
  EXPECT_TRUE(recover(2));
  EXPECT_TRUE(recover(1));
  EXPECT_EQ(top.i(topvar::ERROR_STATUS), 2);
  EXPECT_THROW(recover(3), RunEnded);
  EXPECT_NE(t.log().find("recover____E> ERROR_STATUS >= STOP_ON_ERROR:        3       3\n"),
            std::string::npos);
}

// Each way a message ends the run: the first log line written, then the
// orderly end.
TEST_F(Messages, EndsTheRun) {
  struct Case {
    const char* what;
    int n;
    int stop_on_error;
    std::string first;
  } cases[] = {
      {"error at the preset limit", 4, 1,
       head(4, 'E') + "error\nrecover____E> ERROR_STATUS >= STOP_ON_ERROR:        1       1\n"},
      {"information with limit 0", 1, 0,
       head(1) + "info\nrecover____E> ERROR_STATUS >= STOP_ON_ERROR:        0       0\n"},
      {"number 0", 0, 5, "wrtmsg____E> msg_index out of range      0\n"},
      {"number 1001", 1001, 5, "wrtmsg____E> msg_index out of range   1001\n"},
      {"undefined number", 999, 5,
       "wrtmsg____E> msg_level out of range:      0\n"
       "             possibly because the message is undefined in messages.lib\n"},
  };
  for (const Case& c : cases) {
    t.top().i(topvar::ERROR_STATUS) = 0;
    t.top().i(topvar::STOP_ON_ERROR) = c.stop_on_error;
    t.take_log();
    try {
      wrtmsg(c.n, "r");
      ADD_FAILURE() << c.what << ": the run went on";
    } catch (const RunEnded& e) {
      EXPECT_TRUE(e.orderly) << c.what;
      EXPECT_EQ(e.status, 1) << c.what;  // an end by an error
    }
    std::string log = t.take_log();
    EXPECT_EQ(log.substr(0, c.first.size()), c.first) << c.what;
    EXPECT_NE(log.find("Starting time"), std::string::npos) << c.what;
  }
}

TEST_F(Messages, ErrorsCountedWhateverTheirStatus) {
  t.top().i(topvar::STOP_ON_ERROR) = 9;
  const long before = errors_counted();
  wrtmsg(4, "r");                    // an error
  wrtmsg(4, "r", {.err = 0});        // an error that does not count
  wrtmsg(1, "r");                    // information
  EXPECT_EQ(errors_counted() - before, 1);
  wrtmsg(4, "r");  // ERROR_STATUS stays 1, yet the new error is counted
  EXPECT_EQ(errors_counted() - before, 2);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);
}

// The two orderly ends: finish() throws the exit status, orderly_end()
// returns it; both write the same lines and close the same files.
int end_by_throw(int status) {
  try {
    finish(status);
  } catch (const RunEnded& e) {
    EXPECT_TRUE(e.orderly);
    return e.status;
  }
  return -1;
}

const struct {
  const char* what;
  int (*end)(int);
} kOrderlyEnds[] = {{"finish", end_by_throw}, {"orderly_end", orderly_end}};

TEST_F(Messages, FinishClosingLines) {
  for (const auto& c : kOrderlyEnds) {
    log_state().memory_total = [&] { log_line("memory total"); };
    log_state().cpu_start = cpu_seconds();
    t.run().units.files[18] = std::make_unique<UnitFile>();
    t.take_log();
    EXPECT_EQ(c.end(0), 0) << c.what;  // a normal end
    EXPECT_FALSE(t.run().units.is_open(18)) << c.what;
    std::string log = t.take_log();
    // Mask the closing time and the CPU time, which change from run to run.
    std::string expected =
        "memory total\n"
        "Starting time                                            : 2000/01/01  00:00:00.000\n"
        "Closing time                                             : YYYY/MM/DD  hh:mm:ss.sss\n"
        "Total CPU time [seconds]                                 :       0.00\n";
    ASSERT_EQ(log.size(), expected.size()) << c.what << log;
    log.replace(expected.find("YYYY"), 24, "YYYY/MM/DD  hh:mm:ss.sss");
    double cpu = std::stod(log.substr(log.size() - 11));
    EXPECT_LT(cpu, 1.0);
    log.replace(log.size() - 11, 10, "      0.00");
    EXPECT_EQ(log, expected) << c.what;
  }
}

// A log that could not be written (here a full device) makes a normal end
// a failed one: the results that were in the log are lost.
TEST_F(Messages, FinishWithTheLogLostEndsAsFailed) {
  for (const auto& c : kOrderlyEnds) {
    log_state().memory_total = {};
    std::FILE* const kept = log_state().out;
    log_state().out = std::fopen("/dev/full", "w");
    ASSERT_NE(log_state().out, nullptr);
    log_line("a result that is lost");
    const int status = c.end(0);
    std::fclose(log_state().out);
    log_state().out = kept;
    EXPECT_EQ(status, 1) << c.what;
  }
}

TEST(ImmediateStop, ThrowsWithItsText) {
  TestRun t;
  try {
    immediate_stop("str_sn5___E> increase MAXN: ");
    FAIL();
  } catch (const RunEnded& e) {
    EXPECT_FALSE(e.orderly);
    EXPECT_EQ(e.text, "str_sn5___E> increase MAXN: ");
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(t.log(), "");
}

}  // namespace
