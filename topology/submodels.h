// Reduction of the residue topology library to one topology submodel.
#pragma once

#include "state/topol_common.h"

// Reduces every entry of the library to submodel s (MAKE_TOPOLOGY_MODEL):
// the atoms whose word in submodel s is "####" go (the word is taken at the
// atom's file position, so a second reduction works from the submodel words
// and never from the positions an earlier reduction left), the remaining
// charges are rescaled to the entry's total charge in proportion to their
// size, and every bond, angle, dihedral, improper, deletion feature and
// internal coordinate that names a removed atom goes. A patch entry also
// keeps the features whose atoms entry 1 keeps. Messages 521 (start), 520
// (charges that do not reach the total), 801 (s names no submodel of the
// library; nothing changes).
void make_topology_model(int s, topol_common& top);
