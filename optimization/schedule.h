// Optimisation schedules: the schedule file (a preamble ending with a dash
// line, then one line per step: step number, method, upper residue bound,
// group factors) and the library of schedule blocks.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct Run;
struct UnitFile;
struct sched_common;

// What reading one step table gave.
enum class StepTable {
  kRead,         // steps stored, count set
  kNoDashLine,   // the file ended before the dash line (message 221)
  kFirstTooShort, // the first step line gave fewer than three numbers (message 760)
  kBadFactor,    // a factor negative or not a number (message 862)
  kBadRow        // a step line holds a word that is not a number (message 923)
};

// Reads one step table of nphycns groups from the file's current position
// (rdsch_io): skips the preamble up to the dash line, then stores one step
// per line until the end of the file or a line starting with "#". Steps
// beyond 50 are refused (message 223) and not stored. A line with fewer
// factors than groups gets 1.0 for the rest (message 222); a later line with
// fewer than three numbers keeps the method and bound of the line before.
// count is set only when the answer is kRead. A table whose first step line
// is too short, or with a step line holding a word that is not a finite
// number before its comment (from a word starting with "#"), is refused
// whole and the record keeps what it held.
StepTable rdsch_io(UnitFile& file, sched_common& sched, int nphycns, int& count);

// Multiplies the factors of groups 1..nphycns of steps 1..n by scale(g).
void scale_schedule(sched_common& sched, int n, int nphycns, std::span<const float> scale);

// Reads a schedule file into the record; n_schedule becomes the number of
// steps; the factors are scaled. False (the record and n_schedule kept,
// nothing scaled) when the file cannot be opened or holds no table.
bool read_schedule(int unit, std::string_view name, sched_common& sched, int& n_schedule,
                   int nphycns, std::span<const float> scale);

// The text of a schedule file of n steps and nphycns groups.
std::string schedule_text(const sched_common& sched, int n, int nphycns);
// Writes it; false when the file could not be opened or written.
bool write_schedule(int unit, std::string_view name, const sched_common& sched, int n,
                    int nphycns);

// Fills the schedule from block `block` (1-based, in file order) of the
// library schedule file: steps up to the first whose upper bound exceeds
// nres and is not 9999 (all of them when nres is 0: no model yet), the
// block's closing steps' factors copied onto the last steps kept (never
// steps 1 and 2), then scaled. A schedule cut short notes the bound of its
// last step (sched.cut_bound). False (nothing changed and nothing scaled)
// when the block is not read.
bool make_schedule(int unit, std::string_view path, int block, sched_common& sched,
                   int& n_schedule, int nphycns, int nres, std::span<const float> scale);
