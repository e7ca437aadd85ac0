#include <gtest/gtest.h>

#include "foundation/units.h"

#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "state/test_run.h"

TEST(Units, CloseOfUnopenedUnitIsHarmless) {
  Units u;
  EXPECT_FALSE(u.is_open(18));
  u.close(18);
  u.close(-1);
  u.close(1000);
  EXPECT_EQ(u.get(18), nullptr);
}

namespace {

std::string temp_file(const std::string& text) {
  std::string path = testing::TempDir() + "/units_XXXXXX";
  int fd = mkstemp(path.data());
  FILE* f = fdopen(fd, "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace

TEST(Units, LinesEndBeforeCarriageReturnAndLineFeed) {
  const std::string path = temp_file("one\r\ntwo\r\n\r\nlast\r");
  UnitFile f(std::fopen(path.c_str(), "r"), path);
  std::vector<std::string> lines;
  std::string line;
  while (f.read_line(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
  EXPECT_EQ(f.lineno, 4);

  // The whole rest at once cuts the same lines, each further cut to its
  // longest length, and goes on from where the line reader stopped.
  UnitFile g(std::fopen(path.c_str(), "r"), path);
  ASSERT_TRUE(g.read_line(line));
  std::vector<char> chars;
  std::vector<std::string_view> rest;
  g.read_rest(chars, rest, 3);
  EXPECT_EQ(rest, (std::vector<std::string_view>{"two", "", "las"}));
  EXPECT_EQ(g.lineno, 4);
}

TEST(Units, OverlongLineStopsTheReading) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::string path = temp_file("short\n" + std::string(kMaxLine + 1, 'x') + "\nafter\n");
  UnitFile f(std::fopen(path.c_str(), "r"), path);
  std::string line;
  EXPECT_TRUE(f.read_line(line));
  t.take_log();
  EXPECT_FALSE(f.read_line(line));
  EXPECT_EQ(t.take_log(), "rdline__844E> Line       2 is longer than 1048576 characters; the "
                          "reading stops. File: " + path + "\n");
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);

  UnitFile g(std::fopen(path.c_str(), "r"), path);
  std::vector<char> chars;
  std::vector<std::string_view> lines;
  g.read_rest(chars, lines);
  EXPECT_EQ(lines, (std::vector<std::string_view>{"short"}));
  EXPECT_EQ(t.take_log(), "rdline__844E> Line       2 is longer than 1048576 characters; the "
                          "reading stops. File: " + path + "\n");
}

TEST(Units, CloseTellsWhetherTheTextReachedTheFile) {
  Units u;
  u.attach(14, std::make_unique<UnitFile>(std::fopen("/dev/full", "w"), "/dev/full"));
  EXPECT_TRUE(u.get(14)->write_line("buffered"));  // still in the buffer
  EXPECT_FALSE(u.close(14));
  u.attach(14, std::make_unique<UnitFile>(std::fopen("/dev/null", "w"), "/dev/null"));
  EXPECT_TRUE(u.get(14)->write_line("x"));
  EXPECT_TRUE(u.close(14));
  EXPECT_TRUE(u.close(14));  // nothing open: nothing lost
}
