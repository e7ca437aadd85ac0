#include "foundation/units.h"

#include <unistd.h>

UnitFile::~UnitFile() {
  if (fp && fp != stdout && fp != stderr && fp != stdin) std::fclose(fp);
}

bool UnitFile::read_line(std::string& line) {
  line.clear();
  if (!fp) return false;
  if (writing) {
    std::fseek(fp, 0, SEEK_CUR);  // a read after a write needs a positioning
    writing = false;
  }
  int c;
  bool any = false;
  while ((c = std::getc(fp)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  return any;
}

void UnitFile::write_line(std::string_view line) {
  write_text(line);
  if (fp) std::fputc('\n', fp);
}

void UnitFile::write_text(std::string_view text) {
  if (!fp) return;
  if (!writing) {
    std::fseek(fp, 0, SEEK_CUR);
    // A sequential write ends the file: what followed the current position
    // is gone, as when a file is rewritten.
    if (!append) {
      std::fflush(fp);
      long at = std::ftell(fp);
      if (at >= 0 && ftruncate(fileno(fp), at) != 0) {
        // not a regular file (a pipe or a terminal): nothing to cut
      }
    }
    writing = true;
  }
  std::fwrite(text.data(), 1, text.size(), fp);
}

void UnitFile::rewind() {
  if (!fp) return;
  std::fflush(fp);
  std::rewind(fp);
  writing = false;
}

bool Units::is_open(int unit) const {
  return unit >= 0 && unit <= MAXUNIT && files[unit] != nullptr;
}

UnitFile* Units::get(int unit) {
  return is_open(unit) ? files[unit].get() : nullptr;
}

void Units::attach(int unit, std::unique_ptr<UnitFile> file) {
  if (unit >= 0 && unit <= MAXUNIT) files[unit] = std::move(file);
}

void Units::close(int unit) {
  if (unit >= 0 && unit <= MAXUNIT) files[unit].reset();
}

void Units::close_all() {
  for (auto& f : files) f.reset();
}
