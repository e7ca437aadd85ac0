/*
 * Merges clusters in passes over one shared distance matrix. Each pass finds every live cluster's
 * nearest neighbour, joins the mutual pairs while averaging columns, and then averages the rows,
 * in that order. The smaller index of a pair lives on as the merged cluster.
 */
#include "alignment/clustering.h"

#include <cmath>
#include <string>

#include "foundation/format.h"
#include "foundation/log.h"

std::vector<Merge> wpga(std::span<float> d, int ld, int n) {
  auto at = [&](int i, int j) -> float& {
    return d[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld];
  };
  std::vector<int> partner(static_cast<std::size_t>(n) + 1), nearest(partner.size());
  std::vector<float> ndist(partner.size());
  // partner[i] is i for a live cluster, the absorbed index j between a merge and its row update,
  // and 0 once i is absorbed.
  for (int i = 1; i <= n; ++i) partner[i] = i;
  std::vector<Merge> merges;
  int t = 0;
  do {
    const int before = t;
    for (int i = 1; i <= n; ++i) {
      if (partner[i] == 0) continue;
      float best = 1.0e35f;
      int who = 0;
      for (int j = 1; j <= n; ++j)
        if (j != i && partner[j] != 0 && at(j, i) < best) best = at(j, i), who = j;
      nearest[i] = who;
      ndist[i] = best;
    }
    for (int i = 1; i < n; ++i) {
      const int j = nearest[i];
      if (partner[i] == 0 || j == 0 || partner[j] == 0 || j <= i) continue;
      const float diff = ndist[i] - ndist[j];
      std::string trace;
      put_f(trace, ndist[i], 15, 5);
      put_f(trace, ndist[j], 15, 5);
      put_f(trace, diff, 15, 5);
      log_line(trace);
      // With symmetric distances a mutual pair has equal nearest distances; 2.0 against 1.5 means
      // that j has a closer neighbour, so i waits.
      if (std::fabs(diff) > 1.0e-4f) continue;
      ++t;
      merges.push_back({i, j, ndist[i]});
      std::string line(6, ' ');
      put_i(line, i, 5);
      put_i(line, j, 5);
      put_f(line, ndist[i], 15, 5);
      log_line(line);
      partner[i] = j;
      partner[j] = 0;
      for (int k = 1; k <= n; ++k) at(k, i) = (at(k, i) + at(k, j)) * 0.5f;
    }
    for (int i = 1; i < n; ++i) {
      const int p = partner[i];
      if (p == 0 || p == i) continue;
      // The columns are already averaged, so two pairs merged in one pass end at the mean of their
      // four distances: 1, 2, 3 and 6 give 3.
      for (int k = 1; k <= n; ++k)
        if (partner[k] != 0) at(i, k) = (at(i, k) + at(p, k)) * 0.5f;
      partner[i] = i;
    }
    if (t == before) break;  // no mutual nearest pair left (distances not comparable)
  } while (t < n - 1);
  return merges;
}
