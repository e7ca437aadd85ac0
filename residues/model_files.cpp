#include "residues/model_files.h"

#include <cstdio>

#include <unistd.h>

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/units.h"

#include "foundation/text.h"
#include "residues/columns.h"

bool open_and_read(int unit, std::string_view name, int err, std::string& text) {
  Units& units = *log_state().units;
  int compressed = 0;
  if (openf4(units, unit, name, "OLD", "SEQUENTIAL", "FORMATTED", 3, err, compressed) != kOpened)
    return false;
  text.clear();
  if (UnitFile* f = units.get(unit); f && f->fp) {
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f->fp)) > 0) text.append(buf, n);
  }
  units.close(unit);
  unprepfil(name, compressed);
  return true;
}

bool write_whole_file(int unit, std::string_view name, std::string_view text) {
  return write_whole_file(unit, name, [text] { return std::string(text); });
}

bool write_whole_file(int unit, std::string_view name, const std::function<std::string()>& make) {
  Units& units = *log_state().units;
  int compressed = 0;
  if (openf4(units, unit, name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1, compressed) != kOpened)
    return false;
  const std::string made = make();
  std::string_view text = made;
  if (UnitFile* f = units.get(unit); f && f->fp) {
    if (text.empty()) {
      if (ftruncate(fileno(f->fp), 0) != 0) {
        // not a regular file: nothing to cut
      }
    } else {
      if (text.back() == '\n') text.remove_suffix(1);
      f->write_line(text);  // the whole file as one write; the unit adds the last newline
    }
  }
  units.close(unit);
  return true;
}
