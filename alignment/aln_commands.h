// The command handlers of the alignment subsystem, the emptying of the
// current alignment and the file name of an alignment command.
#pragma once

#include <string>

struct Run;
struct top_common;
struct align_common;
struct mem_common;

// Empties the current alignment: code count and positions 0, every residue
// index 0, the alignment-empty flag set, and the cached derived data of every
// entry marked out of date. Codes, characters and headers stay as they were.
void delete_alignment(int& ncodes, align_common& aln, mem_common& mem);

// The file of an alignment command: FILE, or the name generated from
// ROOT_NAME, FILE_ID (the id code ".A" for DEFAULT), ID1, ID2 and FILE_EXT.
std::string aln_command_file(top_common& top);

void act44(Run& run);   // READ_ALIGNMENT
void act45(Run& run);   // DELETE_ALIGNMENT
void act48(Run& run);   // TRANSFER_RES_NUMB
void act51(Run& run);   // ID_TABLE
void act61(Run& run);   // WRITE_ALIGNMENT
void act81(Run& run);   // SEQUENCE_TO_ALI
void act87(Run& run);   // READ_ALIGNMENT2
void act88(Run& run);   // COMPARE_ALIGNMENTS
void act97(Run& run);   // COLOR_ALN_MODEL
void act99(Run& run);   // DENDROGRAM
void act100(Run& run);  // EXPAND_ALIGNMENT
