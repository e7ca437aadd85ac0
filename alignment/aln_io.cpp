/*
 * Carries alignment text between its callers and the file units of the shared log state. The
 * writing functions choose between file and log by comparing the two unit numbers, so open_writer,
 * emit and close_writer must be given the same pair.
 */
#include "alignment/aln_io.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/units.h"

namespace {
Units& units() { return *log_state().units; }
}  // namespace

bool open_writer(int out_unit, int log_unit, const std::string& file) {
  if (out_unit == log_unit) return true;
  int compressed = 0;
  return openf4(units(), out_unit, file, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1,
                compressed, true) == kOpened;
}

void emit(int out_unit, int log_unit, std::string& text) {
  if (text.empty()) return;
  // Only the final newline goes; those between lines stay, so "A\nB\n" is passed on as "A\nB" in
  // one call.
  if (text.back() == '\n') text.pop_back();
  if (out_unit == log_unit) {
    log_line(text);
  } else if (UnitFile* f = units().get(out_unit)) {
    f->write_line(text);
  }
  text.clear();
}

bool close_writer(int out_unit, int log_unit, std::string_view routine) {
  return out_unit == log_unit || close_written(units(), out_unit, routine);
}

UnitFile* open_reader(int unit, const std::string& file, int err, int report) {
  int compressed = 0;
  if (openf4(units(), unit, file, "OLD", "SEQUENTIAL", "FORMATTED", report, err, compressed) != kOpened)
    return nullptr;
  return units().get(unit);
}

UnitFile* unit_file(int unit) { return units().get(unit); }

void close_reader(int unit) { units().close(unit); }

bool read_line(UnitFile* f, std::string& line) {
  if (!f->read_line(line)) return false;
  // A file with CR LF line ends would otherwise leave the CR as a last character of the sequence
  // text.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}
