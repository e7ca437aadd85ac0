// REORDER_ATOMS (62) puts the atoms of every residue of the model into the
// order of the residue's entry in the topology library; RENAME_SEGMENTS (92)
// gives every segment a new chain identifier and renumbers its residues.
#pragma once

#include <span>
#include <string>

struct model_common;
struct topol_common;
struct dihlib_common;

// The atoms of each residue, with their names, atom types, charges, B values
// and coordinates, in the order of the library entry of the residue's type;
// the dihedral atom lists are rebuilt after. Residues without a type, or of
// a type the library does not hold, are left as they are.
void reorder_atoms(model_common& m, const topol_common& topol, const dihlib_common& dihlib);

// Segment s gets the identifier chain_ids[s - 1] (blank when missing; the
// missing values are set blank, up to the variable's 200 values) and its
// residues the chain of its first character and the numbers start, start + 1,
// ... with start = start_numbers[s - 1] when given and defined, else the
// index of the segment's first residue.
void rename_segments(model_common& m, std::span<std::string> chain_ids, int nchain_ids,
                     std::span<const int> start_numbers);
