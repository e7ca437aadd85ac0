// Atom classes: groups of atoms, given by residue name and atom name, that
// the restraint and parameter libraries treat alike.
#pragma once

#include <array>
#include <span>
#include <string_view>

struct Run;
struct atmcls_common;
struct model_common;
struct residues_common;

// Reads the atom-class file. With `counting` set it only counts classes and
// entries into ngrpatm and nattmod; otherwise it also stores them (message 223
// when the arrays, sized from a counting pass, are too small; nothing is
// stored beyond them).
void read_atom_classes(atmcls_common& cls, int unit, std::string_view path, bool counting);

// The two passes on ATOM_CLASSES_FILE with the growth of the arrays between
// them, as start-up and READ_ATOM_CLASSES run them.
void load_atom_classes(Run& run);

// The class of an atom, 0 when it has none (warning 286 for a heavy atom of a
// residue that is not a hetero group).
int iatmcls(const atmcls_common& cls, const residues_common& res, std::string_view resnam,
            std::string_view atmnam);

// Classifies every atom of the model into model_common.iatta; the atoms of
// disulfide-bonded cysteines (residue pairs `bridges`) are looked up under
// the residue name "CSS".
void atmcls(const atmcls_common& cls, const residues_common& res, model_common& mdl,
            std::span<const std::array<int, 2>> bridges);
