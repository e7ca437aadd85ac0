#include "optimization/trace.h"

#include <vector>

#include "foundation/files.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/words.h"
#include "objective/report.h"
#include "residues/model_commands.h"
#include "state/file_names.h"
#include "state/run.h"

using namespace topvar;

namespace {

constexpr int kSnapshotUnit = 14;

// The snapshot's header line gives its own objective value, not that of the
// model's last ENERGY or OPTIMIZE.
void write_snapshot(Run& run, const TraceSettings& t, int number, float value) {
  const model_common& m = run.model;
  std::vector<int> list;
  if (t.all_atoms) {
    list.resize(static_cast<std::size_t>(std::max(0, m.natm)));
    for (int a = 1; a <= m.natm; ++a) list[a - 1] = a;
  } else {
    for (int j = 1; j <= std::min(m.natsel[0], m.indats.extent(1)); ++j) list.push_back(m.indats(j, 1));
  }
  ModelOut out = model_out(m);
  const std::string remark = objective_remark(value);
  out.remark = remark;
  write_model(kSnapshotUnit, snapshot_name(t, number), run.residues, out, "PDB", list, t.no_ter);
}

}  // namespace

bool open_trace(std::string_view name) {
  Units& units = *log_state().units;
  int compressed = 0;
  if (openf4(units, kTraceUnit, name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1, compressed, true) !=
      kOpened)
    return false;
  // The trace is followed while the run goes, and a stopped run keeps it up
  // to the stop: it is written under its own name from the start.
  units.get(kTraceUnit)->take_name();
  return true;
}

bool close_trace(std::string_view routine) {
  return close_progress(*log_state().units, kTraceUnit, routine);
}

std::string trace_file_name(top_common& top, std::string name) {
  gennam2(top.s(ROOT_NAME), top.s(FILE_ID), ".D", top.i(ID1), top.i(ID2), name, top.s(FILE_EXT));
  prefix(top.s(OUTPUT_DIRECTORY), name);
  return name;
}

TraceSettings trace_settings(Run& run) {
  top_common& top = run.top;
  TraceSettings t;
  t.every = top.i(TRACE_OUTPUT);
  t.snapshots = strgin(top.s(OUTPUT), "REPORT_PDB");
  t.all_atoms = top.l(WRITE_ALL_ATOMS) != 0;
  t.no_ter = top.l(NO_TER) != 0;
  t.id2 = top.i(ID2);
  t.root = top.s(ROOT_NAME);
  t.file_id = top.s(FILE_ID);
  t.ext = top.s(FILE_EXT);
  t.outdir = top.s(OUTPUT_DIRECTORY);
  return t;
}

std::string trace_line(const TraceColumns& c) {
  // The fields follow each other without blanks: a number that fills its
  // field is set off by one, and one too large for it is written in full.
  std::string row = fmt_i_full(c.step, 7);
  put_spaced(row, fmt_i_full(c.calls, 7));
  put_spaced(row, fmt_f_full(c.value, 16, 5));
  put_spaced(row, fmt_f_full(c.shift_mean, 8, 4));
  put_spaced(row, fmt_f_full(c.shift_max, 8, 4));
  put_spaced(row, fmt_g(c.gsq, 16, 5));
  put_spaced(row, fmt_f_full(c.kinetic, 16, 5));
  put_spaced(row, fmt_f_full(c.temperature, 9, 2));
  put_spaced(row, fmt_f_full(c.total, 16, 5));
  return row;
}

std::string snapshot_name(const TraceSettings& t, int n) {
  std::string name = "DEFAULT";
  gennam2(t.root, t.file_id, ".B", n, t.id2, name, t.ext);
  prefix(t.outdir, name);
  return name;
}

void wrdeb(Run& run, const TraceSettings& t, bool closing, const TraceColumns& c) {
  if (t.every <= 0) return;
  const bool multiple = c.step % t.every == 0;
  if (multiple == closing) return;
  Units& units = *log_state().units;
  if (!units.is_open(kTraceUnit) && !open_trace(trace_file_name(run.top, "DEFAULT"))) return;
  // Each line goes out at once (one write per line, small beside the
  // evaluations of a step). The first line that fails is reported; the
  // lines after it are not written.
  UnitFile* f = units.get(kTraceUnit);
  if (f && !f->failed && !(f->write_line(trace_line(c)) && f->flush()))
    wrtmsg(write_failed_message(f), "wrdeb", {.err = 1, .S = {f->name}});
  // The closing call writes a step past the last periodic one: it takes the
  // next number, so that it replaces no snapshot of this run.
  if (t.snapshots) write_snapshot(run, t, c.step / t.every + (closing ? 1 : 0), c.value);
}
