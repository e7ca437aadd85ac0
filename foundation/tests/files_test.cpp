#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/lzw.h"
#include "foundation/units.h"
#include "interpreter/test_run.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// A fresh directory for one test.
std::string scratch_dir() {
  std::string tmpl = testing::TempDir() + "/files_XXXXXX";
  return mkdtemp(tmpl.data());
}

std::string fixture(const char* name) {
  return slurp(std::string(TESSARIN_SOURCE_DIR) + "/foundation/tests/data/" + name);
}

std::string all_lines(UnitFile* f) {
  std::string text, line;
  while (f->read_line(line)) text += line + "\n";
  return text;
}

TEST(Expand, References) {
  setenv("TES_A", "alpha", 1);
  setenv("TES_B", "b  ", 1);
  setenv("TES_BLANK", "   ", 1);
  setenv("TES_NEST", "${TES_A}/x", 1);
  setenv("TES_SELF", "${TES_SELF}", 1);
  unsetenv("TES_UNSET");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"${TES_A}/f", "alpha/f"},
      {"$(TES_A)/f", "alpha/f"},
      {"${TES_B}.x", "b.x"},                       // trailing blanks of the value dropped
      {"${TES_A}:${TES_A}", "alpha:alpha"},        // every occurrence in one round
      {"/r/${TES_UNSET}/f", "/r//f"},              // unset: removed
      {"${TES_BLANK}f", "f"},                      // blank: removed
      {"a}${TES_A}", "a}${TES_A}"},                // "}" before "${": not expanded
      {"${TES_NEST}", "alpha/x"},                  // a value's reference: later round
      {"${TES_SELF}", "${TES_SELF}"},              // refers to itself: bounded
      {"x$(TES_A)${TES_A}", "xalphaalpha"},
      {"plain;name 'q\"", "plain;name 'q\""},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
}

TEST(Expand, HomeReference) {
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/x", 1);
  EXPECT_EQ(expand("${HOME}/a"), "/home/x/a");
  unsetenv("HOME");
  EXPECT_EQ(expand("${HOME}/a"), "/a");
  setenv("HOME", home.c_str(), 1);
}

TEST(ZNames, AddAndRemove) {
  EXPECT_EQ(zfnam("a.pdb  "), "a.pdb.Z");
  EXPECT_EQ(zfnam("a.pdb.Z"), "a.pdb.Z");
  EXPECT_EQ(nozfnam("a.pdb.Z "), "a.pdb");
  EXPECT_EQ(nozfnam("a.pdb"), "a.pdb");
}

TEST(Unlzw, DecodesCompressOutput) {
  std::string plain = fixture("1PK4_kringle.pdb");
  ASSERT_FALSE(plain.empty());
  // 16-bit codes; 10-bit codes with the table cleared on the way.
  for (const char* z : {"1PK4_kringle.pdb.Z", "1PK4_kringle.b10.Z"}) {
    std::optional<std::string> text = unlzw(fixture(z));
    ASSERT_TRUE(text) << z;
    EXPECT_EQ(*text, plain) << z;
  }
  EXPECT_EQ(unlzw(std::string("\x1f\x9d\x90", 3)), std::string());  // empty file
  EXPECT_FALSE(unlzw("plain text"));
  EXPECT_FALSE(unlzw(std::string("\x1f\x9d\x88", 3) + "xx"));  // 8-bit codes
  std::string cut = fixture("1PK4_kringle.pdb.Z");
  cut[200] = static_cast<char>(0xff);  // a code beyond the table
  cut[201] = static_cast<char>(0xff);
  std::optional<std::string> bad = unlzw(cut);
  EXPECT_TRUE(!bad || *bad != plain);
}

class Open : public testing::Test {
 protected:
  std::string dir = scratch_dir();
  TestRun t;
  Units& units = t.run().units;
};

