#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interpreter/compile.h"
#include "interpreter/execute.h"
#include "interpreter/variables.h"
#include "state/test_run.h"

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
  // IF runs SET as a nested statement: both flags are set.
  cmdexec(e.t.run(), 24, "IF ARGUMENTS = 1 1, OPERATION = 'eq', THEN_COMMAND = 'SET'");
  EXPECT_EQ(top.com_ran[2], 1);
  EXPECT_EQ(top.com_ran[24], 1);
  EXPECT_EQ(top.s(topvar::OPERATION), "EQ");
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

// A script of normalised statements, compiled and run; the run's end is
// caught. N counts the passes through a loop body.
struct Script : Exec {
  void run(std::vector<std::string> lines) {
    top.actions.assign(1, "");
    // Declared once: a second run of the same store declares nothing again.
    if (vartyp(top, "I").kind == KIND_NONE) {
      top.actions.push_back("DEFINE_INTEGER VARIABLES = I N K");
      top.actions.push_back("DEFINE_REAL VARIABLES = X");
    }
    for (std::string& l : lines) top.actions.push_back(std::move(l));
    compile(top);
    top.i(topvar::OUTPUT_CONTROL, 2) = 0;  // no statement echo
    compile_log = t.take_log();
    try {
      run_script(t.run());
    } catch (const RunEnded&) {
    }
  }
  std::string compile_log;
  int i(const char* name) { return top.i(vartyp(top, name).slot); }
  double x(const char* name) { return top.rx(vartyp(top, name).slot); }
};

// Loops end, or are refused with a message, whatever their bounds: no
// counter overflows, a zero step is refused, a variable that cannot move
// stops its loop.
TEST(Execute, LoopsAlwaysEnd) {
  const struct {
    const char* loop;
    int passes;
    const char* message;  // "" for none
  } cases[] = {
      {"DO I = 1 3 1", 3, ""},
      {"DO I = 5 1 -1", 5, ""},
      {"DO I = 1 5 -1", 0, ""},
      {"DO X = 0 1 0.25", 5, ""},
      {"DO I = 2147483646 2147483647 1", 2, ""},
      {"DO I = 2147483647 2147483647 1", 1, ""},
      {"DO I = -2147483647 -2147483648 -1", 2, ""},
      {"DO I = 0 0 0", 0, "act9____848E> DO loop step is 0; the loop is not run"},
      {"DO I = 1 5 0", 0, "act9____848E>"},
      {"DO X = 0 1 1E-30", 0, "act9____849E> DO loop variable cannot advance by its step"},
      {"DO X = 16777216 16777219 1", 4, ""},   // whole REAL values stay exact
      {"DO I = 1 5 K", 1, "act8____849E>"},     // the body sets the step to 0
      {"DO I = 1 5 0.4", 1, "act8____849E>"},   // rounding keeps the variable at 1
  };
  for (const auto& c : cases) {
    Script sc;
    sc.run({"SET K = 1, N = 0", c.loop, "OPERATE OPERATION = 'SUM', ARGUMENTS = N 1, RESULT = 'N'",
            "SET K = 0", "ENDDO"});
    EXPECT_EQ(sc.i("N"), c.passes) << c.loop;
    const std::string log = sc.t.take_log();
    if (*c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << c.loop << "\n" << log;
    } else {
      EXPECT_EQ(log, "") << c.loop;
    }
  }
  Script sc;
  sc.run({"DO I = 2147483646 2147483647 1", "ENDDO"});
  EXPECT_EQ(sc.i("I"), 2147483647);  // the value beyond cannot be held: the last stays
  sc.run({"DO I = 1 3 1", "ENDDO"});
  EXPECT_EQ(sc.i("I"), 4);
}

