// DESCRIBE: a characterisation of every entry of the alignment in the log
// (cysteines and charges; for structures also disulfide bridges, peptide
// bonds far from trans and chain breaks), and the disulfide search.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "foundation/vectors.h"

struct Run;

// The disulfide bridges of a structure: pairs (i, j), i < j, of list
// positions whose SG atoms (sg[i - 1], 0 none) lie closer than the cutoff,
// ordered by i then j. An SG index beyond natm writes message 299 and the
// pair is skipped; more bridges than the capacity write message 223 ("MSS")
// and end the search.
std::vector<std::pair<int, int>> fndss(int capacity, std::span<const int> sg, int natm,
                                       FloatSpan x, FloatSpan y, FloatSpan z, float cutoff);

// DESCRIBE.
void act77(Run& run);
