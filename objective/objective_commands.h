// The objective function commands: ENERGY (40) and DEBUG_FUNCTION (69).
// Each reads its TOP variables and calls the operation that does the work.
#pragma once

struct Run;

// ENERGY: sizes the pair list, turns FILE into the generated name (id code
// "P") when it holds DEFAULT, runs energy and stores the objective value in
// OBJECTIVE_VALUE.
void act40(Run& run);

// DEBUG_FUNCTION: sizes the pair list and checks the analytic derivatives
// against numerical ones with DEBUG_CUTOFFS and DETAILED_DEBUG.
void act69(Run& run);
