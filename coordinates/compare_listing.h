// The presentation of COMPARE's per-position results: four plot files and
// the residue-by-residue listing of the last three structures.
#pragma once

#include <string_view>

#include "coordinates/compare.h"

struct Run;

// Symbols of the main-chain classes and of the dihedral classes, class c by
// its c-th character.
inline constexpr std::string_view kMainChainSymbols = "APBLEU";
inline constexpr std::string_view kDihedralClassSymbols = "1234";

// "posdif.plox", "dpsdif.plox" and "poscmp.plox" (one line per position that
// two structures or more share), and "dihs.plox" (the dihedrals of the last
// two structures), in the working directory.
void write_plot_files(const Run& run, const Comparison& c, int variability_function);

// The listing of the last three structures (two or one when there are
// fewer), position by position.
void detailed_comparison(const Run& run, const Comparison& c);
