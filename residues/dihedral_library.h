// The residue dihedral-angle library: for every residue type the dihedral
// angles it has (four atom names each) and up to three classes per dihedral
// (range, mean, spread, weight).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "state/dihlib_common.h"

struct residues_common;

// Reads the library; angles are stored in radians unless keep_degrees is 1.
// Residue names are force-field names of the residue-type library.
void rdrdih(dihlib_common& lib, const residues_common& res, int unit, std::string_view path,
            int keep_degrees = 0);

// Normalises the weights to sum 1; messages 264 (sum below 0.01) and 265
// (sum differs from 1 by more than 0.01) carry the two identifiers.
void wghnorm(std::span<float> weights, int id1, int id2);
