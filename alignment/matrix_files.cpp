/*
 * Turns a square matrix and the labels of its entries into lines of fixed-width text. Most writers
 * differ only in a small lambda that formats one value: matrix_file or table walks the rows, and
 * row_lines appends the values through that lambda and breaks long rows. writ4mat builds its rows
 * itself, because the format there depends on the side of the diagonal, and writimat adds sums
 * over the rows as a summary. The lines carry no newline and go back to the caller; only writ5mat
 * opens a unit and writes them out.
 */
#include "alignment/matrix_files.h"

#include <algorithm>
#include <cmath>

#include "alignment/aln_io.h"
#include "alignment/aln_text.h"
#include "foundation/format.h"

namespace {

constexpr int kPerLine = 999;  // values or labels on one line

// The label in a field of w columns (see the header).
std::string label_field(const std::string& label, std::size_t len, std::size_t w) {
  // The blanks that pad a label to len count as part of it. With len 5 and w 8, "AB" gives three
  // blanks, "AB" and three more blanks, so its letters do not reach the right edge of the field.
  const std::string fixed = alntext::pad(alntext::ltrim(label), len);
  if (len >= w) return fixed.substr(0, w);
  return std::string(w - len, ' ') + fixed;
}

// Appends the values of row i through put, 999 to a line; the first line
// starts with lead, the others are new lines of values only.
template <class Put>
void row_lines(std::vector<std::string>& out, std::string lead, int n, Put put) {
  std::string line = std::move(lead);
  for (int j = 1; j <= n; ++j) {
    // The break comes before a value, not after one, so 999 values fill one line without an empty
    // line behind them, and value 1000 opens the second.
    if (j > 1 && (j - 1) % kPerLine == 0) {
      out.push_back(std::move(line));
      // A moved-from string has unspecified contents, so it is cleared before it is used again.
      line.clear();
    }
    put(line, j);
  }
  // Runs for n of 0 too, so a row always yields at least one line, holding just the lead.
  out.push_back(std::move(line));
}

// A header of labels in fields of w columns after `blanks` blanks.
void header_lines(std::vector<std::string>& out, std::span<const std::string> labels, int n,
                  std::size_t len, std::size_t w, int blanks) {
  row_lines(out, std::string(std::size_t(blanks), ' '), n,
            [&](std::string& line, int j) { line += label_field(labels[std::size_t(j - 1)], len, w); });
}

template <class T>
const T& at(const T* m, int ld, int i, int j) {
  // Each factor is widened before the multiplication, so a large matrix does not overflow int.
  // With ld 100, element (3, 2) is at 1 * 100 + 2 = 102.
  return m[std::size_t(j - 1) * std::size_t(ld) + std::size_t(i - 1)];
}

// Matrix-file rows: the count, then label (10 columns) and values.
template <class T, class Put>
std::vector<std::string> matrix_file(std::span<const std::string> labels, int n, int ld,
                                     const T* m, std::size_t len, Put put) {
  std::vector<std::string> out{fmt_i(n, 4)};
  for (int i = 1; i <= n; ++i)
    row_lines(out, label_field(labels[std::size_t(i - 1)], len, 10), n,
              [&](std::string& line, int j) { put(line, at(m, ld, i, j)); });
  return out;
}

// Tables of writmat and writi2mat.
template <class T, class Put>
std::vector<std::string> table(std::span<const std::string> labels, int n, int ld, const T* m,
                               std::size_t len, Put put) {
  std::vector<std::string> out;
  // The 9 blanks span the 8 label columns and the one blank that start each row below, which puts
  // every label over its values.
  header_lines(out, labels, n, len, 8, 9);
  for (int i = 1; i <= n; ++i)
    row_lines(out, label_field(labels[std::size_t(i - 1)], len, 8) + ' ', n,
              [&](std::string& line, int j) { put(line, at(m, ld, i, j)); });
  return out;
}

// Nearest integer, halves away from zero.
long long nearest(float v) { return std::llround(double(v)); }

}  // namespace

std::vector<std::string> writ3mat(std::span<const std::string> labels, int n, int ld,
                                  const float* m, std::size_t len) {
  return matrix_file(labels, n, ld, m, len, [](std::string& l, float v) { put_f(l, v, 8, 2); });
}

std::vector<std::string> writi3mat(std::span<const std::string> labels, int n, int ld,
                                   const int* m, std::size_t len) {
  return matrix_file(labels, n, ld, m, len, [](std::string& l, int v) { put_i(l, v, 4); });
}

bool writ5mat(int unit, const std::string& file, std::span<const std::string> labels, int n,
              int ld, float* m, std::size_t len) {
  // Reads only above the diagonal and writes only below it, so the order of the loops does not
  // matter. It runs before the file is opened: the caller's matrix stays changed even when false
  // is returned.
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j)
      m[std::size_t(i - 1) * std::size_t(ld) + std::size_t(j - 1)] = at<float>(m, ld, i, j);
  constexpr int LOG_UNIT = 6;
  if (!open_writer(unit, LOG_UNIT, file)) return false;
  std::string text;
  for (const std::string& line :
       matrix_file(labels, n, ld, m, len, [](std::string& l, float v) { put_f(l, v, 10, 4); }))
    (text += line) += '\n';
  emit(unit, LOG_UNIT, text);
  return close_writer(unit, LOG_UNIT, "writ5mat");
}

