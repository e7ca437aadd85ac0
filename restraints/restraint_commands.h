// The restraint commands: READ_RESTRAINTS (31), WRITE_RESTRAINTS (33),
// MAKE_RESTRAINTS (55), PICK_RESTRAINTS (63), CONDENSE_RESTRAINTS (64),
// DELETE_RESTRAINT (65), ADD_RESTRAINT (66), REINDEX_RESTRAINTS (72),
// DEFINE_SYMMETRY (93) and MAKE_REGION (106). Each reads its TOP variables
// and calls the operation that does the work. SPLINE_RESTRAINTS (91), which
// prepares the objective function's evaluations first, is among the
// objective function commands.
#pragma once

struct Run;

void act31(Run& run);
void act33(Run& run);
void act55(Run& run);
void act63(Run& run);
void act64(Run& run);
void act65(Run& run);
void act66(Run& run);
void act72(Run& run);
void act93(Run& run);
void act106(Run& run);
