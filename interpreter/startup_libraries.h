// The start-up of the records: every array allocated once, the start-up
// libraries read and checked against one another, the alignment emptied, the
// records given their start values and the random stream warmed up.
#pragma once

struct Run;

// Runs once, after top.ini has been read and before the script is read.
void load_startup_libraries(Run& run);

// The PDB entry list (PDBENT_LIB): counted, the list sized, then stored.
void read_pdb_entry_list(Run& run, int level);
