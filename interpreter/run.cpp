/*
 * Points the shared log state at a run, which must outlive that use.
 */
#include "interpreter/run.h"

#include "foundation/log.h"

void attach_log(Run& run) {
  LogState& st = log_state();
  st.top = &run.top;
  st.units = &run.units;
}
