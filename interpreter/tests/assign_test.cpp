#include <gtest/gtest.h>

#include <string>

#include "interpreter/assign.h"
#include "interpreter/variables.h"
#include "state/test_run.h"

namespace {

// A run with the shipped top.ini and a few declared variables; errors do not
// end it.
struct Store {
  TestRun t;
  top_common& top = t.top();
  Store() {
    top.lib_dir = "/lib/";
    top.job_name = "job";
    rditop(top, t.run().units, 11, TESSARIN_SOURCE_DIR "/lib/top.ini", 0);
    top.i(topvar::STOP_ON_ERROR) = 99;
    for (const char* n : {"I", "J"}) defvar(top, KIND_INTEGER, n);
    for (const char* n : {"X"}) defvar(top, KIND_REAL, n);
    for (const char* n : {"S", "S3"}) defvar(top, KIND_STRING, n);
    defvar(top, KIND_LOGICAL, "L");
    VarRef s3 = vartyp(top, "S3");
    top.fixed[KIND_STRING][s3.slot] = true;
    top.lengths[KIND_STRING][s3.slot] = 3;
    t.take_log();
  }
  VarRef v(const char* name) { return vartyp(top, name); }
  int len(const char* name) { VarRef r = v(name); return top.lengths[r.kind][r.slot]; }
  const std::string& s(const char* name, int e = 1) { return top.s(v(name).slot, e); }
  int i(const char* name, int e = 1) { return top.i(v(name).slot, e); }
  float r(const char* name, int e = 1) { return top.r(v(name).slot, e); }
};

TEST(Assign, ValuesConvertedByTheTargetsKind) {
  Store st;
  EXPECT_FALSE(assgn(st.top, 2, "SET I = 2.6, X = 2, J = 1 2 3", 1, true));
  EXPECT_EQ(st.i("I"), 3);
  EXPECT_FLOAT_EQ(st.r("X"), 2.0f);
  EXPECT_EQ(st.len("J"), 3);
  EXPECT_FALSE(assgn(st.top, 2, "SET X = -J, I = J", 1, true));
  EXPECT_EQ(st.len("X"), 3);
  EXPECT_FLOAT_EQ(st.r("X", 3), -3.0f);
  EXPECT_EQ(st.i("I", 2), 2);
  EXPECT_FALSE(assgn(st.top, 2, "SET L = OFF", 1, true));
  EXPECT_FALSE(assgn(st.top, 2, "SET S = J X L, NUMBER_FORMAT = 3 1", 1, true));
  EXPECT_EQ(st.s("S", 1), "     1");   // NUMBER_FORMAT of top.ini: 6 and 3
  EXPECT_EQ(st.s("S", 4), "   -1.000");
  EXPECT_EQ(st.s("S", 7), "OFF");
  EXPECT_FALSE(assgn(st.top, 2, "SET S = X", 1, true));
  EXPECT_EQ(st.s("S", 1), "-1.0");
  EXPECT_EQ(st.t.take_log(), "");
}

TEST(Assign, SeparatorsQuotesAndOptionalEquals) {
  Store st;
  EXPECT_FALSE(assgn(st.top, 2, "SET S = 'a,b' 'it\\'s', J 4 5", 1, true));
  EXPECT_EQ(st.s("S", 1), "a,b");
  EXPECT_EQ(st.s("S", 2), "it's");
  EXPECT_EQ(st.len("J"), 2);
  // No blank is needed after a comma, also before a one-character name.
  EXPECT_FALSE(assgn(st.top, 2, "SET I = 7,J = 9", 1, true));
  EXPECT_EQ(st.i("I"), 7);
  EXPECT_EQ(st.i("J"), 9);
  // A quoted variable name still names the variable; lower case does not.
  EXPECT_FALSE(assgn(st.top, 2, "SET S = 'ROOT_NAME' 'root_name'", 1, true));
  EXPECT_EQ(st.s("S", 1), st.top.s(topvar::ROOT_NAME));
  EXPECT_EQ(st.s("S", 2), "root_name");
}

TEST(Assign, FixedLengthStringsArePadded) {
  Store st;
  EXPECT_FALSE(assgn(st.top, 2, "SET S3 = 'x' 'y' 'z'", 1, true));
  EXPECT_FALSE(assgn(st.top, 2, "SET S3 = 'one'", 1, true));
  EXPECT_EQ(st.s("S3", 1), "one");
  EXPECT_EQ(st.s("S3", 2), "");
  EXPECT_EQ(st.len("S3"), 3);
  EXPECT_EQ(st.t.take_log(), "");
}

TEST(Assign, Macros) {
  Store st;
  EXPECT_FALSE(assgn(st.top, 2, "SET FILE = '${LIB}models/x.pdb', S = '${DIR}x.pdb' '$(JOB).log'", 1, true));
  EXPECT_EQ(st.top.s(topvar::FILE), "/lib/models/x.pdb");
  EXPECT_EQ(st.s("S", 1), "x.pdb");
  EXPECT_EQ(st.s("S", 2), "job.log");
  EXPECT_FALSE(assgn(st.top, 2, "SET ROOT_NAME = 'run', FILE_ID = 'DEFAULT', ID1 = 1, ID2 = 2", 1, true));
  EXPECT_FALSE(assgn(st.top, 2, "SET FILE_EXT = '.pdb', S = 'a${DEFAULT}'", 1, true));
  EXPECT_EQ(st.s("S"), "arunX00010002.pdb");
}

// Failures: message, the assignments end there, earlier ones stay made.
TEST(Assign, FailuresStopTheStatementsAssignments) {
  struct Case {
    const char* stmt;
    const char* message;
  };
  const Case cases[] = {
      {"SET I = 5, NOPE = 1, J = 9", "assgn___544E> Unknown variable: NOPE"},
      {"SET I = 5, J =", "assgn___545E> No values for variable: J"},
      // A decimal comma makes a second assignment, of one character.
      {"SET I = 5,J", "assgn___545E> No values for variable: J"},
      {"SET I = 5, X = 0,5", "> Unknown variable: 5"},  // 544, or 941 beside I
      {"SET I = 5, J = , X = 1", "assgn___545E> No values for variable: J"},
      {"SET I = 5, L = 1", "assgn___547E> Operand of kind       2 cannot be assigned to L: 1"},
      {"SET I = 5, J = ON", "assgn___547E> Operand of kind       4 cannot be assigned to J: ON"},
      {"SET I = 5, X = 'text'", "assgn___547E> Operand of kind       3 cannot be assigned to X: text"},
      {"OPERATE I = 5, RESULT = 5", "assgn___548E> RESULT must name a variable:"},
  };
  for (const Case& c : cases) {
    Store st;
    st.top.i(st.v("J").slot) = 1;
    EXPECT_TRUE(assgn(st.top, c.stmt[0] == 'O' ? 13 : 2, c.stmt, 1, true)) << c.stmt;
    std::string log = st.t.take_log();
    EXPECT_NE(log.find(c.message), std::string::npos) << c.stmt << "\n" << log;
    EXPECT_NE(log.find("assgn___525E>"), std::string::npos) << log;
    EXPECT_EQ(st.i("I"), 5) << c.stmt;
    EXPECT_EQ(st.i("J"), 1) << c.stmt;
    EXPECT_EQ(st.top.i(topvar::ERROR_STATUS), 1) << c.stmt;
  }
}

// Integers are exact over the whole 32-bit range, through INTEGER and REAL
// variables; values no target of the kind can hold are refused (850), never
// clamped or replaced.
TEST(Assign, IntegersExactAndValuesOutOfRangeRefused) {
  const struct {
    const char* stmt;
    int i;  // I afterwards; -1: refused, I keeps 5
  } cases[] = {
      {"SET I = 123456789", 123456789},
      {"SET I = 2147483647", 2147483647},
      {"SET I = -2147483648", -2147483647 - 1},
      {"SET X = 16777217, I = X", 16777217},   // a REAL keeps a whole number whole
      {"SET J = -2147483647, I = -J", 2147483647},
      {"SET I = 2147483648", -1},
      {"SET I = 3e9", -1},
      {"SET J = -2147483648, I = -J", -1},
      {"SET X = 1e20, I = X", -1},
      {"SET I = 1e400", -1},
  };
  for (const auto& c : cases) {
    Store st;
    st.top.i(st.v("I").slot) = 5;
    const bool failed = assgn(st.top, 2, c.stmt, 1, true);
    EXPECT_EQ(failed, c.i == -1) << c.stmt;
    EXPECT_EQ(st.i("I"), c.i == -1 ? 5 : c.i) << c.stmt;
    const std::string log = st.t.take_log();
    EXPECT_EQ(log.find("assgn___850E> Value out of range for variable I:") != std::string::npos,
              c.i == -1)
        << c.stmt << "\n" << log;
  }
  // REAL variables: beyond the range of a REAL is refused; a variable's
  // infinity is copied as it is.
  for (const char* stmt : {"SET X = 1e400", "SET X = 1e39", "SET X = -3.5e38"}) {
    Store st;
    st.top.r(st.v("X").slot) = 2.0f;
    EXPECT_TRUE(assgn(st.top, 2, stmt, 1, true)) << stmt;
    EXPECT_EQ(st.r("X"), 2.0f) << stmt;
    EXPECT_NE(st.t.take_log().find("assgn___850E> Value out of range for variable X:"),
              std::string::npos)
        << stmt;
  }
  // The check at compile time reports without counting.
  Store st;
  EXPECT_TRUE(assgn(st.top, 2, "SET I = 3e9", 0, false));
  EXPECT_EQ(st.top.i(topvar::ERROR_STATUS), 0);
  EXPECT_EQ(st.i("I"), 0);
}

// A NUMBER_FORMAT width that no number can be written with is refused when
// it is set; numbers are never written with one.
TEST(Assign, BadNumberFormatRefused) {
  for (const char* stmt : {"SET NUMBER_FORMAT = 0 3", "SET NUMBER_FORMAT = -4 2",
                           "SET NUMBER_FORMAT = 100 2"}) {
    Store st;
    EXPECT_TRUE(assgn(st.top, 2, stmt, 1, true)) << stmt;
    EXPECT_EQ(st.top.i(topvar::NUMBER_FORMAT, 1), 6) << stmt;   // top.ini's 6 3 stay
    EXPECT_EQ(st.top.i(topvar::NUMBER_FORMAT, 2), 3) << stmt;
    EXPECT_NE(st.t.take_log().find("assgn___851E> NUMBER_FORMAT width must be within 1 and 99"),
              std::string::npos)
        << stmt;
  }
  // A width set behind the assignment's back (here directly) is refused
  // where a number would be written with it.
  Store st;
  st.top.i(topvar::NUMBER_FORMAT, 1) = 0;
  EXPECT_TRUE(assgn(st.top, 2, "SET X = 1.5, S = X", 1, true));
  EXPECT_NE(st.t.take_log().find("assgn___851E>"), std::string::npos);
  EXPECT_EQ(st.len("S"), 0);
  EXPECT_FALSE(assgn(st.top, 2, "SET NUMBER_FORMAT = 99 0, S = 'x'", 1, true));
}

TEST(Assign, CheckWithoutStoringChangesNothing) {
  Store st;
  EXPECT_FALSE(assgn(st.top, 2, "SET I = 4, S = 'a' 'b', J = 1 2 3", 0, false));
  EXPECT_EQ(st.i("I"), 0);
  EXPECT_EQ(st.len("S"), 0);
  EXPECT_EQ(st.len("J"), 0);
  EXPECT_TRUE(assgn(st.top, 2, "SET NOPE = 1", 0, false));
  EXPECT_EQ(st.top.i(topvar::ERROR_STATUS), 0);   // error value 0 at compile time
}

TEST(Assign, ResultTakesVariableNames) {
  Store st;
  EXPECT_FALSE(assgn(st.top, 13, "OPERATE RESULT = X", 1, true));
  EXPECT_EQ(st.top.s(topvar::RESULT), "X");
  EXPECT_FALSE(assgn(st.top, 2, "SET X = 1.5, RESULT = X", 1, true));   // SET: values, not names
  EXPECT_EQ(st.top.s(topvar::RESULT), "    1.500");
}

TEST(Assign, NoStatementCodesSkipped) {
  Store st;
  // STOP, LABEL, GO_TO, declarations, ENDDO, DO and END_SUBROUTINE make none.
  for (int code : {3, 4, 5, 6, 7, 8, 9, 15, 16, 18}) {
    EXPECT_FALSE(assgn(st.top, code, "X I = 9", 1, true));
    EXPECT_EQ(st.i("I"), 0) << code;
  }
}

TEST(Assign, TooManyValuesNeverWriteBeyondTheSlot) {
  Store st;
  std::string stmt = "SET J =";
  for (int k = 1; k <= 45; ++k) stmt += " " + std::to_string(k);
  assgn(st.top, 2, stmt, 1, true);
  // The limit is named: which variable, what kind of variable, how many
  // values it holds.
  EXPECT_NE(st.t.take_log().find(
                "chk_top_924E> Too many values for the variable J: a variable of kind INTEGER "
                "holds at most      40 values; given:      45\n"
                "              Statement: SET J = 1 2 3"),
            std::string::npos);
  EXPECT_EQ(st.len("J"), top_common::MIVAL);
  EXPECT_EQ(st.i("J", 40), 40);
  EXPECT_EQ(st.top.i(st.v("J").slot + 1, 1), 0);   // the next slot untouched
}

// As many values as a variable holds are no error; one more is.
TEST(Assign, AVariableHoldsItsCapacity) {
  struct Case {
    const char* name;
    int values;
    bool refused;
  };
  const Case cases[] = {{"J", top_common::MIVAL, false}, {"J", top_common::MIVAL + 1, true},
                        {"X", top_common::MRVAL, false}, {"X", top_common::MRVAL + 1, true},
                        {"L", top_common::MLVAL, false}, {"L", top_common::MLVAL + 1, true},
                        {"S", top_common::MSVAL, false}, {"S", top_common::MSVAL + 1, true}};
  for (const Case& c : cases) {
    Store st;
    std::string stmt = std::string("SET ") + c.name + " =";
    for (int k = 1; k <= c.values; ++k) stmt += std::string(" ") + (c.name[0] == 'L' ? "ON" : "1");
    assgn(st.top, 2, stmt, 1, true);
    const std::string log = st.t.take_log();
    EXPECT_EQ(log.find("chk_top_924E>") != std::string::npos, c.refused) << c.name << c.values << log;
    EXPECT_EQ(st.len(c.name), std::min(c.values, kind_capacity(st.v(c.name).kind))) << c.name;
  }
}

TEST(Etype, OperandWords) {
  Store st;
  assgn(st.top, 2, "SET J = 2 3, S = 'p' 'q'", 1, true);
  struct Case {
    const char* w;
    int kind;
    int n;
    bool named;
  };
  const Case cases[] = {{"-J", KIND_INTEGER, 2, true}, {"-S", KIND_STRING, 2, true},
                        {"5", KIND_INTEGER, 1, false}, {"5.0", KIND_REAL, 1, false},
                        {"1e3", KIND_INTEGER, 1, false}, {"on", KIND_LOGICAL, 1, false},
                        {"abc", KIND_STRING, 1, false}, {"-", KIND_STRING, 1, false}};
  Operand op;
  for (const Case& c : cases) {
    etype(st.top, c.w, op);
    EXPECT_EQ(op.kind, c.kind) << c.w;
    EXPECT_EQ(op.n, c.n) << c.w;
    EXPECT_EQ(op.var.kind != KIND_NONE, c.named) << c.w;
  }
  etype(st.top, "-J", op);
  EXPECT_EQ(op.i[1], -3);
  etype(st.top, "1e3", op);
  EXPECT_EQ(op.i[0], 1000);
}

}  // namespace
