// Small edits of the model: the IUPAC naming of symmetric side-chain atoms,
// a new residue type for the selected residues, and clearing the coordinates
// of the selected atoms.
#pragma once

#include <string_view>

struct model_common;
struct residues_common;

// Exchanges the coordinates and per-atom values of the paired atoms of TYR,
// PHE (CD1/CD2, CE1/CE2), ASP (OD1/OD2), GLU (OE1/OE2) and ARG (NH1/NH2)
// where the side-chain dihedral that tells them apart lies beyond +/-90
// degrees. A residue that lacks an atom of its rule is left alone.
void iupac_model(model_common& m);

// Exchanges every per-atom value of two atoms but their names, types,
// classes and residues.
void swapatm(model_common& m, int a, int b);

// The residues of selection set 1 get the residue type `type` (a
// force-field name); an unknown name changes nothing (message 260), and
// so does an empty selection (message 493).
void mutate_model(model_common& m, const residues_common& res, std::string_view type);

// The atoms of selection set 1 lose their coordinates.
void unbuild_model(model_common& m);
