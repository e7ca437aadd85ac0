// The command handlers of the residues subsystem: the model files
// READ_MODEL (34), WRITE_MODEL (37), WRITE_MODEL2 (38), READ_MODEL2 (41),
// MAKE_WRITE_UHBD_LIB (52) and WRITE_PDB_XREF (105), and the libraries
// READ_ATOM_CLASSES (102) and READ_RESTYP_LIB (104).
#pragma once

#include "residues/model_write.h"

struct Run;
struct model_common;

// The model as the model writers take it (every atom, its remark line).
ModelOut model_out(const model_common& m);

void act34(Run& run);
void act37(Run& run);
void act38(Run& run);
void act41(Run& run);
void act52(Run& run);
void act102(Run& run);  // READ_ATOM_CLASSES
void act104(Run& run);  // READ_RESTYP_LIB
void act105(Run& run);
