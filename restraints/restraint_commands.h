// The restraint commands: READ_RESTRAINTS (31), WRITE_RESTRAINTS (33) and
// MAKE_RESTRAINTS (55).
#pragma once

struct Run;

void act31(Run& run);
void act33(Run& run);
void act55(Run& run);
