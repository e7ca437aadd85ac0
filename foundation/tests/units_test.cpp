#include <gtest/gtest.h>

#include "foundation/units.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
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
  FileChars chars;
  std::vector<std::string_view> rest;
  g.read_rest(chars, rest, 3);
  EXPECT_EQ(rest, (std::vector<std::string_view>{"two", "", "las"}));
  EXPECT_EQ(g.lineno, 4);
}

// The line ends of the systems a file may come from, and a UTF-8
// byte-order mark before the first line, which is no text of it.
TEST(Units, LinesEndAtEveryKindOfLineEnd) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\rtwo\r\rlast", {"one", "two", "", "last"}},
      {"one\rtwo\r\nthree\nfour\r", {"one", "two", "three", "four"}},
      {"\xEF\xBB\xBF>P1;a\nsequence:a\n", {">P1;a", "sequence:a"}},
      {"\xEF\xBB\xBF>P1;a\rKV*\r", {">P1;a", "KV*"}},
      {"a\n\xEF\xBB\xBF" "b\n", {"a", "\xEF\xBB\xBF" "b"}},
  };
  for (const auto& c : cases) {
    const std::string path = temp_file(c.text);
    UnitFile f(std::fopen(path.c_str(), "r"), path);
    std::vector<std::string> lines;
    std::string line;
    while (f.read_line(line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(Units, FilesReadAtOnceKeepTheirTextWhileOthersAreRead) {
  // The first file takes the buffer the files share; a second read while it
  // is held gets a buffer of its own, and a larger file after both grows the
  // shared one. Each text stays whole until it is let go.
  const std::string small = temp_file("a\nbb\n");
  const std::string big = temp_file(std::string(70000, 'x') + "\nend");
  std::vector<std::string_view> lines;
  UnitFile f(std::fopen(small.c_str(), "r"), small);
  FileChars first;
  f.read_rest(first, lines);
  ASSERT_EQ(lines, (std::vector<std::string_view>{"a", "bb"}));
  {
    UnitFile g(std::fopen(big.c_str(), "r"), big);
    FileChars second;
    std::vector<std::string_view> more;
    g.read_rest(second, more);
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0], std::string(70000, 'x'));
    EXPECT_EQ(more[1], "end");
  }
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "bb"}));
  first = FileChars();
  for (int round = 0; round < 2; ++round) {
    UnitFile g(std::fopen(big.c_str(), "r"), big);
    FileChars again;
    std::vector<std::string_view> more;
    g.read_rest(again, more);
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0].size(), 70000u);
    EXPECT_EQ(more[1], "end");
  }
}

TEST(Units, LinesGivenInTurnAreTheLinesOfTheList) {
  const std::string path = temp_file("M 1 2 0\r\nabcdef\n\nlast");
  UnitFile f(std::fopen(path.c_str(), "r"), path);
  FileChars chars;
  std::vector<std::string_view> listed;
  f.read_rest(chars, listed, 4);
  UnitFile g(std::fopen(path.c_str(), "r"), path);
  FileChars chars2;
  std::vector<std::string> given;
  g.read_rest_each(chars2, 4, [&](std::string_view line) { given.emplace_back(line); });
  EXPECT_EQ(given, (std::vector<std::string>{"M 1 ", "abcd", "", "last"}));
  EXPECT_EQ(given, std::vector<std::string>(listed.begin(), listed.end()));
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
  FileChars chars;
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

// SIGPIPE (the reader of the log gone: tessarin SCRIPT | head) removes the
// temporaries being written, as SIGTERM does, and the process still ends by
// the signal. Run in a child process, which the signal ends.
TEST(Units, BrokenPipeRemovesTheTemporaries) {
  struct sigaction before{};
  ::sigaction(SIGPIPE, nullptr, &before);
  if (before.sa_handler == SIG_IGN) GTEST_SKIP() << "SIGPIPE is ignored by the caller";
  std::string dir = testing::TempDir() + "/units_pipe_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string temp;
    int slot = -1;
    std::FILE* f = open_temporary(dir + "/out.pdb", temp, slot);
    if (!f || std::fputs("text\n", f) == EOF || std::fflush(f) != 0) ::_exit(2);
    std::raise(SIGPIPE);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}
