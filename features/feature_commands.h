// The command handlers of the features subsystem.
#pragma once

struct Run;

// DESCRIBE: a characterisation of every entry of the alignment in the log
// (cysteines and charges; for structures also disulfide bridges, peptide
// bonds far from trans and chain breaks).
void act77(Run& run);

// CHECK_ALIGNMENT: the current alignment against the structures of its
// templates, reported in the log.
void act95(Run& run);

// WRITE_DATA: structural features of the current model written to data
// files (".sol", ".psa", ".ngh", ".dih", ".ssm"), each feature also copied
// into the model's B column.
void act85(Run& run);
