// The preparation of a command's evaluations of the objective function.
#pragma once

struct Run;

// Prepares the evaluations of one command (preppdf), in this order: checks
// of the schedule step, the selection, the restraints and the choice of
// dynamic terms; the optimisation method of the command into method (the
// TOP variable OPTIMIZATON_METHOD itself for ENERGY, OPTIMIZE and
// DEBUG_FUNCTION); the excluded-pair table; the Coulomb factor; DYNAMIC_PAIRS
// switched on when a dynamic term needs it; the scaled radii; the switching
// factors (an empty switching range is widened to 0.5 with message 205); the
// Lennard-Jones tables; the contact shell in force (opt.contact_shell, with
// the pair list sized for it); the pair-search routine; the counters and
// shifts (so that the first evaluation builds the pair list); the positions
// of the pseudo atoms. Selected restraints that cannot be evaluated safely
// are reported (message 791).
void preppdf(Run& run, int& method);

// The evaluation's own check of the selected restraints: each must have a
// group in 1..nphycns, atom and parameter lists within the restraint
// arrays, at least the atoms its feature and the parameters its form read,
// and atoms within 1..natmps (restraint_evaluable). Message 791 for each
// one that has not; returns their number.
int check_selected_restraints(Run& run);
