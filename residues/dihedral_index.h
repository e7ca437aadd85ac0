// The atom index lists of the residue dihedral angles of the model.
#pragma once

struct model_common;
struct dihlib_common;

// For every residue and each of the nine dihedral types, the four atoms that
// the dihedral library defines for the residue's type (references resolved
// within the residue's own atoms, or through the prefixes its neighbours in
// the same segment: no dihedral joins two chains),
// into model_common.idihres; -999 as the first index marks a dihedral the
// residue does not have. Then the side-chain dihedrals across the model's
// disulfide bridges.
void inddihs(model_common& mdl, const dihlib_common& lib);
