#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/lzw.h"
#include "foundation/units.h"
#include "state/test_run.h"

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

// A name up to kMaxFileName characters is opened; a longer one is refused,
// never cut to the name of another file.
TEST_F(Open, LongNamesAreRefusedNotCut) {
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::string longest = dir + "/" + std::string(kMaxFileName - dir.size() - 1, 'n');
  ASSERT_EQ(longest.size(), kMaxFileName);
  int flag = 0;
  ASSERT_EQ(openf4(units, 14, longest, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1, flag, true), kOpened);
  EXPECT_TRUE(close_written(units, 14, "wrtest"));
  for (bool writing : {true, false}) {
    t.take_log();
    EXPECT_EQ(openf4(units, 14, longest + "x  ", "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1, flag,
                     writing),
              kOpenFailed);
    EXPECT_EQ(t.take_log(), "openf5__223E> Too small: LEN(FNAME) needed:     257 available:     256\n");
    EXPECT_FALSE(units.is_open(14));
  }
  EXPECT_EQ(slurp(longest), "");
  EXPECT_EQ(listing(dir).size(), 1u);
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
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  // A blank name names no file: refused in every report mode that reports
  // failures, silently in mode 0; never fort.N.
  for (int report : {0, 1, 3}) {
    for (bool writing : {false, true}) {
      t.take_log();
      EXPECT_EQ(openf5(units, 21, "   ", "UNKNOWN", "SEQUENTIAL", "FORMATTED", report, 1, writing),
                kOpenFailed);
      EXPECT_EQ(t.take_log(),
                report ? "openf5__841E> Blank file name; nothing is opened on unit      21\n" : "");
      EXPECT_FALSE(units.is_open(21));
    }
  }
  EXPECT_TRUE(listing(dir).empty());
  ASSERT_EQ(openf5(units, 21, "busy", "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1), kOpened);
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

  // Opened again on the file it is writing, a unit first puts the file in
  // place and then reads it: what was written is kept.
  const std::string made = dir + "/made.txt";
  int flag = 0;
  ASSERT_EQ(openf4(units, 14, made, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag, true), kOpened);
  units.get(14)->write_line("written");
  ASSERT_EQ(openf4(units, 14, made, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag), kOpened);
  ASSERT_TRUE(units.get(14)->read_line(line));
  EXPECT_EQ(line, "written");
  units.close(14);
  EXPECT_EQ(slurp(made), "written\n");
}

// Runs check in a child process, as an unprivileged user when the test runs
// as root (root may write any file); passes when check returns true.
template <class Check>
void in_child_as_plain_user(Check check) {
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
        std::_Exit(check() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Whether a user other than the owner may pass through every directory
// above path (a private temporary directory keeps a plain user out).
static bool others_can_reach(std::string path) {
  while (path.size() > 1) {
    path.resize(path.rfind('/') == 0 ? 1 : path.rfind('/'));
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  }
  return true;
}

TEST_F(Open, ReadOnlyFileIsNeverWrittenSilently) {
  if (geteuid() == 0 && !others_can_reach(dir))
    GTEST_SKIP() << "a plain user cannot reach the temporary directory " << dir;
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string path = dir + "/ro.txt";
  put(path, "kept\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  // Opened for writing: refused with 228, the old file stays.
  in_child_as_plain_user([&] {
    int flag = 0;
    t.take_log();
    const int code = openf4(units, 14, path, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1, flag, true);
    return code == kOpenFailed && t.take_log() == "openf5__228E> Cannot open file: " + path + "\n";
  });
  // Opened to be read (the script's OPEN): read-only, and a write fails and
  // is reported when the unit is closed.
  in_child_as_plain_user([&] {
    int flag = 0;
    if (openf4(units, 21, path, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1, flag) != kOpened)
      return false;
    std::string line;
    const bool read = units.get(21)->read_line(line) && line == "kept";
    const bool wrote = units.get(21)->write_line("lost");
    t.take_log();
    const bool closed = close_written(units, 21, "test");
    return read && !wrote && !closed &&
           t.take_log() ==
               "test____839E> Write failed (disk full or file not writable); nothing written, "
               "the file left as it was: " + path + "\n";
  });
  EXPECT_EQ(slurp(path), "kept\n");
}

// Files that can be read but not opened for writing for reasons other than
// their permissions: a program being run (ETXTBSY) and, where the file system
// and the user allow it, an immutable file (EPERM). Both are read, and a
// write to them fails.
TEST_F(Open, FilesThatRefuseWritingAreRead) {
  std::vector<std::string> names;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // The running program is busy only when the kernel runs it from this file:
  // under a tool that loads it itself (valgrind, an explicit ld.so), the file
  // opens for writing, and the write below would cut the test program to
  // nothing while it runs. Such a run leaves it out.
  const std::string exe(self, static_cast<size_t>(n));
  const int probe = open(exe.c_str(), O_WRONLY);
  if (probe < 0 && errno == ETXTBSY) names.push_back(exe);
  if (probe >= 0) close(probe);
  const std::string frozen = dir + "/frozen.ali";
  put(frozen, "kept\n");
  int flags = 0;
  const int fd = open(frozen.c_str(), O_RDONLY);
  const bool immutable = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) close(fd);
  if (immutable) names.push_back(frozen);
  if (names.empty()) GTEST_SKIP() << "neither a busy program file nor an immutable file here";
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  for (const std::string& name : names) {
    int flag = 0;
    EXPECT_EQ(openf4(units, 11, name, "OLD", "SEQUENTIAL", "FORMATTED", 1, 1, flag), kOpened) << name;
    if (!units.is_open(11)) continue;
    if (name == frozen) {
      EXPECT_EQ(all_lines(units.get(11)), "kept\n");
    }
    EXPECT_FALSE(units.get(11)->write_line("lost")) << name;
    units.close(11);
  }
  if (immutable) {
    EXPECT_EQ(slurp(frozen), "kept\n");
    const int again = open(frozen.c_str(), O_RDONLY);
    flags &= ~FS_IMMUTABLE_FL;
    EXPECT_EQ(ioctl(again, FS_IOC_SETFLAGS, &flags), 0);  // so that the directory can be removed
    close(again);
  }
}

TEST_F(Open, WritesThatFailAreReported) {
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  int flag = 0;
  // /dev/full takes the open and refuses the text: the loss shows at the
  // close at the latest.
  ASSERT_EQ(openf4(units, 14, "/dev/full", "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag, true),
            kOpened);
  units.get(14)->write_line("text");
  t.take_log();
  EXPECT_FALSE(close_written(units, 14, "wrtest"));
  EXPECT_EQ(t.take_log(),
            "wrtest__840E> Write failed (disk full or file not writable); the file is incomplete: "
            "/dev/full\n");
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);
  // A device that takes everything.
  ASSERT_EQ(openf4(units, 14, "/dev/null", "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag, true),
            kOpened);
  EXPECT_TRUE(units.get(14)->write_line("text"));
  EXPECT_TRUE(close_written(units, 14, "wrtest"));
}

// A name of an open stream is written through its descriptor, at the end of
// what the stream holds: a log in a file keeps its earlier lines and those
// written after, and a pipe takes the text. The script's OPEN of the log in
// a file reads nothing from it and writes at its end as well. A closed
// descriptor is refused.
TEST_F(Open, StreamsAreWrittenThroughTheirDescriptor) {
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::string log = dir + "/run.log";
  for (const char* name : {"/dev/stdout", "/proc/self/fd/1"}) {
    put(log, "earlier run\n");
    EXPECT_EXIT(
        {
          const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
          if (fd < 0 || dup2(fd, 1) != 1) std::_Exit(2);
          std::fputs("before\n", stdout);
          int flag = 0;
          if (openf4(units, 14, name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag, true) != kOpened)
            std::_Exit(3);
          units.get(14)->write_line("written");
          if (!close_written(units, 14, "wrtest")) std::_Exit(4);
          std::fputs("after\n", stdout);
          std::string line;
          if (openf4(units, 21, name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag) != kOpened ||
              units.get(21)->read_line(line))
            std::_Exit(5);
          units.close(21);
          if (openf4(units, 21, name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag) != kOpened)
            std::_Exit(6);
          units.get(21)->write_line("opened");
          if (!close_written(units, 21, "wrtest")) std::_Exit(7);
          std::fflush(stdout);
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "")
        << name;
    EXPECT_EQ(slurp(log), "earlier run\nbefore\nwritten\nafter\nopened\n") << name;
  }
  EXPECT_EQ(listing(dir), std::set<std::string>{"run.log"});

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  int flag = 0;
  ASSERT_EQ(openf4(units, 14, "/dev/fd/" + std::to_string(ends[1]), "UNKNOWN", "SEQUENTIAL",
                   "FORMATTED", 1, 1, flag, true),
            kOpened);
  units.get(14)->write_line("through the pipe");
  EXPECT_TRUE(close_written(units, 14, "wrtest"));
  close(ends[1]);
  char got[64] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got - 1), 17);
  EXPECT_STREQ(got, "through the pipe\n");
  t.take_log();
  const std::string closed = "/dev/fd/" + std::to_string(ends[1]);
  EXPECT_EQ(openf4(units, 14, closed, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1, flag, true),
            kOpenFailed);
  EXPECT_EQ(t.take_log(), "openf5__228E> Cannot open file: " + closed + "\n");
  close(ends[0]);
}

TEST_F(Open, OnlyRegularFilesAreRead) {
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A pipe would block the open, /dev/zero would never end a line.
  for (const std::string& name : {fifo, std::string("/dev/zero"), std::string("/dev/full")}) {
    int flag = 0;
    t.take_log();
    EXPECT_EQ(openf4(units, 21, name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1, flag),
              kOpenFailed)
        << name;
    EXPECT_EQ(t.take_log(), "openf5__842E> Not a regular file; not opened: " + name + "\n");
  }
  // Writing to a pipe would block as well.
  int flag = 0;
  EXPECT_EQ(openf4(units, 14, fifo, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 1, 1, flag, true),
            kOpenFailed);
}

// A file written by a command replaces the old one only once it is closed
// complete: until then, and whenever the writing fails or the run ends
// first, the old file stays and no temporary is left beside it.
TEST_F(Open, WrittenFilesReplaceTheOldOneWhenComplete) {
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::string path = dir + "/model.pdb";
  auto open_write = [&](const std::string& name) {
    int flag = 0;
    return openf4(units, 14, name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag, true);
  };
  put(path, "old\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(open_write(path), kOpened);
  units.get(14)->write_line("new 1");
  ASSERT_TRUE(units.get(14)->flush());
  EXPECT_EQ(slurp(path), "old\n");  // written, not closed: the old file
  EXPECT_EQ(listing(dir).size(), 2u);
  EXPECT_TRUE(close_written(units, 14, "wrtest"));
  EXPECT_EQ(slurp(path), "new 1\n");
  EXPECT_EQ(listing(dir), std::set<std::string>{"model.pdb"});
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the permissions of the file it replaced

  // A write that fails: reported, the old file kept.
  ASSERT_EQ(open_write(path), kOpened);
  units.get(14)->write_line("cut");
  units.get(14)->failed = true;
  t.take_log();
  EXPECT_FALSE(close_written(units, 14, "wrtest"));
  EXPECT_EQ(t.take_log(),
            "wrtest__839E> Write failed (disk full or file not writable); nothing written, the file "
            "left as it was: " + path + "\n");
  EXPECT_EQ(slurp(path), "new 1\n");
  EXPECT_EQ(listing(dir), std::set<std::string>{"model.pdb"});

  // The run ends while the file is being written.
  ASSERT_EQ(open_write(path), kOpened);
  units.get(14)->write_line("cut");
  units.close_all();
  EXPECT_EQ(slurp(path), "new 1\n");
  EXPECT_EQ(listing(dir), std::set<std::string>{"model.pdb"});

  // A symbolic link keeps naming the file, which is replaced.
  ASSERT_EQ(symlink("model.pdb", (dir + "/link.pdb").c_str()), 0);
  ASSERT_EQ(open_write(dir + "/link.pdb"), kOpened);
  units.get(14)->write_line("through the link");
  EXPECT_TRUE(close_written(units, 14, "wrtest"));
  EXPECT_EQ(slurp(path), "through the link\n");
  struct stat lst;
  ASSERT_EQ(lstat((dir + "/link.pdb").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  // A link to a file not there yet creates that file, through a chain of
  // relative links.
  ASSERT_EQ(mkdir((dir + "/runs").c_str(), 0755), 0);
  ASSERT_EQ(symlink("made.pdb", (dir + "/runs/next.pdb").c_str()), 0);
  ASSERT_EQ(symlink("runs/next.pdb", (dir + "/latest.pdb").c_str()), 0);
  ASSERT_EQ(open_write(dir + "/latest.pdb"), kOpened);
  units.get(14)->write_line("through two links");
  EXPECT_TRUE(close_written(units, 14, "wrtest"));
  EXPECT_EQ(slurp(dir + "/runs/made.pdb"), "through two links\n");
  ASSERT_EQ(lstat((dir + "/latest.pdb").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(listing(dir + "/runs"), (std::set<std::string>{"made.pdb", "next.pdb"}));
  // Links that name each other name no file: nothing is written.
  ASSERT_EQ(symlink("loop2", (dir + "/loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (dir + "/loop2").c_str()), 0);
  EXPECT_EQ(open_write(dir + "/loop1"), kOpenFailed);
  ASSERT_EQ(lstat((dir + "/loop1").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));

  // Appending keeps writing at the end of the file itself.
  int flag = 0;
  ASSERT_EQ(openf4(units, 14, path, "UNKNOWN", "APPEND", "FORMATTED", 0, 1, flag, true), kOpened);
  units.get(14)->write_line("appended");
  EXPECT_TRUE(close_written(units, 14, "wrtest"));
  EXPECT_EQ(slurp(path), "through the link\nappended\n");

  // A new file gets the permissions the umask leaves.
  const mode_t mask = umask(022);
  ASSERT_EQ(open_write(dir + "/fresh.pdb"), kOpened);
  EXPECT_TRUE(close_written(units, 14, "wrtest"));
  umask(mask);
  ASSERT_EQ(stat((dir + "/fresh.pdb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A process stopped by SIGTERM or SIGINT in the middle of a file leaves the
// old file and no temporary; SIGKILL, which nothing can catch, the old file.
TEST_F(Open, SignalInTheMiddleOfAFileLeavesTheOldOne) {
  const std::string path = dir + "/model.pdb";
  for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
    put(path, "old\n");
    EXPECT_EXIT(
        {
          int flag = 0;
          if (openf4(units, 14, path, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag, true) !=
              kOpened)
            std::_Exit(3);
          UnitFile* f = units.get(14);
          for (int k = 0; k < 100000; ++k) f->write_line("ATOM  record of a large model");
          f->flush();
          std::raise(sig);
          std::_Exit(4);
        },
        testing::KilledBySignal(sig), "");
    EXPECT_EQ(slurp(path), "old\n") << sig;
    if (sig != SIGKILL) {
      EXPECT_EQ(listing(dir), std::set<std::string>{"model.pdb"}) << sig;
    }
  }
}

TEST_F(Open, WritingIgnoresTheCompressedForm) {
  const std::string z = fixture("1PK4_kringle.pdb.Z");
  put(dir + "/out.pdb.Z", z);
  for (const char* name : {"out.pdb", "out.pdb.Z"}) {
    int flag = 0;
    ASSERT_EQ(openf4(units, 14, dir + "/" + name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag,
                     true),
              kOpened);
    units.get(14)->write_line(std::string("new ") + name);
    EXPECT_TRUE(close_written(units, 14, "wrtest"));
    EXPECT_EQ(slurp(dir + "/out.pdb"), std::string("new ") + name + "\n");
  }
  EXPECT_EQ(slurp(dir + "/out.pdb.Z"), z);
  // Read through its ".Z" form, a file is a read-only copy.
  std::remove((dir + "/out.pdb").c_str());
  int flag = 0;
  ASSERT_EQ(openf4(units, 21, dir + "/out.pdb", "UNKNOWN", "SEQUENTIAL", "FORMATTED", 0, 1, flag),
            kOpened);
  EXPECT_EQ(flag, 1);
  EXPECT_FALSE(units.get(21)->write_line("lost"));
  units.close(21);
  EXPECT_EQ(listing(dir), std::set<std::string>{"out.pdb.Z"});
}

TEST_F(Open, DecodedSizeIsBounded) {
  put(dir + "/k.pdb.Z", fixture("1PK4_kringle.pdb.Z"));
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::uint64_t saved = max_uncompressed_bytes;
  max_uncompressed_bytes = 1000;
  int flag = 0;
  const int code = openf4(units, 11, dir + "/k.pdb", "OLD", "SEQUENTIAL", "FORMATTED", 1, 1, flag);
  max_uncompressed_bytes = saved;
  EXPECT_EQ(code, kOpenFailed);
  EXPECT_EQ(t.take_log(), "openf5__843E> The uncompressed file would be larger than       0 MB; "
                          "not read: " + dir + "/k.pdb.Z\n");
  EXPECT_EQ(unlzw_to(fixture("1PK4_kringle.pdb.Z"), 100, [](std::string_view) { return true; }),
            LzwStatus::TooLarge);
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

// A file's stamp tells its texts apart by their bytes: a text of the same
// size with one byte changed (in the first word, across the reading
// buffer's edge, in the bytes after the last whole word) is another text;
// the same bytes written again (another modification time) are the same
// text.
TEST(FileStamps, TextsOfOneSizeAreToldApartByTheirBytes) {
  const std::string dir = scratch_dir(), path = dir + "/t.pdb";
  std::string text(70003, ' ');
  for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('A' + (k * 7) % 26);
  put(path, text);
  const FileStamp base = file_stamp(path);
  EXPECT_EQ(file_stamp(path), base);
  for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{65535}, std::size_t{65536},
                               text.size() - 1}) {
    std::string other = text;
    other[at] = static_cast<char>(other[at] == 'Z' ? 'Y' : 'Z');
    put(path, other);
    EXPECT_NE(file_stamp(path).content, base.content) << at;
    // The same size, a later modification time: the bytes are compared.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {base.modified_s + 1, base.modified_ns}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    FileStamp held = base;
    EXPECT_FALSE(same_file_text(path, held)) << at;
  }
  put(path, text);
  const struct timespec later[2] = {{0, UTIME_OMIT}, {base.modified_s + 2, base.modified_ns}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  FileStamp held = base;
  EXPECT_TRUE(same_file_text(path, held));
}

// The hash of a text in memory is the hash of a file of those bytes, for
// every size about the edges of the words, of their groups of four and of
// the reading buffer; a
// stamp takes it from the text read only when that is the stamped file at
// its stamped size, and otherwise from the file.
TEST(FileStamps, TheHashOfATextReadIsTheHashOfItsFile) {
  const std::string dir = scratch_dir(), path = dir + "/t.pdb", other = dir + "/o.pdb";
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{8}, std::size_t{31},
                                 std::size_t{32}, std::size_t{45}, std::size_t{65536},
                                 std::size_t{65541}, std::size_t{65575}, std::size_t{131079}}) {
    std::string text(size, ' ');
    for (std::size_t k = 0; k < size; ++k) text[k] = static_cast<char>('A' + (k * 11) % 26);
    put(path, text);
    const FileStamp whole = file_stamp(path);
    EXPECT_EQ(text_hash(text), whole.content) << size;

    FileStamp stamp = file_stamp_unhashed(path);
    hash_stamp(path, stamp, {whole.device, whole.inode, whole.size, text_hash(text)});
    EXPECT_EQ(stamp, whole) << size;
  }
  put(other, "ATOM\n");
  const FileStamp whole = file_stamp(path), elsewhere = file_stamp(other);
  const std::uint64_t wrong = whole.content + 1;
  const TextRead not_it[] = {
      {},                                                  // no text of a regular file read
      {whole.device, whole.inode, whole.size - 1, wrong},  // a text cut short
      {elsewhere.device, elsewhere.inode, whole.size, wrong},  // another file
  };
  for (const TextRead& read : not_it) {
    FileStamp stamp = file_stamp_unhashed(path);
    hash_stamp(path, stamp, read);
    EXPECT_EQ(stamp, whole) << read.size;
  }
  FileStamp none = file_stamp_unhashed(dir + "/missing.pdb");
  hash_stamp(dir + "/missing.pdb", none, {});
  EXPECT_EQ(none, FileStamp{});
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
