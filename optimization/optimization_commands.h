// The optimisation commands: READ_SCHEDULE (32), OPTIMIZE (39), PICK_ATOMS
// (42), OPEN_TRACE_FILE (46), MAKE_SCHEDULE (49), WRITE_SCHEDULE (50),
// PICK_HOT_ATOMS (71) and QUICK_AND_DIRTY (90). Each reads its TOP variables
// and calls the operation that does the work.
#pragma once

struct Run;

void act32(Run& run);  // READ_SCHEDULE
void act39(Run& run);  // OPTIMIZE
void act42(Run& run);  // PICK_ATOMS
void act46(Run& run);  // OPEN_TRACE_FILE
void act49(Run& run);  // MAKE_SCHEDULE
void act50(Run& run);  // WRITE_SCHEDULE
void act71(Run& run);  // PICK_HOT_ATOMS
void act90(Run& run);  // QUICK_AND_DIRTY (does nothing)
