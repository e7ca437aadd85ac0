#include <gtest/gtest.h>

#include <string>

#include "interpreter/execute.h"
#include "interpreter/test_run.h"
#include "interpreter/variables.h"

namespace {

struct Exec {
  TestRun t;
  top_common& top = t.top();
  Exec() {
    top.topini_path = TESSARIN_SOURCE_DIR "/lib/top.ini";
    rditop(top, t.run().units, 11, top.topini_path, 0);
    top.i(topvar::STOP_ON_ERROR) = 99;
    t.take_log();
  }
};

TEST(Execute, CommandHasRunFlags) {
  Exec e;
  top_common& top = e.top;
  cmdexec(e.t.run(), 1, "NOT_A_COMMAND FILE = 'x'");
  EXPECT_EQ(top.com_ran[1], 1);
  EXPECT_EQ(top.s(topvar::FILE), "x");   // code 1 still makes its assignments
  // IF runs ENERGY as a nested statement: both flags are set; a command of a
  // subsystem not built yet warns and still counts as run.
  cmdexec(e.t.run(), 24, "IF ARGUMENTS = 1 1, OPERATION = 'eq', THEN_COMMAND = 'ENERGY'");
  EXPECT_EQ(top.com_ran[40], 1);
  EXPECT_EQ(top.com_ran[24], 1);
  EXPECT_EQ(top.s(topvar::OPERATION), "EQ");
  EXPECT_NE(e.t.take_log().find("act40___524W> Command not available in this build; nothing done: ENERGY"),
            std::string::npos);
  // RESET clears every flag, then its own is set.
  cmdexec(e.t.run(), 11, "RESET");
  for (int code = 1; code <= 110; ++code) EXPECT_EQ(top.com_ran[code], code == 11 ? 1 : 0) << code;
  EXPECT_EQ(top.s(topvar::FILE), "DEFAULT");
  // A code outside the table is reported and sets no flag.
  top.i(topvar::STOP_ON_ERROR) = 99;
  cmdexec(e.t.run(), 111, "X");
  EXPECT_NE(e.t.take_log().find("cmdexec_235E> Code or type out of range:     111"), std::string::npos);
}

TEST(Execute, ResidueSpanFromVariableOrSchedule) {
  Exec e;
  ::Run& run = e.t.run();
  top_common& top = e.top;
  run.sched.irngsch[1][1] = 3;
  run.sched.irngsch[1][2] = 40;
  top.i(topvar::RESIDUE_SPAN_RANGE, 1) = -999;
  top.i(topvar::RESIDUE_SPAN_RANGE, 2) = 10;
  topappl1(run);
  EXPECT_EQ(run.restr.nrspan[1], 3);
  EXPECT_EQ(run.restr.nrspan[2], 10);
  // A step outside the schedule is reported and reset first.
  top.i(topvar::SCHEDULE_STEP) = 7;
  top.i(topvar::RESIDUE_SPAN_RANGE, 2) = -999;
  topappl1(run);
  EXPECT_EQ(top.i(topvar::SCHEDULE_STEP), 1);
  EXPECT_EQ(run.restr.nrspan[2], 40);
  EXPECT_NE(e.t.take_log().find("top_tes_451W>"), std::string::npos);
  // No steps at all: reported, and the span is left alone.
  top.i(topvar::N_SCHEDULE) = 0;
  topappl1(run);
  EXPECT_EQ(run.restr.nrspan[1], 3);
  EXPECT_NE(e.t.take_log().find("top_tes_452E>"), std::string::npos);
}

TEST(Execute, EchoCutsLongStatements) {
  Exec e;
  std::string text(130, 'x');
  wract(7, 12, text);
  std::string expected = "TOP_________>     7   12 " + std::string(57, 'x') + ";\n" +
                         std::string(22, ' ') + std::string(57, 'x') + ";\n" + std::string(22, ' ') +
                         std::string(16, 'x') + " \n\n";
  EXPECT_EQ(e.t.take_log(), expected);
}

}  // namespace

#include "interpreter/startup.h"

namespace {

TEST(Startup, JobNameDropsATrailingTop) {
  const std::pair<const char*, const char*> cases[] = {
      {"run1.top", "run1"}, {"run1.TOP", "run1.TOP"}, {".top", ""}, {"dir/a.top", "dir/a"}, {"tes", "tes"}};
  for (const auto& [script, job] : cases) EXPECT_EQ(job_name_of(script), job) << script;
}

}  // namespace
