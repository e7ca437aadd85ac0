// One structure as the feature routines read it: the model or the template
// structure of an alignment entry. Arrays are 0-based storage of the 1-based
// atom and residue indices (element i is span[i - 1]).
#pragma once

#include <span>

#include "foundation/vectors.h"
#include "residues/atom_specs.h"

struct model_common;
struct qfx_entry;

struct StructureView {
  FloatSpan x, y, z;                  // coordinates, -999.0 undefined
  std::span<const AtomName> atmnam;   // atom names, force-field naming
  std::span<const int> iresatm;       // residue of each atom
  std::span<const int> iatmr1;        // first atom of each residue
  std::span<const ResName> resnam;    // residue names, force-field naming
  std::span<const ResNum> resnum;     // residue numbers with insertion code
  std::span<const char> chain;        // chain of each residue
  int natm = 0, nres = 0;
  std::span<const int> segment_ends;  // last residue of each segment (chain); none: one chain

  // The look-up view of the atom-specification routines.
  StructView lookup() const { return {resnum, chain, iatmr1, atmnam, natm, nres}; }
  // Last atom of residue r.
  int last_atom(int r) const { return r < nres ? iatmr1[static_cast<std::size_t>(r)] - 1 : natm; }
};

StructureView structure_of(const model_common& mdl);
StructureView structure_of(const qfx_entry& s);
