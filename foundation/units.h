// The unit table: the system's fixed unit numbers (6 the log, 11 libraries and
// inputs, 13 atom files, 14 written files, 17 energy report files, 18 the
// optimisation trace, 19 shell output, 21-89 the script's own files, 90-99
// the script and its included files) mapped to open files.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// Longest line a unit reads: a longer line is reported (message 844) and
// ends the reading, so that a file without line ends (a device, a damaged
// file) cannot fill the memory.
inline constexpr std::size_t kMaxLine = std::size_t{1} << 20;

// One open file of a unit: a text file of lines. Sequential files opened on
// an existing file are read from the start; the first write cuts the file at
// the current position, so a file that is written is rewritten. Files opened
// for appending are written at their end.
struct UnitFile {
  std::FILE* fp = nullptr;
  std::string name;        // the name the file was opened under
  bool writing = false;    // the last operation was a write
  bool append = false;     // opened with access APPEND
  bool read_only = false;  // a read-only file or a decoded copy: every write fails
  bool wrote = false;      // something was written to the file
  bool failed = false;     // a write or a flush did not reach the file
  int lineno = 0;          // lines read since the start of the file
  ~UnitFile();
  UnitFile() = default;
  UnitFile(std::FILE* f, std::string n, bool app = false) : fp(f), name(std::move(n)), append(app) {}
  UnitFile(const UnitFile&) = delete;
  UnitFile& operator=(const UnitFile&) = delete;

  // Reads the next line without its end of line (a trailing carriage return
  // included); false at the end of the file, and after a line longer than
  // kMaxLine, which is reported.
  bool read_line(std::string& line);
  // Writes one line (a newline is added); false when it did not go out.
  bool write_line(std::string_view line);
  // Writes text as it is (no newline added); false when it did not go out.
  bool write_text(std::string_view text);
  // Sends what is buffered to the file; false when it did not go out.
  bool flush();
  // Back to the start of the file.
  void rewind();
  // Flushes and closes the file; false when anything written was lost.
  bool close();
};

struct Units {
  static constexpr int MAXUNIT = 99;
  std::array<std::unique_ptr<UnitFile>, MAXUNIT + 1> files{};

  bool is_open(int unit) const;
  UnitFile* get(int unit);
  // Puts an open file on a unit (closing what was open there).
  void attach(int unit, std::unique_ptr<UnitFile> file);
  // Closing a unit that is not open is no error. False when what was written
  // to the unit did not all reach the file.
  bool close(int unit);
  void close_all();
};
