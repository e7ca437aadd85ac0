// Alignment tools: identity tables, checks of an alignment against its
// structures and against a reference alignment, model entries in the
// alignment, expansion by model series, marks and residue numbers carried
// from the alignment onto the model.
#pragma once

#include <array>
#include <string>

#include "alignment/aln_view.h"

struct Run;
struct align_common;
struct mem_common;
struct model_common;
struct qfx_dat_common;
struct model2_common;
struct residues_common;

// COMPARE_ALIGNMENTS: alignment a (entries 1 and 2) evaluated against the
// reference b, reported in the log. Entries are counted by the lengths of
// the code lists of the views.
void compare_alignments(const AlnView& a, int na, const AlnView& b, int nb);

// COLOR_ALN_MODEL: every atom of a model residue gets 0.0 (aligned), 1.0 (a
// gap of entry 1 next to it) or 2.0 (opposite a gap of entry 2) in biso.
void color_aln_model(const AlnView& a, int nseq, bool empty, model_common& mdl);

// EXPAND_ALIGNMENT: the entry count the range asks for (L + N - 1 - e5), or
// -1 when the range is invalid or the first new index would be below 1.
long long expanded_count(const std::array<int, 5>& range, int last);
// Adds one entry per (ID1, ID2) pair of the range, copies of entry L, from
// index L - e5; ncodes becomes the new count. Nothing changes after message
// 354 (invalid range or start) or 223 (more entries than a code list holds);
// false then.
struct ExpandNames {
  std::string root, file_id, file_ext;  // ROOT_NAME, FILE_ID, FILE_EXT
};
bool expand_alignment(const AlnView& a, int& ncodes, const std::array<int, 5>& range,
                      const ExpandNames& names);

// TRANSFER_RES_NUMB: residue numbers and chains of MODEL2 (entry 1) carried
// onto MODEL (entry 2) through the alignment, or by order without one.
void transfer_res_numb(const AlnView& a, int& noaln, const std::string& code1,
                       const std::string& code2, model_common& mdl, const model2_common& mdl2,
                       const residues_common& lib);

// SEQUENCE_TO_ALI: the model as entry ncodes (entry 1 of a new alignment
// unless append): its residues in segment order with a chain break after
// each segment, type "structureX", and its atoms as the entry's structure.
// The entry's cached data go out of date. Messages 223 (MAXSEQ, MAXRES),
// 720 (a model without residues or segments; nothing done), 338 (neither a
// code nor an atom file). Appending with a code list that names no entry
// after the N_SEQUENCES held (784), or more entries before the new one than
// are held (960), is refused: nothing is done and false is returned, so that
// the caller puts the lists back as they were before its statement.
bool sequence_to_ali(const AlnView& a, int& ncodes, bool append, const model_common& mdl,
                     const residues_common& lib, align_common& aln, mem_common& mem,
                     qfx_dat_common& dat);

// ID_TABLE: the sequence identity of every pair of the first n entries,
// printed in the log and written to file as a matrix of distances.
void id_table(const AlnView& a, int n, const residues_common& lib, const std::string& file);
