// RESET and the driver services of the command layer.
#include "foundation/messages.h"
#include "interpreter/builtins.h"
#include "interpreter/run.h"
#include "interpreter/variables.h"

void act11(Run& run) { rditop(run.top, run.units, 11, run.top.topini_path, 3); }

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
