// The objective function commands: ENERGY (40), DEBUG_FUNCTION (69) and
// SPLINE_RESTRAINTS (91). Each reads its TOP variables and calls the
// operation that does the work.
#pragma once

struct Run;

// ENERGY: sizes the pair list, turns FILE into the generated name (id code
// "P") when it holds DEFAULT, runs energy and stores the objective value in
// OBJECTIVE_VALUE.
void act40(Run& run);

// DEBUG_FUNCTION: sizes the pair list and checks the analytic derivatives
// against numerical ones with DEBUG_CUTOFFS and DETAILED_DEBUG.
void act69(Run& run);

// SPLINE_RESTRAINTS: with a valid SPLINE_DX prepares the evaluations
// (preppdf, the method into OPTIMIZATON_METHOD), then replaces the selected
// restraints of SPLINE_SELECT by cubic splines with SPLINE_MIN_POINTS,
// SPLINE_DX and SPLINE_RANGE, writing plot files when OUTPUT holds SPLINE.
void act91(Run& run);
