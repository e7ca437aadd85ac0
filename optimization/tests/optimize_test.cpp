// OPTIMIZE on a three-residue model with distance restraints: the method
// from the schedule, unsupported methods, the status and the remark line,
// an empty selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "restraints/tests/started_run.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& s, const std::string& p) { return s.find(p) != std::string::npos; }

class Optimize : public ::testing::Test {
 protected:
  void SetUp() override {
    s.top().i(topvar::STOP_ON_ERROR) = 99;
    s.exec("READ_MODEL FILE = '" TESSARIN_SOURCE_DIR "/tests/scripts/debug_function/small.pdb'");
    s.exec("READ_RESTRAINTS FILE = '" TESSARIN_SOURCE_DIR "/tests/scripts/optimize/restraints.rsr'");
    s.exec("SET DYNAMIC_SPHERE = OFF, MAX_ITERATIONS = 20, EQUILIBRATE = 0");
    s.take_log();
  }
  int status() { return s.top().i(topvar::OPTIMIZER_STATUS); }
  float value() { return s.top().r(topvar::OBJECTIVE_VALUE); }
  StartedRun s;
};

}  // namespace

TEST_F(Optimize, MethodFromTheScheduleStaysForLaterCommands) {
  const fs::path sch = fs::temp_directory_path() / ("tessarin_opt_" + std::to_string(::getpid()) + ".sch");
  std::ofstream(sch) << "-\n1 1 9999\n2 3 9999\n";
  s.exec("READ_SCHEDULE FILE = '" + sch.string() + "'");
  s.exec("SET SCHEDULE_STEP = 2, OPTIMIZATON_METHOD = -999, OUTPUT = 'LONG'");
  s.exec("OPTIMIZE");
  EXPECT_EQ(s.top().i(topvar::OPTIMIZATON_METHOD), 3);
  EXPECT_EQ(status(), 0);
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "Optimization method (OPTIMIZATON_METHOD)          :        3")) << log;
  EXPECT_TRUE(has(log, "EQUILIBRATE                                       :        0"));
  EXPECT_FALSE(has(log, "Optimizer exit status"));
  EXPECT_EQ(s.run().model.remark.substr(0, 35), "REMARK TESSARIN OBJECTIVE FUNCTION:");
  EXPECT_EQ(s.run().model.remark.size(), 80u);
}

TEST_F(Optimize, StatusRemarkAndUnsupportedMethods) {
  s.exec("OPTIMIZE OPTIMIZATON_METHOD = 1, MAX_ITERATIONS = 3, OUTPUT = 'NO_REPORT'");
  EXPECT_EQ(status(), 1);  // the calls ran out
  EXPECT_FALSE(has(s.take_log(), "Current energy"));
  const float after = value();
  EXPECT_GT(after, 0.0f);
  // Method 2 and others: messages, nothing moved, the last value kept.
  const float x1 = s.run().model.x(1);
  s.exec("OPTIMIZE OPTIMIZATON_METHOD = 2");
  EXPECT_TRUE(has(s.take_log(), "optim___202E>"));
  EXPECT_EQ(status(), -999);
  EXPECT_EQ(value(), after);
  s.exec("OPTIMIZE OPTIMIZATON_METHOD = 7");
  EXPECT_TRUE(has(s.take_log(), "optim___201E>"));
  EXPECT_EQ(s.run().model.x(1), x1);
  EXPECT_NE(s.run().model.remark.find("REMARK TESSARIN OBJECTIVE FUNCTION:"), std::string::npos);
}

TEST_F(Optimize, EmptySelectionIsReported) {
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_STATUS = 'INITIALIZE', ATOM_TYPES = ''");
  ASSERT_EQ(s.run().model.natsel[0], 0);
  s.take_log();
  s.exec("OPTIMIZE OPTIMIZATON_METHOD = 1, OUTPUT = 'LONG'");
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "449E>")) << log;
  EXPECT_EQ(status(), -999);
  EXPECT_FALSE(has(log, "Optimizer exit status"));
}

