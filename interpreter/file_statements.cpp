// OPEN, READ, WRITE, CLOSE, WRITE_TOP, INQUIRE and SYSTEM: a script's own
// files and the shell.
#include <cstdlib>
#include <string>

#include "foundation/file_names.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/toptext.h"
#include "foundation/units.h"
#include "interpreter/builtins.h"
#include "interpreter/script_io.h"
#include "interpreter/variables.h"
#include "state/run.h"

using namespace toptext;

namespace {

bool script_unit(int u) {
  return u >= top_common::FIRST_SCRIPT_UNIT && u <= top_common::LAST_SCRIPT_UNIT;
}

// The unit of READ and WRITE, or 0 when the statement may not use it.
int checked_unit(Run& run, std::string_view routine) {
  int u = run.top.i(topvar::IO_UNIT);
  if (!script_unit(u)) {
    wrtmsg(554, routine, {.I = {u}});
    return 0;
  }
  if (run.top.unit_open[u] == 0 || !run.units.is_open(u)) {
    wrtmsg(553, routine, {.I = {u}});
    return 0;
  }
  return u;
}

// A file name of a statement: DEFAULT generated, the output directory put
// in front; written back into the variable.
std::string statement_file(top_common& top, int slot, std::string_view id_code) {
  std::string name = top.s(slot);
  gennam2(top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), id_code, top.i(topvar::ID1),
          top.i(topvar::ID2), name, top.s(topvar::FILE_EXT));
  prefix(top.s(topvar::OUTPUT_DIRECTORY), name);
  set_string(top.s(slot), name);
  return std::string(strip(top.s(slot)));
}

}  // namespace

void act12(Run& run) {
  int u = checked_unit(run, "act12");
  if (u == 0) return;
  top_common& top = run.top;
  std::string line;
  for (int e = 1; e <= top.lengths[KIND_STRING][topvar::TEXT_LINES]; ++e) {
    line.append(strip(top.s(topvar::TEXT_LINES, e)));
    line.push_back(' ');
  }
  // Each line goes out at once, so that a file that cannot take it (a full
  // disk, a file opened read-only) is reported by the statement that wrote.
  UnitFile* file = run.units.get(u);
  if (!file->write_line(line) || !file->flush()) {
    file->failed = false;  // reported here, not again when the unit is closed
    wrtmsg(840, "act12", {.S = {file->name}});
  }
}

void act21(Run& run) {
  int u = checked_unit(run, "act21");
  if (u == 0) return;
  std::string line;
  if (!run.units.get(u)->read_line(line)) {
    wrtmsg(575, "act21", {.I = {u}});
    return;
  }
  if (line.size() > static_cast<size_t>(top_common::SLEN)) line.resize(top_common::SLEN);
  set_string(run.top.s(topvar::READ_LINE), line);
}

void act22(Run& run) {
  top_common& top = run.top;
  int u = top.i(topvar::IO_UNIT);
  if (!script_unit(u)) {
    wrtmsg(554, "act22", {.I = {u}});
    return;
  }
  std::string name = statement_file(top, topvar::OPEN_FILE, "TOP");
  std::string status(top.s(topvar::FILE_STATUS)), access(top.s(topvar::FILE_ACCESS));
  // Only a file that must exist (OLD) may be read from its ".Z" form; with
  // any other status the named file is opened, and created when missing.
  const bool must_exist = indexw(upcase(status), "OLD") > 0;
  auto open = [&](const std::string& st) {
    int compressed = 0;
    return must_exist ? openf4(run.units, u, name, st, access, "FORMATTED", 3, 1, compressed)
                      : openf5(run.units, u, nozfnam(without_leading_blanks(name)), st, access,
                               "FORMATTED", 3, 1);
  };
  int ierr = open(status);
  top.unit_open[u] = 1;
  int lines = 0;
  if (ierr == kOpened) {
    std::string line;
    while (run.units.get(u)->read_line(line)) ++lines;
    run.units.close(u);
    // Opened again so that the script reads from the first line; a NEW file
    // exists by now and is opened as an existing one.
    bool is_new = indexw(upcase(status), "NEW") > 0;
    open(is_new ? std::string("OLD") : status);
  }
  top.i(topvar::NUMBER_OF_LINES) = lines;
}

void act23(Run& run) {
  top_common& top = run.top;
  int u = top.i(topvar::IO_UNIT);
  if (!script_unit(u) || top.unit_open[u] == 0) {
    wrtmsg(571, "act23", {.I = {u}});
    return;
  }
  close_written(run.units, u, "act23");
}

void act25(Run& run) {
  top_common& top = run.top;
  std::string name = statement_file(top, topvar::FILE, "top");
  constexpr int unit = 14;
  int compressed = 0;
  if (openf4(run.units, unit, name, "UNKNOWN", top.s(topvar::FILE_ACCESS), "FORMATTED", 3, 1,
             compressed, true) != kOpened)
    return;
  UnitFile* file = run.units.get(unit);
  for (int p = 1; p <= top.nact(); ++p) file->write_line(rtrim(top.actions[p]));
  close_written(run.units, unit, "act25");
}

void act26(Run& run) {
  std::string command(strip(run.top.s(topvar::SHELL_COMMAND)));
  std::fflush(log_state().out);
  std::fflush(stdout);
  if (!command.empty()) [[maybe_unused]] int status = std::system(command.c_str());
}

void act27(Run& run) {
  top_common& top = run.top;
  std::string name = statement_file(top, topvar::FILE, ".B");
  top.i(topvar::FILE_EXISTS) = filexs(name) ? 1 : 0;
}
