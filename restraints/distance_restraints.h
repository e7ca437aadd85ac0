// Template distance restraints: for every pair of an atom of selection set 2
// and an atom of selection set 3, the distances between the equivalent atoms
// of the aligned templates become one restraint, a Gaussian around the
// template distance (one template) or a weighted sum of Gaussians (several),
// when at least one template distance is short enough.
//
// The last alignment entry is the target, whose residues are the model's;
// the entries before it are the templates.
#pragma once

#include <span>
#include <vector>

#include "restraints/restraint_set.h"
#include "sizing/resizable.h"

struct Run;
struct MakeRsrOptions;
struct ResidueMatrix;
struct align_common;
struct equiv_common;
struct qfx_entry;

// Position (1-based) among a template residue's atom names of the atom
// equivalent to a model atom, 0 when none: by name for residues of one type
// (a one-atom template residue stands for every atom), through the
// equivalence library for two different standard types, and by name when
// either residue is the block type `iblk`.
int ieqvatm(const Chars<4>& name, int model_type, int template_type,
            std::span<const Chars<4>> names, const equiv_common& eq, int iblk);

// Gap distance of every position p (1..naln) between entries t and n: the
// smaller of the counts of positions, walking forward and backward from p,
// where both entries hold a residue, up to the first position where exactly
// one of them does (positions where neither does are passed over). Element
// [p]; element 0 unused.
std::vector<int> gap_distances(const align_common& aln, int t, int n);

// Identity of template entry t with the target entry n around every
// position p (1..naln) where the target has a residue: the share of the
// target residues within `half` residues of that one (along the target's
// sequence, fewer at its ends) that face an identical residue of t, a gap
// counting as a difference. Element [p]; 0 where the target has no residue,
// element 0 unused.
std::vector<float> stretch_identities(const align_common& aln, int t, int n, int half);

// The positions (1..naln) of the target residues that stand beside a
// deletion of template entry t: a residue of t between them and the next
// or the previous target residue. As for the LOOPS segment, a deletion
// counts from after the target's second residue to before its last one.
// Element [p]; element 0 unused.
std::vector<bool> beside_deletions(const align_common& aln, int t, int n);

// Local similarity of residue g of template entry t to the target entry n:
// the mean of rr(type of h, type of the target residue aligned with h) over
// the neighbour residues h of g (the gap type where no target residue is
// aligned, or it is a gap or chain break); 0.0 without neighbours.
float simloc(const align_common& aln, const qfx_entry& s, const ResidueMatrix& rr, int g, int t,
             int n, int igap, int ibrk);

// The model's first-atom list, residue numbers, atom names, coordinates and
// atom count copied into alignment entry n, the target slot of the template
// data (its cache keys cleared, since it no longer holds what was read). The
// alignment is not changed: the model must be the entry's sequence.
void model_to_target(Run& run, int n);

// The DISTANCE case of MAKE_RESTRAINTS: the excluded-pair hash rebuilt from
// the model topology, then the restraints of sets 2 and 3 appended. Fewer
// than two alignment entries: message 477 and no restraint.
void make_distance_restraints(Run& run, const MakeRsrOptions& opt, const RsrGrow& grow);