// Settings outside their range are refused before anything moves; a value
// of the objective function that is not finite, or coordinates that run
// away, stop the optimisation with an error.
TEST_F(Optimize, SettingsOutOfRangeAndValuesThatAreNotFinite) {
  struct Case {
    const char* settings;
    const char* message;
    bool moved;  // coordinates may have changed
  };
  const Case cases[] = {
      {"OPTIMIZATON_METHOD = 1, MAX_ITERATIONS = -1",
       "optim___861E> Optimiser setting out of range; nothing is optimised: MAX_ITERATIONS = -1 "
       "(it must be 0 or more)",
       false},
      {"OPTIMIZATON_METHOD = 1, MIN_ATOM_SHIFT = -0.1", "861E> Optimiser setting out of range; "
       "nothing is optimised: MIN_ATOM_SHIFT = -0.1", false},
      {"OPTIMIZATON_METHOD = 3, TEMPERATURE = -150", "861E> Optimiser setting out of range; "
       "nothing is optimised: TEMPERATURE = -150", false},
      {"OPTIMIZATON_METHOD = 3, MD_TIME_STEP = -4", "861E> Optimiser setting out of range; "
       "nothing is optimised: MD_TIME_STEP = -4 (it must be above 0)", false},
      {"OPTIMIZATON_METHOD = 3, MD_TIME_STEP = 0", "MD_TIME_STEP = 0 (it must be above 0)", false},
      {"OPTIMIZATON_METHOD = 3, CAP_ATOM_SHIFT = -1", "CAP_ATOM_SHIFT = -1 (it must be above 0)", false},
      {"OPTIMIZATON_METHOD = 3, CAP_ATOM_SHIFT = 0", "CAP_ATOM_SHIFT = 0 (it must be above 0)", false},
      // Steps so long that the atoms fly out of any model file.
      {"OPTIMIZATON_METHOD = 3, MD_TIME_STEP = 1e6, CAP_ATOM_SHIFT = 1e30, TEMPERATURE = 300, "
       "INIT_VELOCITIES = ON", "E> ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    s.exec("READ_MODEL FILE = '" TESSARIN_SOURCE_DIR "/tests/scripts/debug_function/small.pdb'");
    s.top().i(topvar::ERROR_STATUS) = 0;
    const float x1 = s.run().model.x(1);
    s.take_log();
    s.exec(std::string("OPTIMIZE ") + c.settings + ", OUTPUT = 'NO_REPORT'");
    const std::string log = s.take_log();
    EXPECT_TRUE(has(log, c.message)) << log;
    if (!c.moved) {
      EXPECT_EQ(s.run().model.x(1), x1);
    } else {
      EXPECT_TRUE(has(log, "optim___859E>") || has(log, "optim___860E>")) << log;
    }
    s.exec("SET MAX_ITERATIONS = 20, MIN_ATOM_SHIFT = 0.01, TEMPERATURE = 300, MD_TIME_STEP = 4, "
           "CAP_ATOM_SHIFT = 0.39, INIT_VELOCITIES = OFF");
  }
  // Factors so large that the objective function overflows: the first
  // evaluation stops the minimiser, which leaves the atoms where they were.
  const fs::path sch = fs::temp_directory_path() / ("tessarin_big_" + std::to_string(::getpid()) + ".sch");
  std::ofstream(sch) << "-\n1 1 9999" << [] {
    std::string f;
    for (int g = 0; g < 33; ++g) f += " 3e38";
    return f;
  }() << "\n";
  s.exec("READ_SCHEDULE FILE = '" + sch.string() + "'");
  s.top().i(topvar::ERROR_STATUS) = 0;
  const float x1 = s.run().model.x(1);
  s.take_log();
  s.exec("OPTIMIZE OPTIMIZATON_METHOD = 1, SCHEDULE_STEP = 1, OUTPUT = 'NO_REPORT'");
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "optim___859E> Objective function not a finite number; the optimisation "
                       "stops (iteration, value):")) << log;
  EXPECT_EQ(s.run().model.x(1), x1);
}

