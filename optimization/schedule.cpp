#include "optimization/schedule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "foundation/convert.h"
#include "foundation/files.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "foundation/words.h"
#include "residues/model_files.h"
#include "state/run.h"

using namespace topvar;

namespace {

// Numbers taken from a step line: step number, method, upper bound, factors.
constexpr int kLineNumbers = 3 + sched_common::NGROUP;

// A field of a written step row: the value in its classic width when that
// leaves a blank before it; otherwise a blank and the value in as many
// columns as it needs, so that fields never merge and a value that can be
// written is never replaced by asterisks.
void put_int_field(std::string& out, long long v, int w) {
  std::string f = fmt_i(v, w);
  if (f.front() != ' ' || f.find('*') != std::string::npos) f = " " + std::to_string(v);
  out += f;
}

void put_factor_field(std::string& out, float v) {
  std::string f = fmt_f(v, 6, 3);
  if (f.front() == ' ' && f.find('*') == std::string::npos) {
    out += f;
    return;
  }
  char buf[64];
  if (!std::isfinite(v))
    f = "******";  // no number to write
  else if (std::fabs(v) < 1.0e12f)
    std::snprintf(buf, sizeof buf, " %.3f", static_cast<double>(v)), f = buf;
  else
    std::snprintf(buf, sizeof buf, " %.6e", static_cast<double>(v)), f = buf;
  out += f;
}

// Opens a file to be read on unit; false when it cannot be opened (reported).
bool open_old(int unit, std::string_view name, int& compressed) {
  return openf4(*log_state().units, unit, name, "OLD", "SEQUENTIAL", "FORMATTED", 3, 1,
                compressed) == kOpened;
}

void close_read(int unit, std::string_view name, int compressed) {
  log_state().units->close(unit);
  unprepfil(name, compressed);
}

// SCHEDULE_SCALE of groups 1..nphycns, each 0 or more (message 863).
bool scale_usable(std::span<const float> scale, int nphycns) {
  const int n = std::clamp(nphycns, 0, static_cast<int>(scale.size()));
  for (int g = 1; g <= n; ++g)
    if (!(scale[g - 1] >= 0.0f && std::isfinite(scale[g - 1]))) {
      wrtmsg(863, "rdsch", {.I = {g}, .R = {scale[g - 1]}});
      return false;
    }
  return true;
}

// The factors of groups 1..nphycns of steps 1..n: a negative one, or one
// that is not a number, would make the objective function unbounded below or
// not a number. Message 862 names the first such factor.
bool factors_usable(const sched_common& sched, int n, int nphycns) {
  for (int k = 1; k <= n; ++k)
    for (int g = 1; g <= nphycns; ++g)
      if (!(sched.scfsch[k][g] >= 0.0f && std::isfinite(sched.scfsch[k][g]))) {
        wrtmsg(862, "rdsch_io", {.I = {k, g}, .R = {sched.scfsch[k][g]}});
        return false;
      }
  return true;
}

}  // namespace

StepTable rdsch_io(UnitFile& file, sched_common& sched, int nphycns, int& count) {
  nphycns = std::clamp(nphycns, 0, sched_common::NGROUP);
  std::string line;
  bool dash = false;
  while (file.read_line(line)) {
    if (!line.empty() && line[0] == '-') {
      dash = true;
      break;
    }
  }
  if (!dash) {
    wrtmsg(221, "rdsch_io");
    return StepTable::kNoDashLine;
  }

  // Steps are read into a copy, so that a refused table leaves the record
  // as it was.
  sched_common read = sched;
  std::array<float, 1024> numbers{};
  int n = 0;
  while (file.read_line(line)) {
    if (!line.empty() && line[0] == '#') break;
    if (n == sched_common::MSTEP) {
      wrtmsg(223, "rdsch_io", {.I = {n + 1, sched_common::MSTEP}, .S = {"MAXSCH"}});
      break;
    }
    ++n;
    int got = 0, ierr = 0;
    str_rn2(line, numbers, got, ierr);
    // The numbers may be followed by a comment starting with "#"; any other
    // word that is not a finite number makes the line no step of the table.
    if (ierr != 0 && !str_sn(line, got + 1)[static_cast<std::size_t>(got)].starts_with('#')) {
      wrtmsg(923, "rdsch_io", {.I = {file.lineno}, .S = {file.name, trim_both(line)}});
      return StepTable::kBadRow;
    }
    got = std::min(got, kLineNumbers);
    if (got < 3 && n == 1) {
      // No method and range to carry over from an earlier line.
      wrtmsg(760, "rdsch_io", {.I = {n}});
      return StepTable::kFirstTooShort;
    }
    // A short line keeps the method and range of the line before.
    read.imthsch[n] = got >= 2 ? nearest_int(numbers[1]) : read.imthsch[n - 1];
    read.irngsch[n][1] = 0;
    read.irngsch[n][2] = got >= 3 ? nearest_int(numbers[2]) : read.irngsch[n - 1][2];
    const int given = std::max(0, got - 3);
    for (int g = 1; g <= given; ++g) read.scfsch[n][g] = numbers[2 + g];
    if (given < nphycns) {
      wrtmsg(222, "rdsch", {.I = {n}});
      for (int g = given + 1; g <= nphycns; ++g) read.scfsch[n][g] = 1.0f;
    }
  }
  if (!factors_usable(read, n, nphycns)) return StepTable::kBadFactor;
  read.schlib = sched.schlib;
  read.cut_bound = read.cut_reported = 0;  // a new table, cut for no model yet
  sched = std::move(read);
  count = n;
  return StepTable::kRead;
}

