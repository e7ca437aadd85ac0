/*
 * Links the log to one run's records and keeps each alignment's sequence count equal to the
 * lengths of its two string lists.
 */
#include "state/run.h"

#include "foundation/log.h"

void attach_log(Run& run) {
  LogState& st = log_state();
  // The log keeps addresses, not copies, so the run must outlive their use.
  st.messages = &run.top.msg;
  st.output_control = &run.top.i(topvar::OUTPUT_CONTROL, 1);
  st.error_status = &run.top.i(topvar::ERROR_STATUS);
  st.stop_on_error = &run.top.i(topvar::STOP_ON_ERROR);
  st.units = &run.units;
}

void updcod(Run& run, int value, int selector) {
  top_common& top = run.top;
  if (selector == 1) {
    top.i(topvar::N_SEQUENCES) = value;
    top.lengths[KIND_STRING][topvar::ALIGN_CODES] = value;
    top.lengths[KIND_STRING][topvar::ATOM_FILES] = value;
  } else {
    top.i(topvar::N_SEQUENCES2) = value;
    top.lengths[KIND_STRING][topvar::ALIGN_CODES2] = value;
    top.lengths[KIND_STRING][topvar::ATOM_FILES2] = value;
  }
}
