// WRITE_DATA: structural features of the current model written to data
// files (".sol", ".psa", ".ngh", ".dih", ".ssm"), each feature also copied
// into the model's B column.
#pragma once

struct Run;

void act85(Run& run);
