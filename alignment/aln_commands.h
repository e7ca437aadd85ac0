// The alignment commands READ_ALIGNMENT, READ_ALIGNMENT2, DELETE_ALIGNMENT and
// WRITE_ALIGNMENT, and the emptying of the current alignment.
#pragma once

struct Run;
struct align_common;
struct mem_common;

// Empties the current alignment: code count and positions 0, every residue
// index 0, the alignment-empty flag set, and the cached derived data of every
// entry marked out of date. Codes, characters and headers stay as they were.
void delete_alignment(int& ncodes, align_common& aln, mem_common& mem);

void act44(Run& run);  // READ_ALIGNMENT
void act45(Run& run);  // DELETE_ALIGNMENT
void act61(Run& run);  // WRITE_ALIGNMENT
void act87(Run& run);  // READ_ALIGNMENT2
