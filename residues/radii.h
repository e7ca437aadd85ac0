// Atom-type radius tables: for every force-field atom type a radius per
// topology submodel, for atom pairs in general and for 1-4 pairs. The general
// table is also the list of atom types of the system.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "state/radii_common.h"

// Reads one radius table into the names and radii given; sets the type count
// and the column count. Message 223 for more than 170 types or 11 columns; what
// does not fit is not stored.
void rdvdw(int unit, std::string_view path, std::array<std::string, radii_common::MATTYP + 1>& names,
           std::array<std::array<float, radii_common::MAXMOD + 1>, radii_common::MATTYP + 1>& radii,
           int& ntyp, int& ncol);

// Scales n radii by a factor; returns the largest contact distance, twice the
// largest scaled radius (-2.0 when n is 0).
float scalvdw(std::span<const float> radii, int n, float factor, std::span<float> scaled);
