/*
 * Wraps a few system services: running a shell command, naming the machine, stamping the time and
 * asking for memory pages early. sys sends the command's output to a temporary file, waits for the
 * command to finish and then reads back one line. dattim reads the clock and leaves the layout to
 * dattim_of, which works on any given time.
 */
#include "foundation/sys_routines.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/messages.h"

extern char** environ;

std::string sys(std::string_view command) {
  std::string cmd(command);
  while (!cmd.empty() && cmd.back() == ' ') cmd.pop_back();

  // The command's standard output goes to a private temporary file; the
  // command line itself is handed to the shell unchanged.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string tmpname = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/tessarin-sys-XXXXXX";
  // mkstemp writes the chosen name into tmpname itself, so the later unlink and messages use the
  // real file name.
  int fd = mkstemp(tmpname.data());
  if (fd < 0) {
    wrtmsg(214, "sys", {.S = {tmpname, cmd}});
    return "";
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fd);
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, cmd.data(), nullptr};
  // Flushing all streams puts text still buffered here ahead of what the command writes, and lets
  // it read files up to date.
  std::fflush(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) == 0) {
    int status;
    // A signal can interrupt the wait; it is repeated so that the file is not read before the
    // command has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);

  // The command wrote through the same open file: read from its start.
  std::string result;
  std::FILE* f = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
  if (!f) {
    close(fd);
    unlink(tmpname.c_str());
    wrtmsg(214, "sys", {.S = {tmpname, cmd}});
    return "";
  }
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') result.push_back(static_cast<char>(c));
  // Closing the stream also closes fd, so only the failure path above calls close itself.
  std::fclose(f);
  unlink(tmpname.c_str());
  return result;
}

std::string uname_line() {
  struct utsname u;
  if (uname(&u) != 0) return "";
  return std::string(u.sysname) + " " + u.nodename + " " + u.release + " " + u.machine;
}

std::string dattim() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t;
  localtime_r(&ts.tv_sec, &t);
  // Seconds and milliseconds come from the same clock reading, so they cannot disagree.
  return dattim_of(t, static_cast<int>(ts.tv_nsec / 1000000));
}

std::string dattim_of(const std::tm& t, int ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d  %02d:%02d:%02d.%03d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
  return std::string(buf).substr(0, 24);
}

void prefault_pages(void* p, std::size_t n) {
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  // The start is rounded up and the end down to whole pages. With 4096-byte pages, p = 5000 and n
  // = 10000 give 8192 to 12288, one page. A range that holds no whole page gives end <= first and
  // is skipped, which also keeps the unsigned difference from wrapping.
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + n) / page * page;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}
