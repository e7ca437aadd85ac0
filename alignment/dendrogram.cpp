/*
 * Turns a square distance matrix into a tree drawn with text characters. The command reads labels
 * and rows into one array, in which row i of the file becomes column i, and the clustering merges
 * mutual nearest neighbours pass by pass, averaging the array in place. The list of merges, in the
 * order made, is what the drawing step gets: it links them into a leaf order and then draws the
 * leaves one below the other. Output goes through put_line, so the same code serves the log and a
 * unit file.
 */
#include "alignment/dendrogram.h"

#include <cmath>
#include <string_view>

#include "alignment/aln_io.h"
#include "alignment/aln_text.h"
#include "foundation/convert.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/units.h"

namespace {
constexpr int LOG_UNIT = 6;
constexpr float kFar = 1.0e35f;      // larger than any distance of a nearest neighbour
constexpr float kMutual = 1.0e-4f;   // nearest distances this close make a mutual pair
constexpr int kColumns = 61;         // columns of the tree area

// The n first blank-separated numbers of text; false when a word is missing
// or is no number.
bool read_numbers(std::string_view text, float* out, int n) {
  size_t pos = 0;
  for (int k = 0; k < n; ++k) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size()) return false;
    size_t end = pos;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    int ierr = 0;
    str_r(text.substr(pos, end - pos), out[k], ierr);
    if (ierr != 0) return false;
    pos = end;
  }
  return true;
}
}  // namespace

void put_line(int unit, std::string_view line) {
  if (unit == LOG_UNIT) {
    log_line(line);
  } else if (UnitFile* f = unit_file(unit)) {
    f->write_line(line);
  }
}

Merges wpga(int out_unit, std::span<float> dist, int ld, int n) {
  Merges m;
  if (n < 2) return m;  // one pass that merges nothing
  // d(j, i): distance of item j from item i, column i.
  auto d = [&](int j, int i) -> float& { return dist[size_t(i - 1) * size_t(ld) + size_t(j - 1)]; };
  // partner[i] is i for an active cluster, 0 for one absorbed, and j while the rows of a merge
  // made in this pass still wait to be averaged.
  std::vector<int> partner(size_t(n) + 1), nearest(size_t(n) + 1);
  std::vector<float> nd(size_t(n) + 1);
  for (int i = 1; i <= n; ++i) partner[size_t(i)] = i;
  while (m.count() < n - 1) {
    for (int i = 1; i <= n; ++i) {
      if (partner[size_t(i)] == 0) continue;
      float best = kFar;
      int at = 0;
      for (int j = 1; j <= n; ++j)
        if (j != i && partner[size_t(j)] != 0 && d(j, i) < best) {
          best = d(j, i);
          at = j;
        }
      nearest[size_t(i)] = at;
      nd[size_t(i)] = best;
    }
    const int before = m.count();
    for (int i = 1; i < n; ++i) {
      if (partner[size_t(i)] == 0) continue;
      const int j = nearest[size_t(i)];
      // j <= i leaves each pair to its lower item, which keeps i < j in every merge; a zero
      // partner means j was absorbed earlier in this pass.
      if (j <= i || partner[size_t(j)] == 0) continue;  // also a cluster without a neighbour
      const float diff = nd[size_t(i)] - nd[size_t(j)];
      put_line(out_unit, fmt_line("(3f15.5)", nd[size_t(i)], nd[size_t(j)], diff));
      if (std::fabs(diff) > kMutual) continue;
      m.pair.push_back({i, j});
      m.height.push_back(nd[size_t(i)]);
      put_line(out_unit, fmt_line("(6x,2i5,f15.5)", i, j, nd[size_t(i)]));
      partner[size_t(i)] = j;
      partner[size_t(j)] = 0;
      // Each cluster weighs one half whatever its size: distances 2 and 4 give 3. Inactive rows
      // are averaged too, since the row step below still reads row j.
      for (int k = 1; k <= n; ++k) d(k, i) = (d(k, i) + d(k, j)) * 0.5f;
    }
    // Rows follow once all columns of the pass are done, so a distance between two clusters that
    // both merged in this pass becomes the mean of its four old values.
    for (int i = 1; i < n; ++i) {
      const int p = partner[size_t(i)];
      if (p == 0 || p == i) continue;
      for (int k = 1; k <= n; ++k)
        if (partner[size_t(k)] != 0) d(i, k) = (d(i, k) + d(p, k)) * 0.5f;
      partner[size_t(i)] = i;
    }
    if (m.count() == before) {  // nothing can merge any more: stop rather than loop
      wrtmsg(247, "wpga", {.I = {m.count(), n - 1}});
      break;
    }
  }
  return m;
}

