// The model commands on words they do not know: MODEL_FORMAT naming no format
// of the command, and a residue range of WRITE_PDB_XREF naming a residue that
// the model does not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "restraints/tests/started_run.h"
#include "state/model_common.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& s, const std::string& p) { return s.find(p) != std::string::npos; }

class ModelCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) /
          ("model_commands_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    s.exec("READ_MODEL FILE = '" + StartedRun::data("ubq12.pdb") + "'");
    ASSERT_EQ(s.run().model.nres, 12);
    s.take_log();
  }
  std::string out(const char* name) { return (dir / name).string(); }
  fs::path dir;
  StartedRun s;
};

}  // namespace

TEST_F(ModelCommands, UnknownModelFormatsAreErrorsAndNothingIsDone) {
  struct Case {
    const char* format;
    const char* named;  // the word message 925 names
    bool written;
  };
  const Case cases[] = {
      {"PDB", "", true},         {"charmm", "", true},     {"PBD", "PBD", false},
      {"PDB XYZ", "XYZ", false}, {"", "", false},          {"GRASP", "", true},
  };
  for (const Case& c : cases) {
    const std::string file = out("m.out");
    fs::remove(file);
    s.exec(std::string("WRITE_MODEL FILE = '") + file + "', MODEL_FORMAT = '" + c.format + "'");
    const std::string log = s.take_log();
    SCOPED_TRACE(std::string(c.format) + "\n" + log);
    EXPECT_EQ(fs::exists(file), c.written);
    EXPECT_EQ(has(log, "write_m_925E> MODEL_FORMAT names no format of this command; nothing is "
                       "read or written: " + std::string(c.named) +
                       "\n              Formats of the command: PDB GRASP CHARMM UHBD\n"),
              !c.written);
  }
  // Reading knows no GRASP; the model in memory stays as it was.
  for (const char* format : {"GRASP", "PBD", "PDB UHDB"}) {
    s.exec("READ_MODEL FILE = '" + StartedRun::data("ubq12.pdb") + "', MODEL_FORMAT = '" + format + "'");
    const std::string log = s.take_log();
    EXPECT_TRUE(has(log, "read_mo_925E>")) << format << "\n" << log;
    EXPECT_TRUE(has(log, "Formats of the command: PDB CHARMM UHBD\n")) << log;
    EXPECT_EQ(s.run().model.nres, 12);
  }
}

// Every format would go to the one file, each replacing the one before: more
// than one format, in the first value or in further values, is refused and
// nothing is written.
TEST_F(ModelCommands, MoreThanOneFormatForOneFileIsRefused) {
  struct Case {
    const char* values;  // MODEL_FORMAT as assigned
    const char* named;   // the formats message 928 names; "" when written
  };
  const Case cases[] = {
      {"'PDB CHARMM'", "PDB CHARMM"}, {"'pdb' 'UHBD'", "pdb UHBD"}, {"'GRASP' 'XYZ'", "GRASP XYZ"},
      {"'PDB pdb'", ""},              {"'CHARMM' ''", ""},          {"'UHBD'", ""},
  };
  for (const Case& c : cases) {
    const std::string file = out("m.out");
    fs::remove(file);
    s.exec("WRITE_MODEL FILE = '" + file + "', MODEL_FORMAT = " + c.values);
    const std::string log = s.take_log();
    SCOPED_TRACE(std::string(c.values) + "\n" + log);
    const bool refused = *c.named != '\0';
    EXPECT_EQ(fs::exists(file), !refused);
    EXPECT_EQ(has(log, "write_m_928E> A file holds one format, and more than one is named; nothing "
                       "is written (variable, formats, file): MODEL_FORMAT " +
                           std::string(c.named) + " " + file + "\n"),
              refused);
    EXPECT_EQ(has(log, "wrpdb2") || has(log, "wrchrm") || has(log, "wruhbd"), !refused);
  }
}

TEST_F(ModelCommands, CrossReferenceOfARangeNamingNoResidue) {
  struct Case {
    const char* first;
    const char* last;
    bool written;
  };
  const Case cases[] = {{"2:A", "4:B", true},  {"@:@", "X:", true}, {"!2", "!99", true},
                        {"2:A", "99:A", false}, {"9:A", "", false},  {"2:C", "4:B", false}};
  for (const Case& c : cases) {
    const std::string file = out("m.xref");
    fs::remove(file);
    s.exec(std::string("WRITE_PDB_XREF FILE = '") + file + "', MODEL_SEGMENT = '" + c.first +
           "' '" + c.last + "'");
    const std::string log = s.take_log();
    SCOPED_TRACE(std::string(c.first) + " " + c.last + "\n" + log);
    EXPECT_EQ(fs::exists(file), c.written);
    EXPECT_EQ(has(log, "act105__926E>"), !c.written);
  }
}
