// The aligner commands: ALIGN (73), SEQUENCE_SEARCH (74), ALIGN3D (75),
// SEQUENCE_COMPARISON (78), MALIGN3D (79), MALIGN (80), ALIGN_CONSENSUS (89),
// ALIGN2D (96) and SEGMENT_MATCHING (103). Each reads its TOP variables and
// calls the operation that does the work.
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

void act73(Run& run);   // ALIGN
void act74(Run& run);   // SEQUENCE_SEARCH
void act75(Run& run);   // ALIGN3D
void act78(Run& run);   // SEQUENCE_COMPARISON
void act79(Run& run);   // MALIGN3D
void act80(Run& run);   // MALIGN
void act89(Run& run);   // ALIGN_CONSENSUS
void act96(Run& run);   // ALIGN2D
void act103(Run& run);  // SEGMENT_MATCHING
