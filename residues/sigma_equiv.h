// Standard-deviation models of template distances (polynomials in a few
// predictors) and atom equivalences between the standard residue types.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "residues/library_file.h"
#include "state/sigma_common.h"

void rdamod(sigma_common& sigma, int unit, std::string_view path);
void rdatmeqv(equiv_common& equiv, int unit, std::string_view path);
// The atom equivalences from the text of an equivalence file.
void fill_atom_equivalences(equiv_common& equiv, const LibraryText& text);
