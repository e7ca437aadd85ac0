// The sequence alignment commands: ALIGN (block against block), MALIGN
// (progressive multiple alignment), ALIGN_CONSENSUS (consensus of 32 block
// alignments) and SEQUENCE_COMPARISON (scores of the aligned pairs).
#pragma once

#include <string>

#include "aligners/dp_kernel.h"

struct Run;
struct top_common;

// The residue-residue metric file of a command: METRIC_FILE, or the name
// generated from ROOT_NAME, FILE_ID (id code ".A" for DEFAULT), ID1, ID2 and
// FILE_EXT, looked for as it is and in DIRECTORY with ".mat"; the run ends
// (message 230) when it is found nowhere. The full name found is written
// back into METRIC_FILE and returned.
std::string find_metric_file(top_common& top);

// The kernel options of a command from GAP_PENALTIES, DIAGONAL, OVERHANG,
// LOCAL_ALIGNMENT and MATRIX_OFFSET (the sign comes from the metric).
DpOptions dp_options(top_common& top);

void act73(Run& run);  // ALIGN
void act78(Run& run);  // SEQUENCE_COMPARISON
void act80(Run& run);  // MALIGN
void act89(Run& run);  // ALIGN_CONSENSUS
