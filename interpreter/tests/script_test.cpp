#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/run_end.h"
#include "interpreter/compile.h"
#include "interpreter/script.h"
#include "interpreter/variables.h"
#include "state/test_run.h"

namespace {

std::string write_file(const std::string& suffix, const std::string& text) {
  std::string path = testing::TempDir() + "/script_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A run with the shipped top.ini that has read and compiled a script.
struct Script {
  TestRun t;
  top_common& top = t.top();
  explicit Script(const std::string& text, bool compiled = true) {
    rditop(top, t.run().units, 11, TESSARIN_SOURCE_DIR "/lib/top.ini", 0);
    top.i(topvar::STOP_ON_ERROR) = 99;
    top.script_name = write_file(".top", text);
    getprogram(t.run());
    if (compiled) compile(top);
  }
};

TEST(ScriptReading, StatementsAreNormalised) {
  Script s(
      "  # a comment line\n"
      "\n"
      "set file='a=b', root_name = 'x;y' ; # note\n"
      "  id2 = 1 # note\n"
      "energy # note\n"
      "set text_lines = 'it\\'s' 'open\n"
      "set id2 = 3\n",
      false);
  ASSERT_EQ(s.top.nact(), 4);
  EXPECT_EQ(s.top.actions[1], "SET FILE ='a=b', ROOT_NAME = 'x;y'   ID2 = 1");
  EXPECT_EQ(s.top.actions[2], "ENERGY");
  // An open quote is reported and closed at the end of its statement; it
  // does not carry over to the next line.
  EXPECT_EQ(s.top.actions[3], "SET TEXT_LINES = 'it\\'s' 'open'");
  EXPECT_EQ(s.top.actions[4], "SET ID2 = 3");
  EXPECT_NE(s.t.log().find("rdactio_951E> Quote not closed; the statement is read as if closed at its end "
                           "(file, line): " + s.top.script_name + "       6\n"
                           "              Statement: SET TEXT_LINES = 'it\\'s' 'open\n"),
            std::string::npos) << s.t.log();
}

// After an open quote the script is compiled on, and its later faults are
// reported too.
TEST(ScriptReading, OpenQuoteLeavesCompilingGoing) {
  Script s("SET ROOT_NAME = 'it's here'\nSET NO_SUCH_NAME = 1\n");
  const std::string log = s.t.log();
  EXPECT_NE(log.find("rdactio_951E>"), std::string::npos) << log;
  EXPECT_NE(log.find("assgn___544E> Unknown variable: NO_SUCH_NAME"), std::string::npos) << log;
}

// A NUL byte (a binary file, or a name cut short) is reported with its line,
// and the line is not read: no statement holds it.
TEST(ScriptReading, NulBytesAreReported) {
  using namespace std::string_literals;
  Script s("SET ROOT_NAME = 'a'\nWRITE_ALIGNMENT FILE = 'out\0put.ali'\nSET ID2 = 3\n"s, false);
  ASSERT_EQ(s.top.nact(), 2);
  EXPECT_EQ(s.top.actions[2], "SET ID2 = 3");
  EXPECT_NE(s.t.log().find("rdactio_958E> A NUL byte in the script, which is text; the line is not read "
                           "(file, line): " + s.top.script_name + "       2\n"),
            std::string::npos) << s.t.log();
  EXPECT_EQ(s.top.i(topvar::ERROR_STATUS), 1);
}

// TABs are blanks, also before a comment or alone on a line, and a UTF-8
// byte-order mark in front of a script or an included file is no text.
TEST(ScriptReading, TabsAndByteOrderMarks) {
  const std::string part = write_file("_part.top", "\xEF\xBB\xBF# included\nSET ID2 = 2\n");
  {
    Script s("\xEF\xBB\xBF# a comment\n"
             "DEFINE_INTEGER VARIABLES = I\n"
             "DO I = 1 2 1\n"
             "\t# a comment in the loop\n"
             "\t\n"
             "\tSET ID1 = I\n"
             "ENDDO\n"
             "INCLUDE INCLUDE_FILE = '" + part + "'\n");
    ASSERT_EQ(s.top.nact(), 5);
    EXPECT_EQ(s.top.actions[1], "DEFINE_INTEGER VARIABLES = I");
    EXPECT_EQ(s.top.actions[3], "SET ID1 = I");
    EXPECT_EQ(s.top.actions[5], "SET ID2 = 2");
    EXPECT_EQ(s.t.log().find("E>"), std::string::npos) << s.t.log();
  }
  Script first_word("\xEF\xBB\xBFSET ID1 = 1\n");
  EXPECT_EQ(first_word.top.actions[1], "SET ID1 = 1");
  EXPECT_EQ(first_word.t.log().find("E>"), std::string::npos) << first_word.t.log();
}

// The line break of a continued statement parts words; ";" continues a
// statement only at the end of its line, where a comment may follow it.
TEST(ScriptReading, ContinuationLines) {
  {
    Script s("SET ALIGN_CODES = A B;\nC\nSET ID1 = 1 ;\n  ID2 = 2\nSET ID1 = 3 ; # note\nID2 = 4\n", false);
    ASSERT_EQ(s.top.nact(), 3);
    EXPECT_EQ(s.top.actions[1], "SET ALIGN_CODES = A B C");
    EXPECT_EQ(s.top.actions[2], "SET ID1 = 1   ID2 = 2");
    EXPECT_EQ(s.top.actions[3], "SET ID1 = 3 ID2 = 4");
    EXPECT_EQ(s.t.log().find("E>"), std::string::npos) << s.t.log();
  }
  Script text_after("SET ID1 = 1\nSET ID1 = 5 ; SET ID2 = 6\nSTOP\n", false);
  EXPECT_NE(text_after.t.log().find(
                "rdactio_950W> Text after \";\" is not read: \";\" continues a statement only at the end of its "
                "line (file, line): " + text_after.top.script_name + "       2\n"
                "              Line: SET ID1 = 5 ; SET ID2 = 6\n"),
            std::string::npos) << text_after.t.log();
}

// Only the command word makes a statement an INCLUDE, or one that starts or
// ends a subroutine block: not the same word in a text.
TEST(ScriptReading, BlockWordsOnlyAsCommandWords) {
  Script s("WRITE TEXT_LINES = 'HETATM: INCLUDE WATER'\n"
           "WRITE TEXT_LINES = 'CALLING THE SUBROUTINE NOW'\n"
           "SUBROUTINE ROUTINE_NAME = 'WORK'\n"
           "WRITE TEXT_LINES = 'WORK: END_SUBROUTINE comes next'\n"
           "END_SUBROUTINE\n");
  ASSERT_EQ(s.top.nact(), 5);
  ASSERT_EQ(s.top.routines.size(), 3u);
  EXPECT_EQ(s.top.routines[2].name, "WORK");
  EXPECT_EQ(s.top.routines[2].first, 3);
  EXPECT_EQ(s.top.routines[2].last, 5);
  EXPECT_EQ(s.t.log().find("E>"), std::string::npos) << s.t.log();
}

TEST(ScriptReading, SubroutineBlocksAndDuplicateNames) {
  Script s(
      "CALL ROUTINE_NAME = 'FITS'\n"
      "SUBROUTINE ROUTINE_NAME = 'FITS'\nEND_SUBROUTINE\n"
      "SUBROUTINE ROUTINE_NAME = 'FITS'\nSET ID1 = 1\nEND_SUBROUTINE\n"
      "SUBROUTINE ROUTINE_NAME = 'FITS'\nEND_SUBROUTINE\n"
      "SUBROUTINE ROUTINE_NAME = 'OPEN_END'\nSET ID1 = 2\n",
      false);
  const auto& r = s.top.routines;
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[1].first, 1);
  EXPECT_EQ(r[1].last, 10);
  EXPECT_EQ(r[2].name, "_@#%$1");
  EXPECT_EQ(s.top.actions[2], "SUBROUTINE ROUTINE_NAME = '_@#%$1'");
  EXPECT_EQ(r[3].name, "_@#%$2");
  EXPECT_EQ(r[3].first, 4);
  EXPECT_EQ(r[3].last, 6);
  EXPECT_EQ(r[4].name, "FITS");
  EXPECT_EQ(r[5].name, "OPEN_END");
  EXPECT_EQ(r[5].last, 10);   // no END_SUBROUTINE: the block ends with the script
  std::string log = s.t.log();
  EXPECT_NE(log.find("getprog_531W> Subroutine defined twice; CALL runs the later one: FITS"), std::string::npos);
  EXPECT_NE(log.find("getprog_574E>"), std::string::npos) << log;
}

// The earlier of two routines of one name is renamed where the name stands
// alone: never inside the command word or a variable name.
TEST(ScriptReading, DuplicateNamesThatArePartsOfWords) {
  for (const char* name : {"OUT", "ROUTINE", "SUBROUTINE", "NAME", "E"}) {
    const std::string sub = std::string("SUBROUTINE ROUTINE_NAME = '") + name + "'\nEND_SUBROUTINE\n";
    Script s(sub + sub);
    EXPECT_EQ(s.top.actions[1], "SUBROUTINE ROUTINE_NAME = '_@#%$1'") << name;
    EXPECT_EQ(s.top.routines[2].name, "_@#%$1") << name;
    EXPECT_EQ(s.top.routines[3].name, name);
    const std::string log = s.t.log();
    EXPECT_EQ(log.find("534E>"), std::string::npos) << name << "\n" << log;
    EXPECT_EQ(log.find("563"), std::string::npos) << name << "\n" << log;
  }
}

// Lines ended by a carriage return and a line feed read as lines: labels and
// routines are found.
TEST(ScriptReading, CarriageReturnsEndLines) {
  Script s("SET ID1 = 1\r\nGO_TO NEXT\r\nLABEL NEXT\r\nCALL ROUTINE_NAME = 'FITS'\r\n"
           "SUBROUTINE ROUTINE_NAME = 'FITS'\r\nEND_SUBROUTINE\r\n");
  EXPECT_EQ(s.top.actions[1], "SET ID1 = 1");
  EXPECT_EQ(s.top.labels[1].name, "NEXT");
  ASSERT_EQ(s.top.routines.size(), 3u);
  EXPECT_EQ(s.top.routines[2].name, "FITS");
  EXPECT_EQ(s.top.routines[2].last, 6);
  EXPECT_EQ(s.t.log().find("E>"), std::string::npos) << s.t.log();
}

TEST(Compile, CommandCodesLabelsAndLoops) {
  Script s(
      "DEFINE_INTEGER VARIABLES = I J\n"
      "DEFINE_REAL VARIABLES = X\n"
      "LABEL L1\n"
      "DO I = 1, 10, 2\n"
      "  DO X = 0 1 0.25\n"
      "  ENDDO\n"
      "ENDDO\n"
      "ENDDO\n"
      "LABEL L1\n"
      "undefined\n");
  top_common& top = s.top;
  EXPECT_EQ(top.codes[1], 6);
  EXPECT_EQ(top.codes[4], 9);
  EXPECT_EQ(top.codes[10], 1);
  // The second LABEL L1 is refused: GO_TO L1 goes to the first.
  ASSERT_EQ(top.labels.size(), 2u);
  EXPECT_EQ(top.labels[1].name, "L1");
  EXPECT_EQ(top.labels[1].stmt, 3);
  EXPECT_NE(s.t.log().find("lblgoto_948W> LABEL name given twice"), std::string::npos) << s.t.log();
  ASSERT_EQ(top.loops.size(), 3u);
  EXPECT_EQ(top.loops[1].do_stmt, 4);
  EXPECT_EQ(top.loops[1].enddo_stmt, 7);
  EXPECT_EQ(top.loops[2].enddo_stmt, 6);
  EXPECT_EQ(std::string(top.loops[2].kind.data(), 4), "RIIR");
  EXPECT_EQ(std::string(top.loops[1].kind.data(), 4), "IIII");
  EXPECT_EQ(top.i(top.loops[1].slot[3]), 2);            // the hidden bound variable
  EXPECT_FLOAT_EQ(top.r(top.loops[2].slot[3]), 0.25f);
  EXPECT_EQ(top.unmatched_enddo[8], 1);
  // Script text is upper-cased: UNDEFINED is no command word.
  EXPECT_NE(s.t.log().find("_534E> First word is no command word: UNDEFINED"), std::string::npos);
}

// A DO variable or bound is the first REAL, then INTEGER, variable whose name
// holds it as a whole word: not one whose name merely starts or ends with it.
TEST(Compile, LoopVariablesAreFoundAsWholeWords) {
  struct Case {
    const char* declare;   // DEFINE_INTEGER VARIABLES = ...
    const char* found;     // the variable DO K stands for, "" none
  };
  const Case cases[] = {
      {"KK K", "K"}, {"K2 K", "K"}, {"'A KK' K", "K"}, {"'A K' K", "A K"}, {"'K A' K", "K A"}, {"KK", ""},
  };
  for (const Case& c : cases) {
    Script s(std::string("DEFINE_INTEGER VARIABLES = ") + c.declare + "\nDO K = 1 2 1\nENDDO\n");
    ASSERT_EQ(s.top.loops.size(), 2u) << c.declare;
    const int slot = s.top.loops[1].slot[0];
    if (*c.found == 0) {
      EXPECT_EQ(slot, 0) << c.declare;
      EXPECT_NE(s.t.log().find("doenddo_537E>"), std::string::npos) << c.declare;
    } else {
      EXPECT_EQ(s.top.loops[1].kind[0], 'I') << c.declare;
      EXPECT_EQ(s.top.names[KIND_INTEGER][slot], c.found) << c.declare;
    }
  }
}

TEST(Compile, FaultyStatementsAreReported) {
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"X = 1\n", "rdactio_534E> First word is no command word: X = 1"},
      {"X = 1\n", "compile_563E>"},
      // A misspelled command word: an error naming the nearest command word
      // (a swap of two neighbours is one edit); the compilation then stops.
      {"WRTIE_MODEL FILE = 'a.pdb'\n",
       "rdactio_940E> First word is no command word: WRTIE_MODEL FILE = 'a.pdb'\n"
       "              Nearest command word: WRITE_MODEL\n"},
      {"WRTIE_MODEL\n", "compile_942E> The script has statements whose first word is no command word"},
      {"READ_MODLE2\n", "Nearest command word: READ_MODEL2\n"},
      {"SETT ID1 = 1\n", "Nearest command word: SET\n"},
      // A variable name one edit from a variable's names that variable;
      // declared variables are found too.
      {"OPTIMIZE OPTIMIZATION_METHOD = 1\n",
       "assgn___941E> Unknown variable: OPTIMIZATION_METHOD\n"
       "              Nearest variable name: OPTIMIZATON_METHOD\n"
       "              Statement: OPTIMIZE OPTIMIZATION_METHOD = 1\n"},
      {"DEFINE_INTEGER VARIABLES = COUNTER\nSET COUNTR = 1\n", "Nearest variable name: COUNTER\n"},
      {"DEFINE_INTEGER VARIABLES = I\nDO I 1 10 1\nENDDO\n", "doenddo_535E>"},
      {"DEFINE_INTEGER VARIABLES = I\nDO I = 1 10\nENDDO\n", "doenddo_537E> DO variable or bound not found:"},
      {"DEFINE_INTEGER VARIABLES = I\nDO I = 1.5 3 1\nENDDO\n", "doenddo_538W>"},
      {"DEFINE_INTEGER VARIABLES = I\nDO I = 1 3 1\n", "doenddo_574E>"},
      {"LABEL\n", "lblgoto_536E>"},
  };
  for (const Case& c : cases) {
    Script s(c.script);
    EXPECT_NE(s.t.log().find(c.message), std::string::npos) << c.script << "\n" << s.t.log();
  }
}