// OPERATE and IF work on whole numbers exactly; a result beyond the integer
// range is refused.
TEST(Execute, OperateAndIfExactOnIntegers) {
  Script sc;
  sc.run({"OPERATE OPERATION = 'SUM', ARGUMENTS = 16777216 1, RESULT = 'I'",
          "OPERATE OPERATION = 'SUM', ARGUMENTS = 123456789 1, RESULT = 'X'",
          "SET N = X",
          "OPERATE OPERATION = 'MOD', ARGUMENTS = 2147483647 10, RESULT = 'K'"});
  EXPECT_EQ(sc.i("I"), 16777217);
  EXPECT_EQ(sc.x("X"), 123456790.0);
  EXPECT_EQ(sc.i("N"), 123456790);
  EXPECT_EQ(sc.i("K"), 7);
  sc.run({"SET I = 5",
          "OPERATE OPERATION = 'MULTIPLY', ARGUMENTS = 65536 65536, RESULT = 'I'",
          "IF ARGUMENTS = 16777217 16777216, OPERATION = 'NE', THEN_COMMAND = 'SET N = 1'"});
  EXPECT_EQ(sc.i("I"), 5);
  EXPECT_NE(sc.t.take_log().find("act13___850E> Value out of range for variable I: 4294967296"),
            std::string::npos);
  EXPECT_EQ(sc.i("N"), 1);
}

// Statements that cannot do what they are asked say so, and change nothing:
// IF with fewer than two numbers (a variable without values gives none) or
// an unknown comparison, OPERATE and CONCATENATE with an unknown operation,
// OPERATE with a result that a REAL cannot hold, CALL of a missing routine.
TEST(Execute, StatementsThatCannotRunSaySo) {
  const struct {
    const char* stmt;
    std::vector<const char*> messages;
  } cases[] = {
      {"IF ARGUMENTS = 7, OPERATION = 'EQ', THEN_COMMAND = 'SET N = 1', ELSE_COMMAND = 'SET N = 2'",
       {"act24___944E> IF compares two ARGUMENTS; number given, nothing run:       1"}},
      {"IF ARGUMENTS = K 10, OPERATION = 'GE', THEN_COMMAND = 'SET N = 1', ELSE_COMMAND = 'SET N = 2'",
       {"assgn___943W> A variable used as a value has no values yet; it gives none: K\n"
        "              Statement: IF ARGUMENTS = K 10,",
        "act24___944E>"}},
      {"IF ARGUMENTS = 1 1, OPERATION = 'EQUAL', THEN_COMMAND = 'SET N = 1', ELSE_COMMAND = 'SET N = 2'",
       {"act24___945E> OPERATION is none of the words of the command; nothing is done (command, word): IF EQUAL\n"
        "              Its words: EQ NE GT LT GE LE\n"}},
      {"IF ARGUMENTS = 1 1, OPERATION = '', THEN_COMMAND = 'SET N = 1', ELSE_COMMAND = 'SET N = 2'",
       {"act24___945E>"}},
      {"IF_STRING STRINGS = 'a' 'a', OPERATION = 'SAME', THEN_COMMAND = 'SET N = 1', ELSE_COMMAND = 'SET N = 2'",
       {"act28___945E> OPERATION is none of the words of the command; nothing is done (command, word): IF_STRING SAME\n"
        "              Its words: EQ NE INDEX\n"}},
      // Only the word undefined asks for no command: any other text that is
      // no command is an error.
      {"IF ARGUMENTS = 1 2, OPERATION = 'EQ', ELSE_COMMAND = ''", {"rdactio_534E> First word is no command word:"}},
      {"OPERATE OPERATION = 'SUBTRACT', ARGUMENTS = 1 2, RESULT = X",
       {"act13___945E> OPERATION is none of the words of the command; nothing is done (command, word): OPERATE SUBTRACT\n"
        "              Its words: SUM MULTIPLY DIVIDE POWER MOD\n"}},
      {"CONCATENATE OPERATION = 'JOIN', STRINGS = 'a' 'b', RESULT = ROOT_NAME", {"act14___945E>"}},
      {"OPERATE OPERATION = 'SUM', ARGUMENTS = 3e38 3e38, RESULT = X",
       {"act13___850E> Value out of range for variable X: 6.0000000109955115e+38"}},
      {"OPERATE OPERATION = 'POWER', ARGUMENTS = -8 0.333, RESULT = X",
       {"act13___850E> Value out of range for variable X: NaN"}},
      {"CALL ROUTINE_NAME = 'REPROT'", {"act10___551E> CALL of a routine that does not exist (ROUTINE_NAME): REPROT"}},
      // Statements that act only where they stand in the script are refused
      // as the command of an IF.
      {"IF ARGUMENTS = 1 1, OPERATION = 'EQ', THEN_COMMAND = 'INCLUDE INCLUDE_FILE = part.top'",
       {"act24___593E> Command not allowed in THEN_COMMAND or ELSE_COMMAND: INCLUDE INCLUDE_FILE = part.top"}},
      {"IF ARGUMENTS = 1 1, OPERATION = 'EQ', THEN_COMMAND = 'LABEL L1'", {"act24___593E>"}},
      {"IF_STRING STRINGS = 'a' 'b', OPERATION = 'EQ', ELSE_COMMAND = 'DEFINE_INTEGER VARIABLES = M'",
       {"act28___593E> Command not allowed in THEN_COMMAND or ELSE_COMMAND: DEFINE_INTEGER VARIABLES = M"}},
      {"IF ARGUMENTS = 1 1, OPERATION = 'EQ', THEN_COMMAND = 'DEFINE_LOGICAL VARIABLES = B'", {"act24___593E>"}},
  };
  for (const auto& c : cases) {
    Script sc;
    sc.run({"SET N = 0, X = 1.5, ROOT_NAME = 'root'", c.stmt});
    const std::string log = sc.t.take_log();
    for (const char* m : c.messages) EXPECT_NE(log.find(m), std::string::npos) << c.stmt << "\n" << log;
    EXPECT_EQ(sc.i("N"), 0) << c.stmt;
    EXPECT_EQ(sc.x("X"), 1.5) << c.stmt;
    EXPECT_EQ(sc.top.s(topvar::ROOT_NAME), "root") << c.stmt;
  }
}