std::vector<std::string> writmat(std::span<const std::string> labels, int n, int ld,
                                 const float* m, std::size_t len) {
  return table(labels, n, ld, m, len, [](std::string& l, float v) { put_f(l, v, 8, 3); });
}

std::vector<std::string> writi2mat(std::span<const std::string> labels, int n, int ld,
                                   const int* m, std::size_t len) {
  return table(labels, n, ld, m, len, [](std::string& l, int v) { put_i(l, v, 8); });
}

std::vector<std::string> writ4mat(std::span<const std::string> labels, int n, int ld,
                                  const float* m, std::size_t len) {
  std::vector<std::string> out;
  // One blank fewer than in table, since no blank separates label and values here.
  header_lines(out, labels, n, len, 8, 8);
  for (int i = 1; i <= n; ++i) {
    std::string line = label_field(labels[std::size_t(i - 1)], len, 8);
    for (int j = 1; j <= n; ++j) {
      const float v = at(m, ld, i, j);
      // Left of the diagonal 2.5 prints as 3 and -2.5 as -3.
      if (j < i)
        put_i(line, nearest(v), 8);
      else
        put_f(line, v, 8, 3);
    }
    out.emplace_back(alntext::trim(line));
  }
  return out;
}

std::vector<std::string> writimat(std::span<const std::string> labels, int n, int ld,
                                  const int* m, int undefined, std::span<int> nid,
                                  std::size_t len) {
  std::vector<std::string> out;
  header_lines(out, labels, n, len, 7, 8);
  for (int i = 1; i <= n; ++i)
    row_lines(out, label_field(labels[std::size_t(i - 1)], len, 7) + ' ', n,
              [&](std::string& line, int j) { put_i(line, at(m, ld, i, j), 7); });

  // Indexed from 1 like the entries, with element 0 unused; the clamp keeps the size valid for a
  // negative n.
  std::vector<int> id(std::size_t(std::max(n, 0)) + 1, 0), non(id.size(), 0);
  for (int i = 1; i <= n; ++i) {
    id[std::size_t(i)] = at(m, ld, i, i);
    for (int j = 1; j <= n; ++j)
      if (j != i) non[std::size_t(i)] += at(m, ld, i, j);
    // A nid shorter than n is filled as far as it reaches.
    if (std::size_t(i) <= nid.size()) nid[std::size_t(i - 1)] = non[std::size_t(i)];
  }
  // Clamped at both ends: a negative undefined counts as 0, and one above n leaves no defined
  // entry.
  const int defined = std::max(n - std::max(undefined, 0), 0);
  // One hundredth of the total, so that dividing a count by it gives a percentage: a total of 250
  // gives 2.5, and a count of 50 then shows 20.0. The floor of 1 prevents a division by zero when
  // all counts are 0.
  auto base = [&](int upto) {
    long long total = 0;
    for (int i = 1; i <= upto; ++i) total += id[std::size_t(i)] + non[std::size_t(i)];
    return std::max(1.0f, float(total)) * 0.01f;
  };
  auto summary_row = [&](const std::string& label, long long a, long long b, float t) {
    std::string line = label + ' ';
    put_i(line, a, 6);
    put_i(line, b, 6);
    put_i(line, a + b, 6);
    put_f(line, float(a) / t, 7, 1);
    put_f(line, float(b) / t, 7, 1);
    put_f(line, float(a + b) / t, 7, 1);
    return line;
  };
  out.emplace_back();
  out.emplace_back();
  out.emplace_back("   Summary (% does not count undefined):");
  out.emplace_back();
  out.push_back(fmt_line("(a7,1x,3a6,3a7)", "CODE", "# ID", "# NID", "# TOT", "% ID", "% NID",
                         "% TOT"));
  const float t = base(defined);
  long long sum_id = 0, sum_non = 0;
  for (int i = 1; i <= defined; ++i) {
    out.push_back(summary_row(label_field(labels[std::size_t(i - 1)], len, 7), id[std::size_t(i)],
                              non[std::size_t(i)], t));
    sum_id += id[std::size_t(i)];
    sum_non += non[std::size_t(i)];
  }
  // 3 blanks and 44 dashes make 47 columns, the width of a summary row: 7 + 1 + 3 * 6 + 3 * 7.
  const std::string rule = "   " + std::string(44, '-');
  out.push_back(rule);
  out.push_back(summary_row(fmt_a("SUMS", 7), sum_id, sum_non, t));
  out.push_back(rule);
  // With n 5 and undefined 2, entries 1 to 3 have rows above, entry 5 gets this one and entry 4
  // gets none.
  if (undefined >= 1 && n >= 1)  // the last entry against the total of every entry
    out.push_back(summary_row(label_field(labels[std::size_t(n - 1)], len, 7), id[std::size_t(n)],
                              non[std::size_t(n)], base(n)));
  return out;
}