TEST_F(Open, ReportsAndErrorCodes) {
  put(dir + "/old.txt", "line 1\nline 2\n");
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  struct Case {
    std::string name, status, access, form;
    int report, code;
    std::string log;  // the message lines, "{D}" standing for the directory
  } cases[] = {
      {"  {D}/old.txt", "OLD", "SEQUENTIAL", "FORMATTED", 3, kOpened,
       "openf5__224_> Open:      11 OLD SEQUENTIAL {D}/old.txt\n"},
      {"{D}/old.txt", "old", "SEQUENTIAL", "FORMATTED", 1, kOpened, ""},
      {"{D}/none.txt", "OLD", "SEQUENTIAL", "FORMATTED", 1, kMissing,
       "openf5__225E> File does not exist: {D}/none.txt\n"},
      {"{D}/none.txt", "OLDER", "SEQUENTIAL", "FORMATTED", 1, kOpenFailed,
       "openf5__228E> Cannot open file: {D}/none.txt\n"},
      {"{D}/old.txt", "NEW", "SEQUENTIAL", "FORMATTED", 2, kExists,
       "openf5__226E> File exists already: {D}/old.txt\n"},
      {"{D}/old.txt", "UNKNOWN", "APPEND", "UNFORMATTED", 3, kAppendForm,
       "openf5__224_> Open:      11 UNKNOWN APPEND {D}/old.txt\n"
       "openf5__227E> Access APPEND needs form FORMATTED: {D}/old.txt\n"},
      {"{D}", "OLD", "SEQUENTIAL", "FORMATTED", 1, kOpenFailed,
       "openf5__228E> Cannot open file: {D}\n"},
      {"{D}/none.txt", "OLD", "SEQUENTIAL", "FORMATTED", 0, kMissing, ""},
      {"{D}/old.txt", "NEW", "SEQUENTIAL", "FORMATTED", 4, kExists,
       "openf5__224_> Open:      11 NEW SEQUENTIAL {D}/old.txt\n"},  // mode 4: no failure report
  };
  for (const Case& c : cases) {
    auto with_dir = [&](std::string s) {
      for (size_t at = s.find("{D}"); at != std::string::npos; at = s.find("{D}", at))
        s.replace(at, 3, dir);
      return s;
    };
    units.close(11);
    t.take_log();
    EXPECT_EQ(openf5(units, 11, with_dir(c.name), c.status, c.access, c.form, c.report, 1), c.code)
        << c.name << " " << c.status;
    EXPECT_EQ(t.take_log(), with_dir(c.log)) << c.name << " " << c.status;
    EXPECT_EQ(units.is_open(11), c.code == kOpened);
  }
  EXPECT_EQ(slurp(dir + "/old.txt"), "line 1\nline 2\n");  // NEW left it untouched
}

TEST_F(Open, ErrorsCountThroughTheRecovery) {
  EXPECT_EQ(openf5(units, 11, dir + "/none", "OLD", "SEQUENTIAL", "FORMATTED", 3, 0), kMissing);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 0);  // error value 0 does not count
  EXPECT_THROW(openf5(units, 11, dir + "/none", "OLD", "SEQUENTIAL", "FORMATTED", 3, 1), RunEnded);
}

