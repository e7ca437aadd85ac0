// Sequence identity counts over the character alignment: the residues of one
// aligned sequence, the identical residues of two, and the fractional
// identity matrix and identity table of all sequence pairs. These are the
// system's one definition of "residue" and "identical residue" for
// whole-alignment statistics.
//
// An aligned sequence is a column of the character alignment (one code per
// position); the matrix forms take the whole alignment as 0-based storage,
// sequence s starting at (s - 1) * ld, like align_common.caln.
#pragma once

#include <span>

struct residues_common;

// Which codes hold a residue: every code but those of the gap and the chain
// break (a code the residue-type library does not know counts as a residue).
struct ResidueTest {
  char gap = '-';
  char brk = '/';
  bool residue(char c) const { return c != gap && c != brk; }
};
ResidueTest residue_test(const residues_common& rt);

// Residues among positions 1..n.
int nresa(std::span<const char> seq, int n, ResidueTest test);
// Positions 1..n where both sequences hold a residue and the same code (case
// counts).
int nidc(std::span<const char> a, std::span<const char> b, int n, ResidueTest test);

// Fractional identities F (nseq x nseq inside leading dimension ldf): 1 on
// the diagonal, nidc over the smaller residue count (nres of each sequence,
// the caller's; a count of 0 divides by 1) off it; symmetric.
void fidbin(std::span<const char> aln, int n, int ld, int nseq, std::span<const int> nres,
            std::span<float> f, int ldf, ResidueTest test);

// Identity table T (nseq x nseq inside leading dimension ldt): residues of
// each sequence on the diagonal, identical residues above it, and below it
// the percent identity relative to the shorter sequence, rounded (0 when a
// sequence has no residue).
void getidtable(std::span<const char> aln, int n, int ld, int nseq, std::span<int> t, int ldt,
                ResidueTest test);