// Words far from every command word and variable name are reported without
// a nearest one; an unknown command word stops the run at compile time.
TEST(Compile, NoNearestNameForFarWords) {
  for (const char* script : {"XYZZY\n", "X = 1\n", "WRITE_MODEL_NOW\n"}) {
    Script s(script);
    const std::string log = s.t.log();
    EXPECT_NE(log.find("rdactio_534E>"), std::string::npos) << script << log;
    EXPECT_EQ(log.find("Nearest command word"), std::string::npos) << script << log;
  }
  // One run at a time: every run takes over the one log.
  {
    Script s("SET NO_SUCH_VARIABLE = 1\n");
    EXPECT_NE(s.t.log().find("assgn___544E> Unknown variable: NO_SUCH_VARIABLE"), std::string::npos);
    EXPECT_EQ(s.t.log().find("Nearest variable name"), std::string::npos);
  }
  Script stops("WRTIE_MODEL\n", false);
  stops.top.i(topvar::STOP_ON_ERROR) = 1;
  EXPECT_THROW(compile(stops.top), RunEnded);
  EXPECT_EQ(stops.top.i(topvar::ERROR_STATUS), 1);
}

TEST(Compile, TablesAreNeverOverrun) {
  std::string text = "DEFINE_INTEGER VARIABLES = I\n";
  for (int k = 0; k < 32; ++k) text += "LABEL L" + std::to_string(k) + "\nDO I = 1 2 1\nENDDO\n";
  Script s(text);
  EXPECT_EQ(s.top.labels.size(), 31u);
  EXPECT_EQ(s.top.loops.size(), 31u);
  std::string log = s.t.log();
  EXPECT_NE(log.find("MAXLBL"), std::string::npos);
  EXPECT_NE(log.find("doenddo_876E> More DO statements than a script may hold"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\n              Statement: DO I = 1 2 1\n"), std::string::npos) << log;
}

// Loops nested deeper than the store has variables for them: the errors
// name what the script can change (the kind of variable and the store's
// size, the DO statements and their limit), not the program's table sizes.
TEST(Compile, DeepNestingIsNamedByWhatAScriptCanChange) {
  std::string text = "DEFINE_INTEGER VARIABLES =";
  for (int k = 1; k <= 60; ++k) text += " I" + std::to_string(k);
  text += "\n";
  for (int k = 1; k <= 60; ++k) text += "DO I" + std::to_string(k) + " = 1 1 1\n";
  for (int k = 1; k <= 60; ++k) text += "ENDDO\n";
  Script s(text);
  const std::string log = s.t.log();
  EXPECT_EQ(log.find("MPRM"), std::string::npos) << log;
  EXPECT_EQ(log.find("MAXLOOP"), std::string::npos) << log;
  EXPECT_EQ(s.top.niprm, top_common::MIPRM);
  EXPECT_NE(log.find("defvar__875E> No room for another variable; it is not declared, nor those "
                     "after it (kind, variables of the kind, name): INTEGER     120 I"),
            std::string::npos)
      << log;
  // Once for the declaration; once for the number 1, whose hidden variable
  // finds no room either (named by its text, not by an inner name).
  EXPECT_EQ(log.find(" INTEGER     120 I40\n"), log.rfind(" INTEGER     120 I4")) << log;
  EXPECT_NE(log.find(" INTEGER     120 1\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(" INTEGER     120 1\n"), log.rfind(" INTEGER     120 1\n")) << log;
  EXPECT_EQ(log.find("doloopvar"), std::string::npos) << log;
  EXPECT_NE(log.find("doenddo_876E> More DO statements than a script may hold; the loop is not "
                     "made (most DO statements, nested or not):      30\n"
                     "              Statement: DO I31 = 1 1 1\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(s.top.loops.size(), static_cast<std::size_t>(top_common::MAXLOOP) + 1);
}

TEST(ScriptReading, LongStatementsAndFullTableAreCut) {
  std::string text = "SET ID1 = 1\nSET TEXT_LINES = '" + std::string(800, 'a') + "';\n  '" + std::string(100, 'b') + "'\n";
  for (int k = 0; k < top_common::MAXACT + 3; ++k) text += "SET ID1 = 1\n";
  Script s(text, false);
  EXPECT_EQ(s.top.nact(), top_common::MAXACT);
  EXPECT_LE(s.top.actions[2].size(), static_cast<size_t>(top_common::ACTLEN));
  std::string log = s.t.log();
  // The statement's whole length, over its continuation line, and where it starts.
  EXPECT_NE(log.find("rdactio_223E> Too small: LEN(ACTION) needed:     923 available:     699\n"
                     "rdactio_952E> The statement too long is cut; it starts at (file, line): " +
                     s.top.script_name + "       2\n"),
            std::string::npos) << log;
  // Every statement that has no room is counted.
  EXPECT_NE(log.find("Too small: MAXACT needed:    4005 available:    4000"), std::string::npos) << log;
}

// A script of as many statements as the table holds is read whole.
TEST(ScriptReading, FullTableFits) {
  std::string text;
  for (int k = 0; k < top_common::MAXACT; ++k) text += "SET ID1 = 1\n";
  Script s(text, false);
  EXPECT_EQ(s.top.nact(), top_common::MAXACT);
  EXPECT_EQ(s.t.log().find("E>"), std::string::npos) << s.t.log();
}

}  // namespace
