// The optimisation trace: one fixed-width line per TRACE_OUTPUT steps of an
// optimiser on unit 18 and, with the word REPORT_PDB in OUTPUT, a PDB
// snapshot of the model at each such step. OPEN_TRACE_FILE names the file.
#pragma once

#include <string>
#include <string_view>

struct Run;
struct top_common;

// The unit the trace is written on.
inline constexpr int kTraceUnit = 18;

// Opens name on the trace unit to be written from its start, under its own
// name as the lines come; false when it fails (reported with the error
// value 1).
bool open_trace(std::string_view name);

// Closes the trace unit; a write that failed only at the close is reported
// (message 840 under routine, error value 1). False when any line was lost.
bool close_trace(std::string_view routine);

// FILE, or the default name with the trace code ".D", in OUTPUT_DIRECTORY.
std::string trace_file_name(top_common& top, std::string name);

// The trace settings of one optimisation, copied once from the TOP
// variables before the optimiser starts.
struct TraceSettings {
  int every = 0;          // TRACE_OUTPUT: interval in steps; 0 or less writes nothing
  bool snapshots = false; // REPORT_PDB in OUTPUT
  bool all_atoms = true;  // WRITE_ALL_ATOMS: snapshots of every atom, else of set 1
  bool no_ter = false;    // NO_TER
  int id2 = 0;
  std::string root, file_id, ext, outdir;  // parts of the snapshot names
};
TraceSettings trace_settings(Run& run);

// The nine columns of a trace line, in the order they are written.
struct TraceColumns {
  int step = 0, calls = 0;         // iterations (steps) and evaluations
  float value = 0.0f;              // objective value
  float shift_mean = 0.0f, shift_max = 0.0f;
  float gsq = 0.0f;                // squared gradient norm (conjugate gradients)
  float kinetic = 0.0f, temperature = 0.0f;  // molecular dynamics
  float total = 0.0f;              // value, plus the kinetic energy in dynamics
};

// The line: (2i7,f16.5,2f8.4,g16.5,f16.5,f9.2,f16.5), with a blank before a
// number that fills its field and the E form for one too large for it.
std::string trace_line(const TraceColumns& c);

// The name of snapshot n: ROOT_NAME, FILE_ID (".B" when DEFAULT), n and ID2
// in four digits, FILE_EXT, in OUTPUT_DIRECTORY.
std::string snapshot_name(const TraceSettings& t, int n);

// wrdeb: a periodic call (closing false) writes when the step is a multiple
// of the interval; the closing call writes when it is not, so that the last
// step is written once. A periodic snapshot has the number step / interval,
// the closing one the next number; each carries its own objective value in
// its REMARK. Unit 18 is opened under the default trace name when
// OPEN_TRACE_FILE has not opened it.
void wrdeb(Run& run, const TraceSettings& t, bool closing, const TraceColumns& c);
