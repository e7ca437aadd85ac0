// Schedule files: the step-table reader on a table of cases, the written
// file against a golden file, round trips, READ_SCHEDULE, WRITE_SCHEDULE and
// MAKE_SCHEDULE with the library of schedules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "optimization/optimization_commands.h"
#include "optimization/schedule.h"
#include "restraints/tests/started_run.h"

namespace {

namespace fs = std::filesystem;

std::string temp_file(const std::string& name, const std::string& text) {
  const fs::path dir = fs::temp_directory_path() / ("tessarin_sched_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool has(const std::string& s, const std::string& p) { return s.find(p) != std::string::npos; }

class Schedules : public ::testing::Test {
 protected:
  Schedules() { s.top().i(topvar::STOP_ON_ERROR) = 99; }
  sched_common& sched() { return s.run().sched; }
  int& n_schedule() { return s.top().i(topvar::N_SCHEDULE); }
  // Reads text as a schedule file with 33 groups and no scaling.
  bool read(const std::string& text) {
    const std::vector<float> ones(33, 1.0f);
    return read_schedule(11, temp_file("t.sch", text), sched(), n_schedule(), 33, ones);
  }
  StartedRun s;
};

}  // namespace

TEST_F(Schedules, StepTables) {
  struct Case {
    std::string text;
    int steps;
    std::vector<std::array<int, 2>> method_bound;  // of each step
    std::string message;                           // expected in the log ("" none)
  };
  const std::string pre = "any preamble\n#  MTH NRNG\n-----\n";
  const std::string full33 = " 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 "
                             "1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0";
  const std::vector<Case> cases = {
      // The end of the file and a line starting "#" end the table alike.
      {pre + "1 1 4" + full33 + "\n2 3 9" + full33, 2, {{1, 4}, {3, 9}}, ""},
      {pre + "1 1 4" + full33 + "\n2 3 9" + full33 + "\n# end\n5 1 1\n", 2, {{1, 4}, {3, 9}}, ""},
      // Step numbers are ignored; methods and bounds round to the nearest.
      {pre + "5 1.6 7.5" + full33 + "\n7 1 2" + full33 + "\n9 3 1" + full33 + "\n", 3,
       {{2, 8}, {1, 2}, {3, 1}}, ""},
      // A blank first character does not end the table; a short line keeps
      // the method and bound of the line before, and its factors are 1.0.
      {pre + "1 3 8" + full33 + "\n # not the end\n\n", 3, {{3, 8}, {3, 8}, {3, 8}}, "rdsch___222W>"},
      // No dash line: nothing is read.
      {"no dash line\n1 1 1\n", -1, {}, "rdsch_i_221E>"},
      // A first step line with fewer than three numbers is refused whole.
      {pre + "1 1\n2 1 5" + full33 + "\n", -1, {}, "rdsch_i_760E>"},
      // A negative factor is refused with the whole table.
      {pre + "1 1 4" + full33 + "\n2 1 9 1.0 -0.5" + full33.substr(8) + "\n", -1, {},
       "rdsch_i_862E> Schedule factor negative or not a number; the schedule is not read (step, "
       "group, factor):       2       2      -0.5000"},
      // A line of text, or a word that is no finite number before the
      // comment, is no step: the table is refused whole, naming the line.
      {pre + "1 1 4" + full33 + "\nnot a step\n2 3 9" + full33 + "\n", -1, {},
       "rdsch_i_923E> Line       5 of the schedule file is no step: it holds a word that is not a "
       "number; no steps were read:"},
      {pre + "1 1 4" + full33 + "\n2 3 9 1.0 nan 1.0\n", -1, {}, "rdsch_i_923E> Line       5"},
      {pre + "1 1 4 1.0 1e40\n", -1, {}, "Line: 1 1 4 1.0 1e40\n"},
      {pre + "1 1 4 x" + full33 + "\n", -1, {}, "rdsch_i_923E> Line       4"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    n_schedule() = 1;
    sched() = sched_common{};
    s.take_log();
    const bool ok = read(c.text);
    const std::string log = s.take_log();
    SCOPED_TRACE("case " + std::to_string(i) + "\n" + log);
    if (c.steps < 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(n_schedule(), 1);
      EXPECT_EQ(sched().irngsch[1][2], 1000000);  // the start-up schedule stays
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(n_schedule(), c.steps);
      for (int k = 1; k <= c.steps; ++k) {
        EXPECT_EQ(sched().imthsch[k], c.method_bound[k - 1][0]) << k;
        EXPECT_EQ(sched().irngsch[k][1], 0) << k;
        EXPECT_EQ(sched().irngsch[k][2], c.method_bound[k - 1][1]) << k;
        EXPECT_FLOAT_EQ(sched().scfsch[k][33], 1.0f) << k;
      }
    }
    if (c.message.empty())
      EXPECT_FALSE(has(log, "W>") || has(log, "E>"));
    else
      EXPECT_TRUE(has(log, c.message));
  }
}

TEST_F(Schedules, MissingFactorsAndTheStepLimit) {
  // Step 3 gives two factors and a comment: the rest are 1.0 (message 222).
  ASSERT_TRUE(read("-\n1 1 2 0.1\n2 1 4 0.2\n3 1 8 1.0 0.5 # a comment 7 7\n"));
  EXPECT_EQ(n_schedule(), 3);
  EXPECT_FLOAT_EQ(sched().scfsch[3][1], 1.0f);
  EXPECT_FLOAT_EQ(sched().scfsch[3][2], 0.5f);
  EXPECT_FLOAT_EQ(sched().scfsch[3][3], 1.0f);
  EXPECT_TRUE(has(s.take_log(), "rdsch___222W> Schedule step with fewer factors than restraint groups; the missing ones are 1.0:       3"));

  // Exactly 50 steps are read whole; a 51st is refused and not stored.
  std::string fifty = "-\n";
  for (int k = 1; k <= 50; ++k) fifty += std::to_string(k) + " 1 " + std::to_string(k) + " 1 1 1\n";
  sched().imthsch[1] = 0;
  ASSERT_TRUE(read(fifty));
  EXPECT_EQ(n_schedule(), 50);
  EXPECT_FALSE(has(s.take_log(), "223E>"));
  ASSERT_TRUE(read(fifty + "51 3 51\n"));
  EXPECT_EQ(n_schedule(), 50);
  EXPECT_EQ(sched().irngsch[50][2], 50);
  EXPECT_TRUE(has(s.take_log(), "rdsch_i_223E> Too small: MAXSCH needed:      51 available:      50"));
}

TEST_F(Schedules, WrittenFileAndRoundTrip) {
  // The start-up schedule with 33 groups: a 209-character dash line; the
  // bound 1000000 is written in full, after a blank.
  const std::string text = schedule_text(sched(), 1, 33);
  const std::string golden = TESSARIN_SOURCE_DIR "/optimization/tests/golden/startup.sch";
  if (std::getenv("TESSARIN_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, slurp(golden));

  // Values too wide for the classic columns survive a round trip.
  sched_common& sc = sched();
  sc.imthsch[2] = 100, sc.irngsch[2][2] = 9999;
  for (int g = 1; g <= 33; ++g) sc.scfsch[2][g] = 0.001f * g;
  sc.scfsch[2][1] = 123.456f, sc.scfsch[2][2] = 1234.5f, sc.scfsch[2][3] = 10.25f;
  sc.scfsch[2][4] = 3.0e15f;
  const sched_common written = sc;
  ASSERT_TRUE(read(schedule_text(sc, 2, 33)));
  EXPECT_EQ(n_schedule(), 2);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(sc.imthsch[k], written.imthsch[k]);
    EXPECT_EQ(sc.irngsch[k][2], written.irngsch[k][2]);
    for (int g = 1; g <= 33; ++g) EXPECT_FLOAT_EQ(sc.scfsch[k][g], written.scfsch[k][g]) << k << " " << g;
  }
  EXPECT_FALSE(has(s.take_log(), "222W>"));
}

TEST_F(Schedules, ReadAndWriteCommandsScaleOnReading) {
  const std::string dir = fs::path(temp_file("x", "")).parent_path().string();
  s.exec("WRITE_SCHEDULE FILE = 'DEFAULT', ROOT_NAME = 'm', FILE_ID = 'DEFAULT', ID1 = 1, ID2 = 2, "
         "FILE_EXT = '.sch', OUTPUT_DIRECTORY = '" + dir + "'");
  const std::string written = dir + "/m.S00010002.sch";
  EXPECT_EQ(s.top().s(topvar::FILE), written);
  ASSERT_TRUE(fs::exists(written));
  // Read back (the name without the extension is found with ".sch").
  s.exec("SET SCHEDULE_SCALE = 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2");
  s.exec("READ_SCHEDULE FILE = 'm.S00010002', DIRECTORY = '" + dir + "'");
  EXPECT_EQ(s.top().s(topvar::FILE), written);
  EXPECT_FLOAT_EQ(sched().scfsch[1][1], 2.0f);
  EXPECT_EQ(sched().irngsch[1][2], 1000000);
  // A negative scale is refused before the file is read.
  s.take_log();
  s.exec("SET SCHEDULE_SCALE = 2 2 2 2 -1 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2");
  s.exec("READ_SCHEDULE FILE = 'm.S00010002', DIRECTORY = '" + dir + "'");
  EXPECT_TRUE(has(s.take_log(), "rdsch___863E>"));
  EXPECT_FLOAT_EQ(sched().scfsch[1][1], 2.0f);
  s.exec("SET SCHEDULE_SCALE = 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1");
  // A missing file: reported, nothing read and nothing scaled.
  s.take_log();
  // The message names the file given, and FILE keeps it.
  s.exec("READ_SCHEDULE FILE = 'nothing_here.sch'");
  EXPECT_TRUE(has(s.take_log(), "225E> File does not exist: nothing_here.sch\n"));
  EXPECT_EQ(s.top().s(topvar::FILE), "nothing_here.sch");
  EXPECT_FLOAT_EQ(sched().scfsch[1][1], 2.0f);
  s.exec("READ_SCHEDULE FILE = 'nothing', DIRECTORY = '" + dir + "'");
  EXPECT_TRUE(has(s.take_log(), "225E> File does not exist: nothing\n"));
  EXPECT_EQ(s.top().s(topvar::FILE), "nothing");
}

TEST_F(Schedules, MakeScheduleFitsTheBlockToTheModel) {
  // Block 1 is a decoy; block 2 is the worked example: 10 steps, 3 closing.
  std::string lib = "#SCHEDULE  1 decoy\n-\n1 1 2 5 5 5\n";
  lib += "#SCHEDULE  3 example\n# MTH NRNG\n------\n";
  const int bounds[] = {2, 4, 8, 16, 32, 64, 128, 9999, 9999, 9999};
  for (int k = 1; k <= 10; ++k)
    lib += std::to_string(k) + " 1 " + std::to_string(bounds[k - 1]) + " " + std::to_string(0.1 * k) + "\n";
  lib += "#SCHEDULE    first bound 9999\n-\n1 1 9999 1\n2 3 40 2\n3 1 50 3\n";
  sched().schlib = temp_file("sched.lib", lib);
  s.run().restr.nphycns = 1;
  s.run().model.nres = 50;
  s.top().r(topvar::SCHEDULE_SCALE, 1) = 2.0f;
  // The interpreter checks SCHEDULE_STEP against N_SCHEDULE before the
  // command; the command keeps it within the new schedule.
  s.top().i(topvar::N_SCHEDULE) = 10;
  s.top().i(topvar::SCHEDULE_STEP) = 7;
  s.take_log();
  s.exec("MAKE_SCHEDULE LIBRARY_SCHEDULE = 2");
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "act49___586W>")) << log;  // no model read or built: a notice
  EXPECT_EQ(n_schedule(), 6);
  // Steps 6, 5, 4 take the factors of block steps 10, 9, 8; then all are doubled.
  const float expected[] = {0.2f, 0.4f, 0.6f, 1.6f, 1.8f, 2.0f};
  for (int k = 1; k <= 6; ++k) EXPECT_FLOAT_EQ(sched().scfsch[k][1], expected[k - 1]) << k;
  EXPECT_EQ(sched().irngsch[6][2], 64);
  EXPECT_EQ(s.top().i(topvar::SCHEDULE_STEP), 6);

  // A model of 30 residues and a block whose first bound is 9999 and the
  // second 40 keeps two steps; a blank closing field copies nothing.
  s.run().model.nres = 30;
  s.top().r(topvar::SCHEDULE_SCALE, 1) = 1.0f;
  s.top().i(topvar::SCHEDULE_STEP) = 0;
  s.top().i(topvar::LIBRARY_SCHEDULE) = 3;
  act49(s.run());
  EXPECT_EQ(n_schedule(), 2);
  EXPECT_FLOAT_EQ(sched().scfsch[2][1], 2.0f);
  EXPECT_EQ(sched().imthsch[2], 3);
  EXPECT_EQ(s.top().i(topvar::SCHEDULE_STEP), 1);

  // No such block: nothing read, changed or scaled.
  s.top().r(topvar::SCHEDULE_SCALE, 1) = 5.0f;
  s.exec("MAKE_SCHEDULE LIBRARY_SCHEDULE = 4");
  s.exec("MAKE_SCHEDULE LIBRARY_SCHEDULE = 0");
  EXPECT_EQ(n_schedule(), 2);
  EXPECT_FLOAT_EQ(sched().scfsch[2][1], 2.0f);
}

// With no model yet the block stays whole. A schedule cut for a smaller
// model is reported once when a larger model is evaluated with the residue
// span taken from the schedule.
TEST_F(Schedules, MakeScheduleWithoutAModelAndForASmallerOne) {
  sched().schlib = temp_file("grow.lib", "#SCHEDULE\n-\n1 1 2 1\n2 1 4 1\n3 1 9999 1\n");
  const std::string pdb = TESSARIN_SOURCE_DIR "/tests/scripts/debug_function/small.pdb";
  s.exec("MAKE_SCHEDULE LIBRARY_SCHEDULE = 1");
  EXPECT_EQ(n_schedule(), 3);
  s.exec("READ_MODEL FILE = '" + pdb + "', MODEL_SEGMENT = '1:A' '1:A'");
  s.exec("MAKE_SCHEDULE");
  EXPECT_EQ(n_schedule(), 1);
  s.exec("SET DYNAMIC_SPHERE = OFF, OUTPUT = 'NO_REPORT'");
  s.take_log();
  s.exec("ENERGY");  // the model it was cut for
  EXPECT_FALSE(has(s.take_log(), "761W>"));
  s.exec("READ_MODEL FILE = '" + pdb + "', MODEL_SEGMENT = '1:A' '3:A'");
  s.exec("ENERGY");
  s.exec("ENERGY");
  const std::string log = s.take_log();
  EXPECT_EQ(count_message(log, 761), 1) << log;
  EXPECT_TRUE(has(log, "preppdf_761W> The schedule was cut short for a smaller model")) << log;
  // A span given in the script does not come from the schedule.
  s.exec("READ_MODEL FILE = '" + pdb + "', MODEL_SEGMENT = '1:A' '2:A'");
  s.exec("ENERGY RESIDUE_SPAN_RANGE = 0 99");
  EXPECT_FALSE(has(s.take_log(), "761W>"));
}

TEST_F(Schedules, ShippedLibraryBlocks) {
  // Every block of the shipped library reads without a message; the default
  // block keeps stereochemistry on from the first step and ends with the
  // bound 9999 and the full overlap term.
  s.run().model.nres = 5000;
  s.top().com_ran[34] = 1;  // as after READ_MODEL
  for (int b = 1; b <= 4; ++b) {
    s.take_log();
    s.exec("MAKE_SCHEDULE LIBRARY_SCHEDULE = " + std::to_string(b));
    const std::string log = s.take_log();
    EXPECT_FALSE(has(log, "W>") || has(log, "E>")) << b << log;
  }
  s.exec("MAKE_SCHEDULE LIBRARY_SCHEDULE = 1");
  const int n = n_schedule();
  EXPECT_EQ(n, 28);
  for (int k = 1; k <= n; ++k) EXPECT_FLOAT_EQ(sched().scfsch[k][1], 1.0f) << k;
  EXPECT_EQ(sched().irngsch[n][2], 9999);
  EXPECT_FLOAT_EQ(sched().scfsch[n][5], 1.0f);
  EXPECT_LT(sched().scfsch[1][5], 0.1f);
}