void prndnd(int out_unit, const Merges& m, int n, std::span<const std::string> labels) {
  const int nm = m.count();
  // The merges as chains: each cluster's merges in order, the chain of the
  // absorbed cluster linked after the merge that absorbed it.
  std::vector<int> next(size_t(nm) + 1, 0), head(size_t(nm) + 1, 0);
  // Merges (1,2), (3,4), (1,3): the third follows the first as both have item 1, and item 3 sends
  // the chain on to merge 2, which stops being a head. The chain 1, 3, 2 gives the leaves 1, 2, 3,
  // 4.
  for (int t = 1; t <= nm; ++t) {
    const int i = m.pair[size_t(t - 1)][0], j = m.pair[size_t(t - 1)][1];
    int s = t - 1;
    while (s >= 1 && m.pair[size_t(s - 1)][0] != i) --s;
    if (s >= 1) {
      while (next[size_t(s)] != 0) s = next[size_t(s)];
      next[size_t(s)] = t;
    } else {
      head[size_t(t)] = 1;
    }
    for (s = 1; s <= t; ++s)
      if (m.pair[size_t(s - 1)][0] == j) {
        head[size_t(s)] = 0;
        next[size_t(t)] = s;
        break;
      }
  }
  int first = 0;
  for (int t = 1; t <= nm && first == 0; ++t)
    if (head[size_t(t)] != 0) first = t;
  if (first == 0) {
    wrtmsg(247, "prndnd");
    wrtmsg(353, "prndnd");
    return;
  }
  // Leaf order with the join height below each item but the last.
  std::vector<int> order;
  std::vector<float> join;
  int current = m.pair[size_t(first - 1)][0];
  // Each merge adds the item reached so far and the height at which it meets the next; the size
  // test bounds the walk.
  for (int t = first; t != 0 && int(order.size()) < n; t = next[size_t(t)]) {
    order.push_back(current);
    join.push_back(m.height[size_t(t - 1)]);
    current = m.pair[size_t(t - 1)][1];
  }
  order.push_back(current);

  float hmin = m.height[0], hmax = m.height[0];
  for (float h : m.height) {
    hmin = std::fmin(hmin, h);
    hmax = std::fmax(hmax, h);
  }
  if (!(std::fabs(hmax - hmin) >= 1.0e-10f)) {
    wrtmsg(353, "prndnd");
    return;
  }
  // Heights 0 to 25 give a margin of 1, top 26, bottom -1 and a step of -0.45, so 25 falls in
  // column 3 and 0 in column 58: high joins lie on the left.
  const float margin = (hmax - hmin) / 25.0f;
  const float top = hmax + margin, bottom = hmin - margin;
  const float step = -(top - bottom) / 60.0f;
  auto column = [&](float v) {  // truncated toward zero, kept inside the tree area
    const float c = (v - top) / step + 1.0f;
    // The negated test also sends a value that is not a number to column 1, before the conversion
    // to int.
    if (!(c >= 1.0f)) return 1;
    return c >= float(kColumns) ? kColumns : int(c);
  };
  auto label = [&](int item) {
    const std::string& l = labels[size_t(item - 1)];
    return alntext::blank(l) ? fmt_i(item, 10) : alntext::pad(l, 10);
  };
  std::string line(kColumns, ' ');
  const std::string indent(6, ' ');
  // line carries over from leaf to leaf: bars left of c stay, while everything from c on is
  // cleared and a new bar at c leads down to the next leaf.
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    const int c = column(join[k]);
    for (int col = c; col <= kColumns; ++col) line[size_t(col - 1)] = '-';
    line[size_t(c - 1)] = '.';
    put_line(out_unit, indent + line + ' ' + label(order[k]) + ' ' + fmt_f(join[k], 10, 4));
    for (int col = c; col <= kColumns; ++col) line[size_t(col - 1)] = ' ';
    line[size_t(c - 1)] = '|';
    put_line(out_unit, indent + line.substr(0, size_t(c)));
  }
  line.assign(kColumns, '-');
  line[0] = '.';
  put_line(out_unit, indent + line + ' ' + label(order.back()));
  put_line(out_unit, "");
  std::string axis = indent + "+";
  for (int k = 0; k < 12; ++k) axis += "----+";
  put_line(out_unit, axis);
  std::string scale1 = " ", scale2 = indent;
  // Labels are 10 wide but ticks are 5 apart, so columns 1, 11, ... 61 go on one line and 6, 16,
  // ... 56 on the next, shifted by 5.
  for (int c = 1; c <= kColumns; c += 10) scale1 += fmt_f(top + float(c - 1) * step, 10, 4);
  for (int c = 6; c <= kColumns; c += 10) scale2 += fmt_f(top + float(c - 1) * step, 10, 4);
  put_line(out_unit, scale1);
  put_line(out_unit, scale2);
  for (int k = 0; k < 3; ++k) put_line(out_unit, "");
}

void dendrogram(int in_unit, int out_unit, const std::string& file, int maxseq) {
  UnitFile* f = open_reader(in_unit, file, 1);
  if (f == nullptr) return;
  std::string line;
  int n = 0;
  if (read_line(f, line)) {
    int ierr = 0;
    str_i(line, n, ierr);
  }
  // Checked before n * n floats are allocated.
  if (n > maxseq) {
    wrtmsg(223, "dendrogram", {.I = {n, maxseq}, .S = {"MAXSEQ"}});
    close_reader(in_unit);
    return;
  }
  n = std::max(n, 0);
  std::vector<std::string> labels(static_cast<size_t>(n));
  std::vector<float> d(size_t(n) * size_t(n), 0.0f);
  for (int i = 1; i <= n; ++i) {
    if (!read_line(f, line)) {
      wrtmsg(261, "dendrogram", {.S = {file}});
      close_reader(in_unit);
      return;
    }
    labels[size_t(i - 1)] = alntext::pad(line, 10);
    const std::string_view rest = line.size() > 10 ? std::string_view(line).substr(10) : "";
    if (!read_numbers(rest, &d[size_t(i - 1) * size_t(n)], n)) {
      wrtmsg(259, "dendrogram", {.S = {line}});
      close_reader(in_unit);
      return;
    }
  }
  close_reader(in_unit);
  for (int k = 0; k < 2; ++k) put_line(out_unit, "");
  put_line(out_unit, "Weighted pair-group average clustering based on a distance matrix:");
  for (int k = 0; k < 2; ++k) put_line(out_unit, "");
  const Merges m = wpga(out_unit, d, n, n);
  prndnd(out_unit, m, n, labels);
}