void scale_schedule(sched_common& sched, int n, int nphycns, std::span<const float> scale) {
  n = std::clamp(n, 0, sched_common::MSTEP);
  nphycns = std::clamp(nphycns, 0, std::min<int>(sched_common::NGROUP, scale.size()));
  for (int k = 1; k <= n; ++k)
    for (int g = 1; g <= nphycns; ++g) sched.scfsch[k][g] *= scale[g - 1];
}

bool read_schedule(int unit, std::string_view name, sched_common& sched, int& n_schedule,
                   int nphycns, std::span<const float> scale) {
  if (!scale_usable(scale, nphycns)) return false;
  int compressed = 0;
  if (!open_old(unit, name, compressed)) return false;
  int count = n_schedule;
  const StepTable got = rdsch_io(*log_state().units->get(unit), sched, nphycns, count);
  close_read(unit, name, compressed);
  if (got != StepTable::kRead) return false;
  n_schedule = count;
  scale_schedule(sched, n_schedule, nphycns, scale);
  return true;
}

std::string schedule_text(const sched_common& sched, int n, int nphycns) {
  n = std::clamp(n, 0, sched_common::MSTEP);
  nphycns = std::clamp(nphycns, 0, sched_common::NGROUP);
  // #  MTH NRNG     1     2 ...
  std::string out = "#" + fmt_a("MTH", 4) + fmt_a("NRNG", 5);
  for (int g = 1; g <= nphycns; ++g) out += fmt_i(g, 6);
  out += '\n';
  out += std::string(6 * nphycns + 11, '-');
  out += '\n';
  // k(i2) method(i3) bound(i5) blank factors(f6.3 each)
  for (int k = 1; k <= n; ++k) {
    out += fmt_i(k, 2);
    put_int_field(out, sched.imthsch[k], 3);
    put_int_field(out, sched.irngsch[k][2], 5);
    out += ' ';
    for (int g = 1; g <= nphycns; ++g) put_factor_field(out, sched.scfsch[k][g]);
    out += '\n';
  }
  return out;
}

bool write_schedule(int unit, std::string_view name, const sched_common& sched, int n,
                    int nphycns) {
  return write_whole_file(unit, name, [&] { return schedule_text(sched, n, nphycns); },
                          "write_schedule");
}

bool make_schedule(int unit, std::string_view path, int block, sched_common& sched,
                   int& n_schedule, int nphycns, int nres, std::span<const float> scale) {
  if (block < 1 || !scale_usable(scale, nphycns)) return false;
  int compressed = 0;
  if (!open_old(unit, path, compressed)) return false;
  UnitFile& file = *log_state().units->get(unit);
  std::string line;
  int blocks = 0, closing = 0, read = 0;
  bool found = false;
  StepTable got = StepTable::kNoDashLine;
  while (file.read_line(line)) {
    if (line.compare(0, 9, "#SCHEDULE") != 0 || ++blocks != block) continue;
    // Columns 11-12: the number of closing steps (i2; blanks count as nothing).
    std::string field = line.size() > 10 ? line.substr(10, 2) : std::string();
    int ierr = 0;
    closing = 0;
    if (field.find_first_not_of(' ') != std::string::npos) {
      str_i(field, closing, ierr);
      if (ierr != 0) closing = 0;
    }
    got = rdsch_io(file, sched, nphycns, read);
    found = true;
    break;
  }
  close_read(unit, path, compressed);
  if (!found || got != StepTable::kRead) return false;

  // The block as read, for the closing steps.
  const sched_common block_steps = sched;
  int kept = read;
  // Without residues there is no model to fit the block to: it stays whole.
  for (int k = 1; k <= read && nres > 0; ++k) {
    const int bound = sched.irngsch[k][2];
    if (bound > nres && bound != 9999) {
      kept = k;
      break;
    }
  }
  n_schedule = kept;
  if (kept < read) sched.cut_bound = sched.irngsch[kept][2];
  const int groups = std::clamp(nphycns, 0, sched_common::NGROUP);
  for (int k = 1; k <= closing; ++k) {
    const int to = kept - k + 1, from = read - k + 1;
    if (to <= 2 || from < 1) break;
    for (int g = 1; g <= groups; ++g) sched.scfsch[to][g] = block_steps.scfsch[from][g];
  }
  scale_schedule(sched, n_schedule, nphycns, scale);
  return true;
}
