/*
 * Ends a run at once: it ends the log, reports, closes the units if present, then throws RunEnded.
 */
#include "foundation/run_end.h"

#include <cstdio>
#include <string>

#include "foundation/log.h"
#include "foundation/units.h"

void immediate_stop(std::string_view text) {
  end_log();
  std::fprintf(stderr, " STOP %.*s\n", static_cast<int>(text.size()), text.data());
  if (log_state().units) log_state().units->close_all();
  throw RunEnded{false, std::string(text), 1};
}
