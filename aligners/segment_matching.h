// SEGMENT_MATCHING: ungapped placements of the template segments (block 1)
// against the sequences of block 2, searched exhaustively within shift and
// growth windows, scored by a similarity matrix; the best combinations are
// written as alignments and the score distribution as a file.
#pragma once

struct Run;

// The whole command on the current alignment: reads its TOP variables
// (ALIGN_BLOCK, METRIC_FILE, the SEGMENT_ variables) and writes its files.
void segment_matching(Run& run);
