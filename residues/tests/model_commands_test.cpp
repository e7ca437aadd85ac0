// The model commands on words they do not know: MODEL_FORMAT naming no format
// of the command, and a residue range of WRITE_PDB_XREF naming a residue that
// the model does not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// The formats named in the first value of MODEL_FORMAT would be written to
// the one file in turn (PDB, GRASP, CHARMM, UHBD), each replacing the one
// before: the file holds the last of them, which is the one written, and
// said. A format named in a further value is refused and nothing is written.
TEST_F(ModelCommands, SeveralFormatsForOneFileWriteTheLastOrAreRefused) {
  struct Case {
    const char* values;   // MODEL_FORMAT as assigned
    const char* refused;  // the formats message 928 names; "" when written
    const char* written;  // the format written, said by message 873 ("" not said)
    const char* writer;   // the routine whose summary the log holds
  };
  const Case cases[] = {
      {"'PDB CHARMM'", "", "CHARMM", "wrchrm"},
      {"'charmm pdb'", "", "CHARMM", "wrchrm"},
      {"'UHBD GRASP PDB'", "", "UHBD", "wruhbd"},
      {"'pdb' 'UHBD'", "pdb UHBD", "", ""},
      {"'GRASP' 'XYZ'", "GRASP XYZ", "", ""},
      {"'PDB pdb'", "", "", "wrpdb2"},
      {"'CHARMM' ''", "", "", "wrchrm"},
      {"'UHBD'", "", "", "wruhbd"},
  };
  for (const Case& c : cases) {
    const std::string file = out("m.out");
    fs::remove(file);
    s.exec("WRITE_MODEL FILE = '" + file + "', MODEL_FORMAT = " + c.values);
    const std::string log = s.take_log();
    SCOPED_TRACE(std::string(c.values) + "\n" + log);
    const bool refused = *c.refused != '\0';
    EXPECT_EQ(fs::exists(file), !refused);
    EXPECT_EQ(has(log, "write_m_928E> A file holds one format, and more than one is named; nothing "
                       "is written (variable, formats, file): MODEL_FORMAT " +
                           std::string(c.refused) + " " + file + "\n"),
              refused);
    EXPECT_EQ(has(log, "write_m_873W>"), *c.written != '\0');
    if (*c.written) {
      EXPECT_TRUE(has(log, std::string(c.written) + " " + file + "\n"));
    }
    for (const char* writer : {"wrpdb2", "wrchrm", "wruhbd", "wrgrasp"})
      EXPECT_EQ(has(log, writer), std::string(writer) == c.writer) << writer;
  }
  // The CHARMM file of 'PDB CHARMM' is the one CHARMM alone writes.
  const std::string both = out("both.crd"), alone = out("alone.crd");
  s.exec("WRITE_MODEL FILE = '" + both + "', MODEL_FORMAT = 'PDB CHARMM'");
  s.exec("WRITE_MODEL FILE = '" + alone + "', MODEL_FORMAT = 'CHARMM'");
  auto body = [](const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.substr(text.find('\n'));  // after the line with the time of writing
  };
  EXPECT_EQ(body(both), body(alone));
}

TEST_F(ModelCommands, CrossReferenceOfARangeNamingNoResidue) {
  // An end that names no residue of the model widens the listing to the
  // model's first or last residue (of 12), and is named.
  struct Case {
    const char* first;
    const char* last;
    int length;
    const char* named;  // the end message 926 names, "" none
  };
  const Case cases[] = {{"2:A", "4:B", 11, ""},     {"@:@", "X:", 12, ""},
                        {"!2", "!12", 11, ""},      {"2:A", "99:A", 11, "99:A"},
                        {"9:A", "", 12, "9:A"},     {"2:C", "4:B", 12, "2:C"}};
  for (const Case& c : cases) {
    const std::string file = out("m.xref");
    fs::remove(file);
    s.exec(std::string("WRITE_PDB_XREF FILE = '") + file + "', MODEL_SEGMENT = '" + c.first +
           "' '" + c.last + "'");
    const std::string log = s.take_log();
    SCOPED_TRACE(std::string(c.first) + " " + c.last + "\n" + log);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(has(text, "Length [residues]                              : " +
                              std::string(c.length < 10 ? "     " : "    ") + std::to_string(c.length) +
                              "\n"))
        << text;
    EXPECT_EQ(has(log, "act105__926W>"), *c.named != '\0');
    if (*c.named) {
      EXPECT_TRUE(has(log, std::string(": ") + c.named + "\n"));
    }
  }
}
