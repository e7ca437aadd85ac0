// Patches: a patch entry of the residue topology library (PRES) applied to an
// ordered list of model residues. It adds or retypes atoms, adds bonds,
// angles, dihedrals, impropers and internal coordinates, and removes the
// atoms and features of its DELE lines; the atoms are then compacted back
// into residue order and every atom-indexed list is renumbered. The patch
// DISU also records its residue pair in the model's disulfide list.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "topology/model_topology.h"


// Applies the patch entry named `name` (a residue type of the library) to the
// residues of `list` (model residue indices; position k of the list is
// residue k of the patch). Nothing changes when the name is not a residue
// type (message 482), when a residue of the list lies outside the model, when
// the entry names a residue position beyond the list (message 283), or when
// a DISU pair is already bridged (message 481).
void patch(TopologyRecords& rec, ResidueList list, std::string_view name);

// Whether the residues of a DISU patch asked for by name can take a bridge:
// two different residues (message 494), both cysteines (495), and neither
// bridged to a third residue already (473). A list the patch itself refuses,
// and a pair already bridged to each other (481), pass here.
bool disulfide_residues_fit(const TopologyRecords& rec, ResidueList list);

// Warns (message 868) when the patch named `name` is one that the residue
// entries of the library take at a chain end by default (as NTER or CTER)
// and the first residue of `list` is not at that end of its segment. The
// patch is still applied: the warning only says that the chain's inner
// residue gets the atoms and charges of a chain end.
void warn_chain_end_patch(const TopologyRecords& rec, ResidueList list, std::string_view name);

// The old-to-new atom map of a patch's compaction (entry i - 1 for atom i, 0
// for a deleted atom) and the new atom count: atoms named "####" are
// removed, and the atoms appended to a residue (old atoms n0 + 1 on) take
// the place of its first deleted atom, or follow its last atom. Exposed for
// its tests.
struct AtomMap {
  std::vector<int> map;
  int natm = 0;
};
AtomMap patmdel_map(const model_common& mdl, int n0, int n);
