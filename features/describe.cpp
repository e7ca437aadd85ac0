/*
 * Finds disulfide bridges by testing each pair of listed SG atoms against a distance cutoff.
 * Results are 1-based positions in the caller's list, not atom or residue numbers.
 */
#include "features/describe.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "features/derived_data.h"
#include "features/dihedrals.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/residue_types.h"
#include "residues/restype_cache.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

std::vector<std::pair<int, int>> fndss(int capacity, std::span<const int> sg, int natm,
                                       FloatSpan x, FloatSpan y, FloatSpan z, float cutoff) {
  std::vector<std::pair<int, int>> bridges;
  const int n = static_cast<int>(sg.size());
  int count = 0;
  for (int i = 1; i < n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      const int a = sg[static_cast<std::size_t>(i - 1)], b = sg[static_cast<std::size_t>(j - 1)];
      // Tested before the subtraction below, since an index of 0 less 1 would become a huge
      // unsigned subscript.
      if (a <= 0 || b <= 0) continue;
      if (a > natm || b > natm) {
        // No coordinate outside the structure is read: the pair is skipped.
        wrtmsg(299, "fndss", {.I = {std::max(a, b), natm}});
        continue;
      }
      const auto p = static_cast<std::size_t>(a - 1), q = static_cast<std::size_t>(b - 1);
      // Written as a negated "less than", so a distance equal to the cutoff or a NaN is skipped as
      // well.
      if (!(dist1(x[p], y[p], z[p], x[q], y[q], z[q]) < cutoff)) continue;
      // Counted before it is stored: with capacity 2 the third bridge is reported and dropped, and
      // the first two are returned.
      if (++count > capacity) {
        wrtmsg(223, "fndss", {.I = {count, capacity}, .S = {"MSS"}});
        return bridges;
      }
      bridges.emplace_back(i, j);
    }
  return bridges;
}