TEST_F(Open, BlankNameAndBusyUnit) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(openf5(units, 21, "   ", "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1), kOpened);
  EXPECT_EQ(t.take_log(), "openf5__224_> Open:      21 UNKNOWN SEQUENTIAL fort.21\n");
  EXPECT_TRUE(listing(dir).count("fort.21"));
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  EXPECT_EQ(openf5(units, 21, "other", "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1), kOpenFailed);
  EXPECT_EQ(openf5(units, 6, "other", "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1), kOpenFailed);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Open, ReadWriteAndAppend) {
  std::string path = dir + "/w.txt";
  put(path, "old 1\nold 2\nold 3\n");
  ASSERT_EQ(openf5(units, 14, path, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1), kOpened);
  std::string line;
  ASSERT_TRUE(units.get(14)->read_line(line));
  EXPECT_EQ(line, "old 1");
  units.get(14)->write_line("new 2");  // a write ends the file there
  units.close(14);
  EXPECT_EQ(slurp(path), "old 1\nnew 2\n");
  ASSERT_EQ(openf5(units, 14, path, "OLD", "APPEND", "FORMATTED", 0, 1), kOpened);
  units.get(14)->write_line("new 3");
  units.close(14);
  EXPECT_EQ(slurp(path), "old 1\nnew 2\nnew 3\n");
  ASSERT_EQ(openf5(units, 14, dir + "/fresh.txt", "NEW", "SEQUENTIAL", "FORMATTED", 0, 1), kOpened);
  units.get(14)->write_line("x");
  units.close(14);
  EXPECT_EQ(slurp(dir + "/fresh.txt"), "x\n");
}

TEST_F(Open, CompressedForms) {
  std::string plain = fixture("1PK4_kringle.pdb");
  put(dir + "/k.pdb.Z", fixture("1PK4_kringle.pdb.Z"));
  put(dir + "/both.pdb", "plain\n");
  put(dir + "/both.pdb.Z", fixture("1PK4_kringle.pdb.Z"));
  put(dir + "/bad.pdb.Z", "not compressed");
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  struct Case {
    std::string name;
    int code, flag;
    std::string text;
  } cases[] = {
      {"k.pdb", kOpened, 1, plain},      // only the .Z form: decoded
      {"k.pdb.Z", kOpened, 1, plain},
      {"both.pdb.Z", kOpened, 0, "plain\n"},  // the plain file wins
      {"none.pdb", kMissing, 7, ""},    // neither: the flag stays
      {"bad.pdb", kOpenFailed, 1, ""},
  };
  for (const Case& c : cases) {
    int flag = 7;
    units.close(11);
    EXPECT_EQ(openf4(units, 11, dir + "/" + c.name, "OLD", "SEQUENTIAL", "FORMATTED", 1, 1, flag),
              c.code)
        << c.name;
    EXPECT_EQ(flag, c.flag) << c.name;
    if (c.code == kOpened) {
      EXPECT_EQ(all_lines(units.get(11)), c.text) << c.name;
    }
    unprepfil(dir + "/" + c.name, flag);
  }
  units.close_all();
  EXPECT_EQ(listing(dir), (std::set<std::string>{"k.pdb.Z", "both.pdb", "both.pdb.Z", "bad.pdb.Z"}));
  EXPECT_EQ(slurp(dir + "/k.pdb.Z"), fixture("1PK4_kringle.pdb.Z"));
}

// Names that a shell would act on: the ".Z" path runs no command, leaves the
// user's file as it was and creates nothing.
TEST_F(Open, HostileNamesRunNoCommand) {
  const std::string z = fixture("1PK4_kringle.pdb.Z");
  const std::string plain = fixture("1PK4_kringle.pdb");
  // A shell would create PWNED in the working directory: run there.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const std::string names[] = {
      "a; touch PWNED;.pdb",
      "b' ; touch PWNED '.pdb",
      "c\" ; touch PWNED \".pdb",
      "d with blanks.pdb",
      "e`touch PWNED`.pdb",
      "f|touch PWNED&.pdb",
  };
  for (const std::string& n : names) put(n + ".Z", z);
  put("g.pdb.Z", z);
  const std::set<std::string> before = listing(dir);
  // The last name holds a command substitution, which is an environment
  // reference to an unset variable: removed, so g.pdb.Z is read.
  std::vector<std::string> opened(std::begin(names), std::end(names));
  opened.push_back("g$(touch PWNED).pdb");
  for (const std::string& n : opened) {
    int flag = 0;
    ASSERT_EQ(openf4(units, 11, n, "OLD", "SEQUENTIAL", "FORMATTED", 3, 1, flag), kOpened) << n;
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(all_lines(units.get(11)), plain) << n;
    units.close(11);
    unprepfil(n, flag);
  }
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(listing(dir), before);  // no PWNED, no plain copies left behind
  for (const std::string& n : names) EXPECT_EQ(slurp(dir + "/" + n + ".Z"), z) << n;
  EXPECT_EQ(slurp(dir + "/g.pdb.Z"), z);
}

TEST(Filexs, ExpandsButKeepsLeadingBlanks) {
  std::string dir = scratch_dir();
  put(dir + "/f", "");
  setenv("TES_FDIR", dir.c_str(), 1);
  EXPECT_TRUE(filexs("${TES_FDIR}/f"));
  EXPECT_FALSE(filexs(" " + dir + "/f"));
  EXPECT_FALSE(filexs(dir + "/g"));
}

}  // namespace
