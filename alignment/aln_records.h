// Views of the two alignment records with their TOP variables, and the
// residue codes the alignment code needs, taken from the residue-type library.
#pragma once

#include "alignment/aln_view.h"
#include "state/align2_common.h"
#include "state/align_common.h"

struct residues_common;
struct top_common;

// Slots of the TOP variables that carry the entries of the two alignments.
namespace alnvar {
inline constexpr int ALIGN_CODES = 36, ATOM_FILES = 37, N_SEQUENCES = 49;
inline constexpr int ALIGN_CODES2 = 60, ATOM_FILES2 = 78, N_SEQUENCES2 = 77;
}  // namespace alnvar

// The residue codes of the alignment code from the residue-type library. They
// are built once for the library as it stands and kept (one copy per thread):
// the reference holds until the library changes and they are asked for again.
const AlnCodes& aln_codes(const residues_common& res);

// Allocates every array of an alignment record for maxres positions and
// maxseq entries: a work record that the sizing subsystem does not keep.
void alloc_align_record(align_common& a, int maxres, int maxseq);

AlnView aln_view(align_common& a, top_common& top);
AlnView aln2_view(align2_common& a, top_common& top);
