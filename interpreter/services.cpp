// RESET: reads the TOP variable defaults again.
#include "foundation/messages.h"
#include "interpreter/builtins.h"
#include "interpreter/variables.h"
#include "state/run.h"

void act11(Run& run) { rditop(run.top, run.units, 11, run.top.topini_path, 3); }
