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

#include "aligners/dp_shared.h"

namespace oracle {

using Column = std::pair<int, int>;  // (position of A or 0, position of B or 0)

struct Best {
  double score = 0.0;
  double second = 0.0;  // the best score of any other alignment
  bool found = false;
  bool have_second = false;
  std::vector<Column> columns;

  // Offers an alignment of the given goodness (higher is better); make()
  // builds its columns only when it becomes the best.
  template <class Make>
  void offer(double value, double g, double (*good)(double, double), double sign, Make&& make) {
    if (!found || g > good(score, sign)) {
      if (found) {
        second = score;
        have_second = true;
      }
      score = value;
      columns = make();
      found = true;
    } else if (!have_second || g > good(second, sign)) {
      second = value;
      have_second = true;
    }
  }
};

inline double goodness_of(double x, double sign) { return -sign * x; }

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
    std::vector<Column> cols;
    std::vector<Column> lead;
    auto consider = [&](double value, int ie, int je) {
      best.offer(value, goodness(value), goodness_of, sign, [&] {
        std::vector<Column> all = lead;
        all.insert(all.end(), cols.begin(), cols.end());
        for (int j = je + 1; j <= nb; ++j) all.push_back({0, j});
        for (int i = ie + 1; i <= na; ++i) all.push_back({i, 0});
        return all;
      });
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

// The kernel with a gap function: paths of pairings, each step costing the
// gap function of the positions it skips (its own transcription of the rules
// here, in double precision), a step spanning at most maxgap positions of
// each sequence, the virtual row nA + 1 and column nB + 1 as the end.
struct GapFn {
  int na = 0, nb = 0;
  std::function<double(int, int)> score;
  std::function<double(int, int)> gp;  // Gp(k, i)
  double a = 0, b = 0, c = 0, sign = -1;
  int overhang = 0, diagonal = 0, maxgap = 0;
  bool local = false;

  double goodness(double x) const { return -sign * x; }

  double gappen(int i, int j, int k, int h) const {
    int ta = i - k - 1, tb = j - h - 1;
    if (i == na + 1) tb = nb - h;
    if (j == nb + 1) ta = na - k;
    if (k == 0 || i == na + 1) tb = std::max(tb - overhang, 0);
    if (h == 0 || j == nb + 1) ta = std::max(ta - overhang, 0);
    if (ta <= 0 && tb <= 0) return 0.0;
    return a * gp(k, i) + b * (ta + tb) - c * std::min(ta, tb);
  }

  Best solve() const {
    const Band band = make_band(na, nb, diagonal);
    auto computed = [&](int i, int j) {
      return j >= std::max(1, band.lo(i)) && j <= std::min(nb, band.hi(i)) + 1;
    };
    Best best;
    std::vector<Column> cols;
    // Ends after the pairing (k, h): the rest of B, then the rest of A.
    auto consider = [&](double value, int k, int h) {
      std::vector<Column> all = cols;
      for (int j = h + 1; j <= nb; ++j) all.push_back({0, j});
      for (int i = k + 1; i <= na; ++i) all.push_back({i, 0});
      // The same alignment reached twice (a virtual end tying with its
      // predecessor) is one alignment.
      if (best.found && all == best.columns) {
        if (goodness(value) > goodness(best.score)) best.score = value;
        return;
      }
      best.offer(value, goodness(value), goodness_of, sign, [&] { return all; });
    };
    std::function<void(int, int, double)> walk = [&](int k, int h, double value) {
      for (int i = k + 1; i <= std::min(na + 1, k + maxgap); ++i)
        for (int j = h + 1; j <= std::min(nb + 1, h + maxgap); ++j) {
          if (!computed(i, j)) continue;
          const bool virt = i == na + 1 || j == nb + 1;
          const double v = value + gappen(i, j, k, h) + (virt ? 0.0 : score(i, j));
          if (virt) {
            consider(v, k, h);
            continue;
          }
          const size_t mark = cols.size();
          for (int jj = h + 1; jj < j; ++jj) cols.push_back({0, jj});
          for (int ii = k + 1; ii < i; ++ii) cols.push_back({ii, 0});
          cols.push_back({i, j});
          if (local) consider(v, i, j);
          walk(i, j, v);
          cols.resize(mark);
        }
    };
    auto start = [&](int k, int h, double value) {
      cols.clear();
      for (int j = 1; j <= h; ++j) cols.push_back({0, j});
      for (int i = 1; i <= k; ++i) cols.push_back({i, 0});
      walk(k, h, value);
    };
    if (local) {
      for (int k = 0; k <= na; ++k)
        for (int h = 0; h <= nb; ++h) start(k, h, 0.0);
    } else {
      start(0, 0, 0.0);
      for (int i = 1; i <= na; ++i) start(i, 0, gappen(i + 1, 1, 0, 0));
      for (int j = 1; j <= nb; ++j) start(0, j, gappen(1, j + 1, 0, 0));
    }
    return best;
  }
};

}  // namespace oracle
