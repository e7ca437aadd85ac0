/*
 * Checks the shell-command helper, the system name line, the time stamp layout and the advance
 * touching of memory pages. The command test points TMPDIR at a fresh directory, so that a
 * leftover temporary file would show up there, and puts the variable back afterwards. The other
 * tests compare results with a second source, a fixed layout or a saved copy.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "foundation/sys_routines.h"
#include "state/test_run.h"

namespace {

// Counts the names other than "." and ".."; a directory that cannot be opened also gives 0.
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
  // mkdtemp writes the final name over the X characters, so it needs a modifiable buffer.
  std::string tmpl = testing::TempDir() + "/sys_XXXXXX";
  std::string dir = mkdtemp(tmpl.data());
  const char* old = getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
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
  // std::tm counts years from 1900 and months from 0, so month 0 prints as 01. Milliseconds are
  // padded to three digits: 25 becomes 025.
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

// Pages asked for in advance keep what the block holds, whether the block
// starts and ends on page boundaries or not, and wholly fresh ones read zero.
TEST(PrefaultPages, KeepsTheContentsOfTheBlock) {
  // 20603 bytes, not a whole number of pages, so the block cannot both start and end on a page
  // boundary.
  std::vector<char> block(5 * 4096 + 123);
  for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>('a' + k % 26);
  const std::vector<char> before = block;
  prefault_pages(block.data() + 7, block.size() - 7);
  prefault_pages(block.data(), 100);  // no whole page inside: nothing
  EXPECT_EQ(block, before);

  const std::size_t size = 64 * 4096;
  // An anonymous mapping starts on a page boundary and reads as zeros until written.
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const char* fresh = static_cast<const char*>(mapped);
  prefault_pages(mapped, size);
  EXPECT_TRUE(std::all_of(fresh, fresh + size, [](char c) { return c == 0; }));
  munmap(mapped, size);
}

}  // namespace
