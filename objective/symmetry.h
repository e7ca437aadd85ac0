// The symmetry term: equivalent atom pairs of two segments pulled towards
// the same internal distances.
#pragma once

#include "restraints/eval.h"

struct symmetry_common;

// E = sum over groups, over pairs j < i of a group, of
// w(j) w(i) (d1 - d2)^2, with d1 the distance of the pairs' atoms in the
// first segment and d2 that of their equivalents in the second. With deriv
// the derivatives are added to g. Pairs naming an atom outside 1..natmps are
// left out.
float e_symmetry(bool deriv, const symmetry_common& sym, const Coords& c, Grad& g);