namespace {

std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The trace is written under its own name while the optimiser goes: the
// old text is gone at the open, each line is in the file before the trace is
// closed, and no temporary lies beside it. A second OPEN_TRACE_FILE closes
// the first whatever TRACE_OUTPUT holds.
TEST_F(Optimize, TraceWrittenUnderItsNameAsTheRunGoes) {
  const fs::path dir = fs::temp_directory_path() / ("tessarin_trace_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "one.trace") << "OLD TRACE of an earlier run\n";
  s.exec("OPEN_TRACE_FILE FILE = '" + (dir / "one.trace").string() + "', TRACE_OUTPUT = 0");
  EXPECT_EQ(text_of(dir / "one.trace"), "");
  s.exec("OPTIMIZE OPTIMIZATON_METHOD = 1, MAX_ITERATIONS = 5, TRACE_OUTPUT = 1, OUTPUT = 'NO_REPORT'");
  const std::string trace = text_of(dir / "one.trace");
  EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 2) << trace;
  EXPECT_EQ(trace.substr(0, 14), "      0      1") << trace;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"one.trace"});

  s.exec("OPEN_TRACE_FILE FILE = '" + (dir / "two.trace").string() + "', TRACE_OUTPUT = 0");
  EXPECT_FALSE(has(s.take_log(), "E>"));
  EXPECT_EQ(s.top().i(topvar::ERROR_STATUS), 0);
  EXPECT_TRUE(fs::exists(dir / "two.trace"));
  EXPECT_EQ(text_of(dir / "one.trace"), trace);
  fs::remove_all(dir);
}

// A trace line that cannot be written is reported once, counted as an
// error; the lines after it are not written, and the close does not report
// it again.
TEST_F(Optimize, FailedTraceWriteIsReportedOnce) {
  s.exec("OPEN_TRACE_FILE FILE = '/dev/full', TRACE_OUTPUT = 1");
  s.exec("OPTIMIZE OPTIMIZATON_METHOD = 1, MAX_ITERATIONS = 5, OUTPUT = 'NO_REPORT'");
  EXPECT_EQ(s.top().i(topvar::ERROR_STATUS), 1);
  s.exec("OPEN_TRACE_FILE FILE = '/dev/null', TRACE_OUTPUT = 1");
  const std::string log = s.take_log();
  const std::string message =
      "wrdeb___840E> Write failed (disk full or file not writable); the file is incomplete: /dev/full\n";
  ASSERT_TRUE(has(log, message)) << log;
  EXPECT_EQ(log.find("840E>"), log.rfind("840E>")) << log;
}

// The symmetry term reported after an optimisation is that of the
// coordinates returned, as ENERGY on them finds it, not that of the last
// trial point of the line search.
TEST_F(Optimize, SymmetryTermOfTheReturnedCoordinates) {
  s.exec("PICK_ATOMS SELECTION_SET = 2, SELECTION_STATUS = 'INITIALIZE', ATOM_TYPES = 'MNCH', "
         "SELECTION_SEGMENT = '1:A' '1:A'");
  s.exec("PICK_ATOMS SELECTION_SET = 3, SELECTION_STATUS = 'INITIALIZE', ATOM_TYPES = 'MNCH', "
         "SELECTION_SEGMENT = '2:A' '2:A'");
  s.exec("DEFINE_SYMMETRY SYMMETRY_ADD = OFF OFF, SYMMETRY_WEIGHT = 1.0");
  ASSERT_GT(s.run().symmetry.nsymat, 0) << s.take_log();
  s.exec("OPTIMIZE OPTIMIZATON_METHOD = 1, MAX_ITERATIONS = 3, OUTPUT = 'NO_REPORT'");
  const float after_optimize = s.run().symmetry.symterm;
  s.exec("ENERGY OUTPUT = 'NO_REPORT'");
  EXPECT_FLOAT_EQ(after_optimize, s.run().symmetry.symterm);
  EXPECT_LE(after_optimize, value());
}
