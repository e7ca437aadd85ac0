// Handler of the command that builds loops from the loop library.
#pragma once

struct Run;

// BUILD_LOOPS: rebuilds the loops around the alignment's insertions and
// deletions from the loop library (LOOP_LIBRARY), scored by the loop
// potentials (LOOP_POTENTIALS) and the restraints held.
void act107(Run& run);