// A declaration of a name that is a variable's already, built in or declared
// before, or of a name longer than names can be, is refused.
TEST(Execute, DeclarationsOfNamesInUseOrTooLongRefused) {
  Script sc;
  sc.run({"DEFINE_REAL VARIABLES = N 'FILE' NEW_ONE", "DEFINE_STRING VARIABLES = FILE N_THIRTY_ONE_CHARACTERS_LONG_XY",
          "DEFINE_LOGICAL VARIABLES = NEW_ONE"});
  const std::string& log = sc.compile_log;
  for (const char* name : {"N", "FILE"})
    EXPECT_NE(log.find(std::string("defv____946E> A declared name is already the name of a variable; "
                                   "the declaration is refused: ") + name + "\n"),
              std::string::npos) << name << "\n" << log;
  EXPECT_NE(log.find("defv____947E> A declared name is longer than      30 characters; the declaration is "
                     "refused: N_THIRTY_ONE_CHARACTERS_LONG_XY\n"
                     "              Statement: DEFINE_STRING VARIABLES = FILE N_THIRTY_ONE_CHARACTERS_LONG_XY"),
            std::string::npos) << log;
  EXPECT_NE(log.find("946E> A declared name is already the name of a variable; the declaration is refused: NEW_ONE"),
            std::string::npos) << log;
  EXPECT_EQ(vartyp(sc.top, "N").kind, KIND_INTEGER);
  EXPECT_EQ(vartyp(sc.top, "FILE").kind, KIND_STRING);
  EXPECT_EQ(vartyp(sc.top, "NEW_ONE").kind, KIND_REAL);
  EXPECT_EQ(vartyp(sc.top, "N_THIRTY_ONE_CHARACTERS_LONG_X").kind, KIND_NONE);
  EXPECT_EQ(vartyp(sc.top, "DEFAULT").kind, KIND_NONE);  // FILE is a name here, not FILE's value
}

