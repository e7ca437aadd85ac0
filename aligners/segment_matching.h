// SEGMENT_MATCHING: ungapped placements of the template segments (block 1)
// against the sequences of block 2, searched exhaustively within shift and
// growth windows, scored by a similarity matrix; the best combinations are
// written as alignments and the score distribution as a file.
#pragma once

struct Run;

void act103(Run& run);  // SEGMENT_MATCHING
