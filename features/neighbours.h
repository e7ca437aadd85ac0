// Residue neighbours: for every residue, the other residues with an atom
// within the contact distance of one of its atoms, and the ".ngh" file.
#pragma once

#include <span>
#include <string_view>

#include "features/structure_view.h"

// Neighbour lists of a structure: count[i - 1] neighbours of residue i, in
// list[(i - 1) * limit .. ] in increasing order. Two residues are neighbours
// when some pair of their atoms is at most `contact` apart (every atom of
// each residue takes part; the side-chain switch is reported only). A residue
// with more than `limit` neighbours keeps the first limit - 1 and, last, the
// highest-numbered one, with message 292 for each extra neighbour.
// Atoms are put on a grid of cells of the contact distance, so the search
// costs the atoms near each atom, not all pairs.
void neighs(const StructureView& s, float contact, int limit, std::span<int> count,
            std::span<int> list);

// The ".ngh" file.
void wrngh(int unit, std::string_view file, std::span<const int> count, std::span<const int> list,
           const StructureView& s, int limit, int sidechain, float contact);
