#include <gtest/gtest.h>

#include "foundation/units.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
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

// A file read whole by a stream that has read nothing yet, of sizes about
// the edge of a page and of the room a first read asks for, and from a pipe,
// whose size is unknown: every byte, and the stream left at the file's end.
TEST(Units, FilesReadWholeAtOnceFromTheStart) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{70001}}) {
    std::string text(size, 'x');
    for (std::size_t k = 0; k < size; k += 7) text[k] = '\n';
    const std::string path = temp_file(text);
    UnitFile f(std::fopen(path.c_str(), "r"), path);
    FileChars chars;
    std::vector<std::string_view> lines;
    f.read_rest(chars, lines);
    EXPECT_EQ(std::string_view(chars.data(), chars.size()), text) << size;
    EXPECT_EQ(std::ftell(f.fp), static_cast<long>(size));
    std::string line;
    EXPECT_FALSE(f.read_line(line));
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "a\nb\n", 4), 4);
  close(fds[1]);
  UnitFile p(fdopen(fds[0], "r"), "pipe");
  FileChars chars;
  std::vector<std::string_view> lines;
  p.read_rest(chars, lines);
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b"}));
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
    int slot = -1, lock = -1;
    std::FILE* f = open_temporary(dir + "/out.pdb", temp, slot, lock);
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

// Temporaries that runs killed while writing left beside a file are removed
// by the next write of that file when nothing holds them: a file of exactly
// the name pattern, the user's own, unchanged for a minute, that no process
// holds locked. A live writer's temporary, a young one, other names, and
// what is no regular file are kept.
TEST(Units, StaleTemporariesOfAFileAreRemovedAndNothingElse) {
  std::string dir = testing::TempDir() + "/units_stale_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string target = dir + "/out.pdb";
  auto make = [&](const std::string& name, bool old) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f) std::fclose(f);
    if (old) {
      const struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return path;
  };
  // A writer at work: its temporary is locked, and made old here.
  std::string live;
  int slot = -1, lock = -1;
  std::FILE* writing = open_temporary(target, live, slot, lock);
  ASSERT_NE(writing, nullptr);
  ASSERT_GE(lock, 0);
  const struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ::utimensat(AT_FDCWD, live.c_str(), times, 0);

  const std::string left = make(".out.pdb.a1B2c3", true);
  const std::vector<std::string> kept = {
      make(".out.pdb.Zz9Yy8", false),   // young: perhaps another program's, at work
      make(".out.pdb.abc1234", true),   // seven characters
      make(".out.pdb.ab-123", true),    // not letters and digits
      make("out.pdb.q1w2e3", true),     // no leading dot
      make(".other.pdb.q1w2e3", true),  // another file's
  };
  const std::string folder = dir + "/.out.pdb.DiR123";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string link = dir + "/.out.pdb.LnK456";
  ASSERT_EQ(::symlink(left.c_str(), link.c_str()), 0);

  EXPECT_EQ(remove_stale_temporaries(target), 1);
  EXPECT_FALSE(std::filesystem::exists(left));
  for (const std::string& k : kept) EXPECT_TRUE(std::filesystem::exists(k)) << k;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::exists(live));

  // The writer's lock lasts until its temporary is renamed: with the stream
  // closed, the temporary is still held.
  std::fclose(writing);
  EXPECT_EQ(remove_stale_temporaries(target), 0);
  EXPECT_TRUE(std::filesystem::exists(live));
  // Once the descriptor holding the lock is closed (the writer gone), it is
  // left over.
  ::close(lock);
  EXPECT_EQ(remove_stale_temporaries(target), 1);
  EXPECT_FALSE(std::filesystem::exists(live));
  std::filesystem::remove_all(dir);
}

