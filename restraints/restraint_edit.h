// Editing the restraint set from the script: ADD_RESTRAINT (66) adds one
// restraint, excluded pair or pseudo atom; DELETE_RESTRAINT (65) deselects
// the restraints on a set of atoms; CONDENSE_RESTRAINTS (64) drops duplicated
// cosine dihedral restraints and deletes every unselected restraint;
// REINDEX_RESTRAINTS (72) renumbers the restraint atoms from the atom order
// of the second model to that of the model.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "residues/atom_specs.h"
#include "restraints/restraint_set.h"

struct pseudo_common;

// What ADD_RESTRAINT made of its values.
enum class AddedItem { nothing, restraint, excluded_pair, pseudo_atom };

// One restraint, excluded pair or pseudo atom from the values v of
// RESTRAINT_PARAMETERS and the atom identifiers ids, looked up in the model.
// v(1) = 0: an excluded pair of the first two atoms; three values: a pseudo
// atom (number, type, defining atoms); 7 + p values with p = v(6): a
// restraint (its header, then p parameters), selected at once. Every atom is
// looked up, and the room tested, before anything is stored: an identifier
// that names no atom, an atom count that differs from the identifiers given,
// or a full table adds nothing. grow makes room in the restraint arrays.
AddedItem add_restraint(restr_common& r, pseudo_common& psd, std::span<const float> v,
                        std::span<const std::string> ids, const StructView& model,
                        const RsrGrow& grow);

// Deselects every selected restraint with exactly ids.size() atoms that
// include all the atoms named; returns how many (-1 when an identifier names
// no atom, in which case nothing changes).
int delete_restraint(restr_common& r, std::span<const std::string> ids, const StructView& model);

// The four atoms a(0..3) equal b(0..3) in the same or in reverse order.
bool atmset(const int* a, const int* b);

// Removes from the selection every cosine dihedral restraint that a later
// selected restraint (not an improper) duplicates on the same four atoms,
// forwards or backwards, or on either half of a dihedral pair.
void rmdupl(restr_common& r);

// rmdupl, then keeps only the selected restraints, packed in selection
// order; the selection becomes 1..ncsr.
void condense_restraints(restr_common& r);

// For each atom of the second model, the model atom of the same name in the
// residue of the same index (0 when none).
std::vector<int> eqvind(const StructView& model, const StructView& model2);

// Renumbers the atoms of every restraint from the second model's order to
// the model's and selects the restraints whose atoms all have an
// equivalent. A restraint with an atom that has none (or an index outside
// the second model) is deleted, and their number reported (message 444);
// the set then holds the selected restraints only, as after condensing.
void reindex_restraints(restr_common& r, const StructView& model, const StructView& model2);
