/*
 * Resets selection set 1 to the whole model; both loops are capped by the array extents, so
 * natselp can be below mdl.natmps.
 */
#include "optimization/atom_selection.h"

#include <algorithm>

#include "residues/model_common.h"

void pickall(model_common& mdl) {
  const int natmps = std::min(mdl.natmps, mdl.indats.extent(1));
  for (int j = 1; j <= natmps; ++j) {
    mdl.indats(j, 1) = j;
    mdl.picatm(j, 1) = true;
  }
  const int nres = std::min(mdl.nres, mdl.picres.extent(1));
  for (int i = 1; i <= nres; ++i) mdl.picres(i, 1) = true;
  mdl.natsel[0] = mdl.natm;
  mdl.natselp = natmps;
}
