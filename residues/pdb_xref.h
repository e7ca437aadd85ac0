// The residue cross-reference listing: residue index, PDB residue number
// with chain, and three-letter name of every residue of a segment of MODEL.
#pragma once

#include <string>
#include <string_view>

struct model_common;
struct residues_common;

// The listing of the residues from the residue that `seg1` specifies to the
// one `seg2` specifies ("!" and an index, or a residue specification). An
// element that specifies no residue is replaced by the identifier of the
// first or the last residue used in its place.
std::string pdb_xref_text(const model_common& mdl, const residues_common& rt,
                          std::string_view fname, std::string& seg1, std::string& seg2);

void write_pdb_xref(int unit, std::string_view fname, const model_common& mdl,
                    const residues_common& rt, std::string& seg1, std::string& seg2);
