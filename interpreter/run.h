// One run: every global record of the system, owned by one object.
#pragma once

#include "foundation/units.h"
#include "interpreter/top_common.h"

struct Run {
  top_common top;
  Units units;
};

// Points the log state at this run's records.
void attach_log(Run& run);
