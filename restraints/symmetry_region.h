// DEFINE_SYMMETRY (93) pairs the atoms of selection sets 2 and 3 into the
// symmetry record, from which the objective function keeps the distances
// within the two segments equal; MAKE_REGION (106) grows a compact region of
// accessible atoms around a random seed atom and marks it in the B column.
#pragma once

struct model_common;
struct symmetry_common;
struct ranlib_common;

// Atom k of set 2 paired with atom k of set 3, each pair weighted `weight`.
// keep: add to the pairs held (else clear them first); same_group: add the
// pairs to the last group (else start a new one). Nothing is stored when a
// table would overflow (message 223); sets of different sizes (595) give as
// many pairs as the smaller set holds.
void define_symmetry(symmetry_common& s, const model_common& m, bool keep, bool same_group,
                     float weight);

// The region of `size` atoms whose accessibility exceeds `threshold`: a
// random candidate, then repeatedly the candidate nearest to the region's
// centroid (the lowest index among equally near ones). B values become 1.0
// in the region and 0.0 elsewhere. Returns the seed's candidate position
// (0 when the region is empty).
int make_region(model_common& m, ranlib_common& rl, int& seed, float threshold, int size);
