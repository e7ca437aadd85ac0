#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <regex>
#include <string>

#include "foundation/sys_routines.h"
#include "state/test_run.h"

namespace {

int entries(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
  }
  return n;
}

TEST(Sys, FirstLineOfTheOutput) {
  TestRun t;
  std::string tmpl = testing::TempDir() + "/sys_XXXXXX";
  std::string dir = mkdtemp(tmpl.data());
  const char* old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir.c_str(), 1);
  EXPECT_EQ(sys("echo first; echo second   "), "first");
  EXPECT_EQ(sys("true"), "");
  EXPECT_EQ(sys("printf 'no newline'"), "no newline");
  EXPECT_EQ(sys("echo '" + std::string(300, 'x') + "'"), std::string(300, 'x'));  // not cut
  EXPECT_EQ(entries(dir), 0);  // the temporary output file is gone
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  EXPECT_EQ(t.log(), "");
}

TEST(Sys, UnameLineMatchesTheCommand) {
  TestRun t;
  std::string line = uname_line();
  EXPECT_EQ(line, sys("uname -rnsm"));
  EXPECT_EQ(std::count(line.begin(), line.end(), ' ') >= 3, true);
}

TEST(Dattim, Layout) {
  std::tm t{};
  t.tm_year = 2002 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 17;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(dattim_of(t, 25), "2002/01/17  14:05:09.025");
  EXPECT_EQ(dattim_of(t, 999), "2002/01/17  14:05:09.999");
  std::string now = dattim();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}/\d\d/\d\d  \d\d:\d\d:\d\d\.\d{3})"))) << now;
}

}  // namespace
