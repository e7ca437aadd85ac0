/*
 * Log lines go to the stream held in one shared run state, with standard output standing in when
 * that stream is null. At the end of a run the stream is flushed and its error mark checked, and a
 * run that failed gets a short notice on standard error, which names the log file when the caller
 * passes a name.
 */
#include "foundation/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

// Built on the first call, so a caller running during static initialisation also finds it ready.
LogState& log_state() {
  static LogState state;
  return state;
}

void log_line(std::string_view line) {
  std::FILE* out = log_state().out ? log_state().out : stdout;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

void log_lines(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) log_line(l);
}

bool end_log() {
  std::FILE* out = log_state().out ? log_state().out : stdout;
  // The error mark of the stream stays set from the first write that failed.
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  std::fputs("tessarin: the log could not be written to standard output; it is incomplete\n", stderr);
  return false;
}

double cpu_seconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::string log_file_name(std::FILE* log) {
  const int fd = log ? ::fileno(log) : -1;
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[4096];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  // readlink adds no closing zero and cuts a long name silently, so a result that fills buf is
  // refused as possibly cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/') return "";
  std::string name(buf, static_cast<size_t>(n));
  // A file removed while the run wrote it has no name left.
  struct stat named;
  // Inode and device must both match, since another file may now stand under the same name.
  if (::stat(name.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev) return "";
  return name;
}

void report_error_end(std::string_view first_error, std::string_view log_name) {
  std::string text;
  if (first_error.empty()) {
    text = "tessarin: the run ended with an error\n";
  } else {
    // Every line of the message, the first marked as the program's.
    text = "tessarin: ";
    text.append(first_error);
    // A newline is added only when the message lacks one, so the closing notice starts on its own
    // line.
    if (text.back() != '\n') text.push_back('\n');
  }
  if (log_name.empty())
    text += "tessarin: see the log\n";
  else
    text += "tessarin: see the log " + std::string(log_name) + "\n";
  std::fputs(text.c_str(), stderr);
}