// Loops with the same numbers for bounds share the variables that hold them:
// the loops a script may hold are not limited by the variable store.
TEST(Execute, LoopsWithNumberBoundsShareTheirVariables) {
  std::vector<std::string> lines{"SET N = 0"};
  for (int l = 0; l < 30; ++l) {
    lines.push_back(l % 2 ? "DO X = 0.5 1.5 0.5" : "DO I = 1 2 1");
    lines.push_back("OPERATE OPERATION = 'SUM', ARGUMENTS = N 1, RESULT = N");
    lines.push_back("ENDDO");
  }
  Script sc;
  const int integers = sc.top.niprm, reals = sc.top.nrprm;
  sc.run(lines);
  EXPECT_EQ((sc.compile_log + sc.t.log()).find("E>"), std::string::npos) << sc.compile_log << sc.t.log();
  EXPECT_EQ(sc.i("N"), 15 * 2 + 15 * 3);
  EXPECT_EQ(sc.top.niprm - integers, 3 + 2);  // I N K; 1 and 2
  EXPECT_EQ(sc.top.nrprm - reals, 1 + 2);     // X; 0.5 (start and step) and 1.5
}

// A shell command ended by SIGINT or SIGQUIT (Ctrl-C or Ctrl-\ at the
// terminal, which reach the command as well; the program waits with both
// ignored) ends the run by that signal, so that the statements after it do
// not run and the status tells the run was stopped. A command that fails
// otherwise, or is ended by another signal, lets the run go on. Each case runs
// in a child process, with SIGINT and SIGQUIT at their default whatever the
// caller set.
TEST(Execute, ShellCommandStoppedByTheUserStopsTheRun) {
  const struct {
    const char* command;
    int stop;  // the signal that ends the run, or 0: it goes on
  } cases[] = {
      {"kill -INT $$", SIGINT},
      {"kill -QUIT $$", SIGQUIT},
      {"kill -TERM $$", 0},
      {"exit 130", 0},
  };
  for (const auto& c : cases) {
    std::filesystem::remove("after");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGQUIT, SIG_DFL);
      Script sc;
      sc.run({std::string("SYSTEM SHELL_COMMAND = '") + c.command + "'",
              "SYSTEM SHELL_COMMAND = 'touch after'"});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.stop) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.stop) << c.command << ": " << status;
      EXPECT_FALSE(std::filesystem::exists("after")) << c.command;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.command << ": " << status;
      EXPECT_TRUE(std::filesystem::exists("after")) << c.command;
    }
  }
}

// A WRITE statement to a file that could be opened only to be read (the
// running program, which the system keeps from being written, and where
// the user may make one, an immutable file) leaves the file as it was, and
// says so: nothing of it is lost.
TEST(Execute, WriteToAFileOpenedOnlyForReadingSaysItIsKept) {
  std::vector<std::string> names;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // Busy only when the kernel runs the program from this file (not under a
  // tool that loads it itself, where the file could be written).
  const std::string exe(self, static_cast<std::size_t>(n));
  const int probe = ::open(exe.c_str(), O_WRONLY);
  if (probe < 0 && errno == ETXTBSY && exe.size() <= 150) names.push_back(exe);
  if (probe >= 0) ::close(probe);
  const std::string frozen = std::filesystem::absolute("frozen.txt").string();
  { std::ofstream(frozen) << "kept\n"; }
  int flags = 0;
  const int fd = ::open(frozen.c_str(), O_RDONLY);
  const bool immutable = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) ::close(fd);
  if (immutable) names.push_back(frozen);
  if (names.empty()) GTEST_SKIP() << "neither a busy program file nor an immutable file here";
  for (const std::string& name : names) {
    Script sc;
    sc.run({"OPEN IO_UNIT = 21, OPEN_FILE = '" + name + "'", "WRITE IO_UNIT = 21, TEXT_LINES = 'lost'",
            "CLOSE IO_UNIT = 21"});
    const std::string log = sc.t.take_log();
    EXPECT_NE(log.find("act12___839E> Write failed (disk full or file not writable); nothing "
                       "written, the file left as it was: " + name),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("840E"), std::string::npos) << log;
  }
  if (immutable) {
    std::ifstream in(frozen);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "kept\n");
    const int again = ::open(frozen.c_str(), O_RDONLY);
    flags &= ~FS_IMMUTABLE_FL;
    EXPECT_EQ(::ioctl(again, FS_IOC_SETFLAGS, &flags), 0);  // so that the directory can be removed
    ::close(again);
  }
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
