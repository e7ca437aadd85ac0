// Commands of the model files: READ_MODEL (34), WRITE_MODEL (37),
// WRITE_MODEL2 (38), READ_MODEL2 (41), MAKE_WRITE_UHBD_LIB (52) and
// WRITE_PDB_XREF (105), and the residue range of a model-reading command.
#pragma once

#include <string>
#include <string_view>

#include "residues/pdb_read.h"

struct Run;

void act34(Run& run);
void act37(Run& run);
void act38(Run& run);
void act41(Run& run);
void act52(Run& run);
void act105(Run& run);

// The residue range of a read from the two elements of MODEL_SEGMENT or
// MODEL2_SEGMENT: an element that is not blank, does not start with "!" and
// holds no ":" is an alignment code (the second names the atom file, which
// goes to `atom_file`; the first gives the entry's range). Otherwise each
// element is a residue specification resolved against the residues of
// `resnum`/`chain` (the record about to be read). Message 592 for a code
// that is not among ALIGN_CODES or a first code while the alignment is
// empty; the range is then the whole file.
void getchnrng(Run& run, std::string_view seg1, std::string_view seg2,
               std::span<const ResNum> resnum, std::span<const char> chain, int nres,
               ResRange& range, std::string& atom_file);
