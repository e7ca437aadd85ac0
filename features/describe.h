// The disulfide search of DESCRIBE and of the disulfide patches.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "foundation/vectors.h"

// The disulfide bridges of a structure: pairs (i, j), i < j, of list
// positions whose SG atoms (sg[i - 1], 0 none) lie closer than the cutoff,
// ordered by i then j. An SG index beyond natm writes message 299 and the
// pair is skipped; more bridges than the capacity write message 223 ("MSS")
// and end the search.
std::vector<std::pair<int, int>> fndss(int capacity, std::span<const int> sg, int natm,
                                       FloatSpan x, FloatSpan y, FloatSpan z, float cutoff);
