#include "foundation/units.h"

#include <unistd.h>

#include "foundation/messages.h"

UnitFile::~UnitFile() { close(); }

bool UnitFile::read_line(std::string& line) {
  line.clear();
  if (!fp) return false;
  if (writing) {
    std::fseek(fp, 0, SEEK_CUR);  // a read after a write needs a positioning
    writing = false;
  }
  int c;
  bool any = false;
  // One unit is read by one caller at a time: no stream locking per character.
  while ((c = getc_unlocked(fp)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() == kMaxLine) {
      wrtmsg(844, "rdline", {.I = {lineno + 1, static_cast<int>(kMaxLine)}, .S = {name}});
      line.clear();
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!any) return false;
  ++lineno;
  // A line ended by a carriage return and a line feed ends before both.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool UnitFile::write_line(std::string_view line) {
  if (!write_text(line)) return false;
  if (std::fputc('\n', fp) == EOF) failed = true;
  return !failed;
}

bool UnitFile::write_text(std::string_view text) {
  if (!fp || read_only) {
    failed = true;
    return false;
  }
  if (!writing) {
    std::fseek(fp, 0, SEEK_CUR);
    // A sequential write ends the file: what followed the current position
    // is gone, as when a file is rewritten.
    if (!append) {
      if (std::fflush(fp) != 0) failed = true;
      long at = std::ftell(fp);
      if (at >= 0 && ftruncate(fileno(fp), at) != 0) {
        // not a regular file (a device or a terminal): nothing to cut
      }
    }
    writing = true;
  }
  wrote = true;
  if (std::fwrite(text.data(), 1, text.size(), fp) != text.size()) failed = true;
  return !failed;
}

bool UnitFile::flush() {
  if (fp && std::fflush(fp) != 0 && wrote) failed = true;
  return !failed;
}

void UnitFile::rewind() {
  if (!fp) return;
  if (std::fflush(fp) != 0 && wrote) failed = true;
  std::rewind(fp);
  writing = false;
  lineno = 0;
}

bool UnitFile::close() {
  if (!fp) return !failed;
  if (fp != stdout && fp != stderr && fp != stdin) {
    // Buffered text goes out now: a full disk shows here at the latest.
    if (std::fflush(fp) != 0 && wrote) failed = true;
    if (std::ferror(fp) && wrote) failed = true;
    if (std::fclose(fp) != 0 && wrote) failed = true;
  }
  fp = nullptr;
  return !failed;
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

bool Units::close(int unit) {
  if (unit < 0 || unit > MAXUNIT || !files[unit]) return true;
  const bool ok = files[unit]->close();
  files[unit].reset();
  return ok;
}

void Units::close_all() {
  for (auto& f : files) f.reset();
}
