// Test support: a brute-force oracle for the dynamic-programming kernels. It
// enumerates every alignment of two short sequences as a path of pairs and
// gap runs through the matrix, scores each one by the cost model the kernels
// implement (border costs and free end gaps up to the overhang in global
// mode, restarts anywhere in local mode with cutoff 0, paths kept inside the
// band) and keeps the best. With real-valued random scores the best is
// unique, so the kernel must return its score and its alignment.
#pragma once

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "aligners/dp_band.h"

namespace oracle {

using Column = std::pair<int, int>;  // (position of A or 0, position of B or 0)

struct Best {
  double score = 0.0;
  double second = 0.0;  // the best score of any other alignment
  bool found = false;
  std::vector<Column> columns;
};

// The affine kernel's cost model. score(i, j) is the pair score; u, v the gap
// costs (a gap of L costs u + v*L); sign +1 minimises, -1 maximises.
struct Affine {
  int na = 0, nb = 0;
  std::function<double(int, int)> score;
  double u = 0, v = 0, sign = -1;
  int overhang = 0, diagonal = 0;
  bool local = false;

  double goodness(double x) const { return -sign * x; }

  Best solve() const {
    const Band band = make_band(na, nb, diagonal);
    // A node (i, j) of the path is a cell the kernel computes; the border is
    // computed unless the band of its row ends at column 0.
    auto node_ok = [&](int i, int j) {
      if (i == 0) return true;
      if (j == 0) return local || band.hi(i) > 0;
      return j >= std::max(1, band.lo(i)) && j <= std::min(nb, band.hi(i));
    };
    auto border = [&](int k) { return k <= overhang ? 0.0 : u + v * (k - overhang); };
    Best best;
    bool have_second = false;
    std::vector<Column> cols;
    std::vector<Column> lead;
    auto consider = [&](double value, int ie, int je) {
      const double g = goodness(value);
      if (!best.found || g > goodness(best.score)) {
        if (best.found) {
          best.second = best.score;
          have_second = true;
        }
        best.score = value;
        best.found = true;
        best.columns = lead;
        best.columns.insert(best.columns.end(), cols.begin(), cols.end());
        for (int j = je + 1; j <= nb; ++j) best.columns.push_back({0, j});
        for (int i = ie + 1; i <= na; ++i) best.columns.push_back({i, 0});
      } else if (!have_second || g > goodness(best.second)) {
        best.second = value;
        have_second = true;
      }
    };
    auto is_end = [&](int i, int j) {
      if (local) return i >= 1 && j >= 1;
      if (i == na && j == nb) return true;
      if (j == nb && i < na && i >= std::max(na - overhang, 1)) return true;
      if (i == na && j < nb && j >= std::max(nb - overhang, 1)) return true;
      return false;
    };
    // last: 0 start, 1 pair, 2 vertical run (A opposite gaps), 3 horizontal.
    std::function<void(int, int, int, double)> walk = [&](int i, int j, int last, double value) {
      if (last != 0 && is_end(i, j)) consider(value, i, j);
      if (i < na && j < nb && node_ok(i + 1, j + 1)) {
        cols.push_back({i + 1, j + 1});
        walk(i + 1, j + 1, 1, value + score(i + 1, j + 1));
        cols.pop_back();
      }
      if (local && last == 0) return;  // a local alignment starts with a pair
      const bool from_start = i == 0 && j == 0;
      // Down column j; column 0 holds only the leading border run.
      if (last != 2 && (j > 0 || from_start)) {
        int pushed = 0;
        for (int k = 1; i + k <= na; ++k) {
          if (!from_start && !node_ok(i + k, j)) break;
          cols.push_back({i + k, 0});
          ++pushed;
          if (from_start && !node_ok(k, 0)) continue;
          walk(i + k, j, 2, value + (from_start ? border(k) : u + v * k));
        }
        cols.resize(cols.size() - pushed);
      }
      // Along row i; row 0 holds only the leading border run.
      if (last != 3 && (i > 0 || from_start)) {
        int pushed = 0;
        for (int k = 1; j + k <= nb; ++k) {
          if (!from_start && !node_ok(i, j + k)) break;
          cols.push_back({0, j + k});
          ++pushed;
          walk(i, j + k, 3, value + (from_start ? border(k) : u + v * k));
        }
        cols.resize(cols.size() - pushed);
      }
    };
    if (!local) {
      walk(0, 0, 0, 0.0);
    } else {
      for (int i0 = 0; i0 < na; ++i0)
        for (int j0 = 0; j0 < nb; ++j0) {
          lead.clear();
          for (int j = 1; j <= j0; ++j) lead.push_back({0, j});
          for (int i = 1; i <= i0; ++i) lead.push_back({i, 0});
          walk(i0, j0, 0, 0.0);
        }
    }
    return best;
  }
};

}  // namespace oracle
