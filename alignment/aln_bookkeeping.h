// Keeping an alignment consistent: the per-entry arrays derived from the
// residue-index and character matrices, segments at chain breaks, removal of
// empty positions, collapsed chain breaks, default entry headers and the
// summary table in the log.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "alignment/aln_view.h"

// nresn, invaln, ccaln and irestypn of entries 1..nseq from ialn and caln.
void ninvtyp(const AlnView& a, const AlnCodes& rc, int nseq);
// Segments of entries 1..nseq, closed at every chain-break character.
void defseg(const AlnView& a, const AlnCodes& rc, int nseq);
// Removes positions where no entry holds a residue or a chain break.
void rmempty(const AlnView& a, const AlnCodes& rc, int nseq);
// Removes positions where no entry has a residue index; residue-index matrix
// only. pos_map (MAXRES long, may be empty) receives old -> new positions.
void rm3empty(int* ialn, int maxres, int nseq, int& naln, std::span<int> pos_map = {});
// Removes every gap character from every entry; naln is left as it was.
void rm2empty(const AlnView& a, const AlnCodes& rc, int nseq);
// Collapses runs of adjacent chain-break characters to their first.
void rmbrks(const AlnView& a, const AlnCodes& rc, int nseq);
// Rebuilds caln and invaln from ialn and the ungapped sequences in ccaln.
void rstaln(const AlnView& a, const AlnCodes& rc, int nseq);
// invaln only.
void ninvaln(const AlnView& a, int nseq);
// Default header of every entry 1..nseq (type word, atom file, undefined
// name and source, whole-file range when ranges is on).
void defaln(const AlnView& a, bool ranges, std::string_view type_word, int nseq);
// Copies the header of entry `from` of a to entry `to` of b: protein type,
// name, source, resolution, R factor, residue range and chains.
void copy_header(const AlnView& a, int from, const AlnView& b, int to);
// Default entry set for structures read without an alignment.
void defali(const AlnView& a, const AlnCodes& rc, bool apply, int nseq);
// The alignment summary, written to the log at output level 2.
void descaln(const AlnView& a, std::string_view file, int ncodes);

bool allhere(int p, const int* ialn, int maxres, int nseq);
bool onehere(int p, const int* ialn, int maxres, int nseq);
// True when a new stretch of consecutive residues starts at position i (1-based).
bool frwbrk(std::span<const int> ind, int i);
// Positions where both entries have a residue of the same type; a residue
// of no type (type 0: a lower-case or unknown letter) is identical to none.
int nidc2(const int* ia, const int* ib, const int* ta, const int* tb, int naln);
// Splits residue:chain at its first ":".
void rngchn(std::string& chain, std::string& residue, std::string_view text);
