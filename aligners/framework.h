// The structural framework of the structure aligners: the average structure
// of aligned, superposed entries, one point per alignment position that the
// position test accepts, stored as an extra entry of the alignment; and the
// table of the structurally conserved regions written from it.
#pragma once

#include <string_view>

#include "alignment/aln_view.h"

struct align_common;
struct qfx_entry;
struct residues_common;
struct mem_common;
struct qfx_dat_common;

// Whether alignment position p counts for the framework (entries 1..n).
using PositionTest = bool (*)(int p, const int* ialn, int maxres, int nseq);

// Builds the framework as entry f of the alignment and structure records from
// the representative atoms (idsta1) of entries 1..n: nresn(f) points, ialn and
// invaln of entry f, idsta1(k, f) = k and the point coordinates as the
// entry's atoms. A point no entry reaches is filled from its neighbours
// (message 326; 325 when it has none, and it is put at the origin). The
// cached data of entry f go out of date. f must lie beyond n and within
// MAXSEQ; nothing is built otherwise.
void mkfrw(qfx_dat_common& dat, mem_common& mem, const AlnView& a, align_common& aln, int f, int n,
           PositionTest test);

// The conserved-region table of entries 1..n against framework entry f,
// written to unit (the log when it is 6).
void wrvertaln(int unit, int n, int f, const AlnView& a, const qfx_dat_common& dat);

// Whether the entries 1..n come from an alignment read. When none was read
// they are defined from ALIGN_CODES, each one's atom file named by its code
// unless one is given.
bool entries_from_alignment(const AlnView& entries, const AlnCodes& rc, bool alignment_read, int n);

// The alignment columns of entries 1..n as their structures' residues in
// order (position k holds residue k), when no alignment was read; the
// residue counts, codes and types follow the structures.
void alignment_of_structures(const AlnView& a, const qfx_dat_common& dat, const residues_common& lib,
                             int n);

// idsta1 of a structure: the atom named `name` of each residue, 0 when the
// residue has none. False when the memory cannot be had.
bool representative_atoms(qfx_entry& s, std::string_view name);
