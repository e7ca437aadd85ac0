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

// One open file of a unit: a text file of lines. Sequential files opened on
// an existing file are read from the start; the first write cuts the file at
// the current position, so a file that is written is rewritten. Files opened
// for appending are written at their end.
struct UnitFile {
  std::FILE* fp = nullptr;
  std::string name;       // the name the file was opened under
  bool writing = false;   // the last operation was a write
  bool append = false;    // opened with access APPEND
  ~UnitFile();
  UnitFile() = default;
  UnitFile(std::FILE* f, std::string n, bool app = false) : fp(f), name(std::move(n)), append(app) {}
  UnitFile(const UnitFile&) = delete;
  UnitFile& operator=(const UnitFile&) = delete;

  // Reads the next line without its newline; false at the end of the file.
  bool read_line(std::string& line);
  // Writes one line (a newline is added).
  void write_line(std::string_view line);
  // Writes text as it is (no newline added).
  void write_text(std::string_view text);
  // Back to the start of the file.
  void rewind();
};

struct Units {
  static constexpr int MAXUNIT = 99;
  std::array<std::unique_ptr<UnitFile>, MAXUNIT + 1> files{};

  bool is_open(int unit) const;
  UnitFile* get(int unit);
  // Puts an open file on a unit (closing what was open there).
  void attach(int unit, std::unique_ptr<UnitFile> file);
  void close(int unit);      // closing a unit that is not open is no error
  void close_all();
};
