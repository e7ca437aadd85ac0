// Pseudo atoms: their positions and the passing of their derivatives to the
// real atoms that define them (residues/atom_selection.h joins them to the
// model's atom list).
//
// Types (r1..r4 the defining atoms, v a direction, v^ = v/|v|):
//   1 gravity centre of its n atoms
//   2 r1 + v^,          v = 3 r1 - r2 - r3 - r4
//   3 r1 + v^,          v = 2 r1 - r2 - r3
//   4 r1 + 0.5772164 v^, v as type 3
//   5 r1 + 0.5772164 v^ + 0.8165912 w^, v as type 3, w = (r1 - r2) x (r1 - r3)
//   6 r1 + 0.33333334 v^, v = r1 - r2
//   7 r1 - 1.0758121 v^, v as type 3
#pragma once

#include "restraints/eval.h"

struct model_common;
struct pseudo_common;

// Computes the positions of the pseudo atoms of selection set 1 (positions
// natsel(1) + 1 .. natselp of its list) from the coordinates of their
// defining atoms and keeps their directions in the work area for dpseudo.
// A pseudo atom with a wrong number of defining atoms, a defining atom
// outside the real atoms or a direction shorter than 1.2e-7 is reported
// (message 247) and keeps its position; a type outside 1..7 gives 235.
void pseudo(model_common& mdl, pseudo_common& psd);

// Adds the derivatives of the selected pseudo atoms (held in g at their own
// indices, which are left as they are) onto their defining atoms, through the
// directions that the last pseudo() kept.
void dpseudo(const model_common& mdl, const pseudo_common& psd, Grad& g);
