// Checks of omega dihedral restraints around their derivation: restraints
// on the four atoms O, C of a residue and N, CA of the next one leave the
// selection before new ones are derived (omgdel), and new dihedral
// restraints whose preferred value is 0 (cis) are reported (omgchk).
#pragma once

struct restr_common;
struct model_common;

// Takes every selected restraint of exactly those four atoms (any order,
// any form, feature and group) out of the selection; message 442 for a
// residue pair whose atoms are not all found, 425 with the number taken out.
void omgdel(restr_common& r, const model_common& m);

// Message 424 for each restraint from nbefore + 1 on that is a dihedral
// gaussian of mean 0, or a two-component gaussian whose heavier component
// has mean 0.
void omgchk(const restr_common& r, const model_common& m, int nbefore);
