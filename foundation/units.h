// The unit table: the system's fixed unit numbers (6 the log, 11 libraries and
// inputs, 13 atom files, 14 written files, 17 energy report files, 18 the
// optimisation trace, 19 shell output, 21-89 the script's own files, 90-99
// the script and its included files) mapped to open files.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

struct UnitFile {
  std::FILE* fp = nullptr;
  std::string name;
  bool writing = false;
  ~UnitFile();
  UnitFile() = default;
  UnitFile(const UnitFile&) = delete;
  UnitFile& operator=(const UnitFile&) = delete;
};

struct Units {
  static constexpr int MAXUNIT = 99;
  std::array<std::unique_ptr<UnitFile>, MAXUNIT + 1> files{};

  bool is_open(int unit) const;
  UnitFile* get(int unit);
  void close(int unit);      // closing a unit that is not open is no error
  void close_all();
};
