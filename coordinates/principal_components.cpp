#include "coordinates/principal_components.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "foundation/convert.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/matrices.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/model_files.h"
#include "state/file_names.h"
#include "state/run.h"

namespace {

// Row i of an n x n matrix stored column by column.
std::vector<float> row(const std::vector<float>& a, int n, int i) {
  std::vector<float> r(static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j) r[j - 1] = a[mat_at(i, j, n)];
  return r;
}

// An n x n matrix (element (i, j) from at(i, j)) in the log: the numbers
// 1..n as the head line, then each row with its number.
template <class At>
void log_matrix(int n, At at) {
  std::vector<int> cols(static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j) cols[j - 1] = j;
  log_lines(fmt_lines("(4x,999i8)", cols));
  std::vector<float> r(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) r[j - 1] = at(i, j);
    log_lines(fmt_lines("(i4,999f8.3)", i, r));
  }
}

// Splits a text into lines (a final line without its end counts).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l);
    start = end + 1;
  }
  return lines;
}

// Appends up to n values read free-form from the text (separated by blanks
// or commas; reading stops at the first word that is not a number) and
// returns how many were read.
int read_values(std::string_view text, int n, std::vector<float>& out) {
  int count = 0;
  std::size_t p = 0;
  while (count < n) {
    p = text.find_first_not_of(" \t,", p);
    if (p == std::string_view::npos) break;
    const std::size_t e = std::min(text.find_first_of(" \t,", p), text.size());
    float v = 0.0f;
    int ierr = 0;
    str_r(text.substr(p, e - p), v, ierr);
    if (ierr != 0) break;
    out.push_back(v);
    ++count;
    p = e;
  }
  return count;
}

}  // namespace

bool rddist(std::string_view text, std::string_view name, DistanceMatrix& m) {
  const std::vector<std::string_view> lines = split_lines(text);
  int n = 0, ierr = 1;
  if (!lines.empty()) str_i(lines[0], n, ierr);
  if (ierr != 0 || n < 1) {
    wrtmsg(932, "rddist", {.I = {n}, .S = {name}});
    return false;
  }
  // Each row has a line of its own, so the file bounds the count.
  if (n > static_cast<int>(lines.size()) - 1) {
    wrtmsg(933, "rddist", {.I = {n, static_cast<int>(lines.size()) - 1}, .S = {name}});
    return false;
  }
  m.n = n;
  m.labels.assign(static_cast<std::size_t>(n), std::string(10, ' '));
  m.d.clear();
  // The matrix grows row by row as rows are read, so that a count far beyond
  // what the rows hold never asks for its whole n x n block.
  for (int i = 1; i <= n; ++i) {
    const std::string_view line = lines[i];
    m.labels[i - 1].replace(0, std::min<std::size_t>(10, line.size()), line.substr(0, 10));
    const int count = read_values(line.size() > 10 ? line.substr(10) : std::string_view{}, n, m.d);
    if (count < n) {
      wrtmsg(934, "rddist", {.I = {i, count, n}, .S = {name}});
      return false;
    }
  }
  return true;
}

std::vector<float> get_metric(const DistanceMatrix& m) {
  const int n = m.n;
  double s = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j < i; ++j) s += static_cast<double>(m(i, j)) * m(i, j);
  std::vector<double> d(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    double row_sum = 0.0;
    for (int j = 1; j <= n; ++j) row_sum += static_cast<double>(m(i, j)) * m(i, j);
    d[i - 1] = row_sum / n - s / (static_cast<double>(n) * n);
  }
  std::vector<float> g(static_cast<std::size_t>(n) * n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      g[mat_at(i, j, n)] =
          static_cast<float>(0.5 * (d[i - 1] + d[j - 1] - static_cast<double>(m(i, j)) * m(i, j)));
  return g;
}

bool principal_components(int in_unit, int out_unit, const std::string& in_name,
                          const std::string& out_name, int m) {
  DistanceMatrix dm;
  {
    FileText text;
    if (!open_and_read(in_unit, in_name, 1, text)) return false;
    if (!rddist(text.view(), in_name, dm)) return false;
  }
  const int n = dm.n;
  std::vector<float> g = get_metric(dm);
  std::vector<float> lambda(static_cast<std::size_t>(n)), v(static_cast<std::size_t>(n) * n);
  meigns(g, lambda, v, n, n);
  // X(k, i) = sqrt(lambda_k) V(i, k) for the positive leading eigenvalues.
  std::vector<float> x(static_cast<std::size_t>(m) * n, 0.0f);
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= std::min(m, n); ++k)
      if (lambda[k - 1] > 1.0e-8f)
        x[(k - 1) + static_cast<std::size_t>(i - 1) * m] = std::sqrt(lambda[k - 1]) * v[mat_at(i, k, n)];

  log_lines(fmt_lines("(/a//2a/2a/a,i6//)", "princ___> Principal components clustering",
                      "          Input distance file    : ", trim_both(in_name),
                      "          Output coordinates file: ", trim_both(out_name),
                      "          Reduced number of dimensions         : ", m));
  double sum = 0.0;
  for (float l : lambda) sum += l;
  if (sum == 0.0) wrtmsg(935, "principal_components");
  log_lines(fmt_lines("(a4,3(a18))", "#", "Eigenvalue", "Fract.of variance", "Cumul.fract.var."));
  double cumul = 0.0;
  for (int k = 1; k <= n; ++k) {
    cumul += lambda[k - 1];
    // With no variance at all there is nothing to share out: the fractions are 0.
    const double frac = sum == 0.0 ? 0.0 : lambda[k - 1] / sum;
    const double cfrac = sum == 0.0 ? 0.0 : cumul / sum;
    log_lines(fmt_lines("(i4, f18.6, 2f18.6)", k, lambda[k - 1], frac, cfrac));
  }

  log_lines(fmt_lines("(//a)", "Cartesian coords in the lower dimensional space:"));
  // The lines are made once the file is open, each written to the log too.
  const bool written = write_whole_file(
      out_unit, out_name,
      [&] {
        std::string text = "#COLUMNS N S N N\n#  # LABEL         COORDINATES\n";
        for (int i = 1; i <= n; ++i) {
          const std::span<const float> xi(x.data() + static_cast<std::size_t>(i - 1) * m,
                                          static_cast<std::size_t>(m));
          const std::string line =
              fmt_line("(i4, 1x, a1,a10, a1,1x, 999f10.4)", i, "'", dm.labels[i - 1], "'", xi);
          log_line(line);
          text += line + "\n";
        }
        return text;
      },
      "principal_components");

  log_lines(fmt_lines("(//a)", "Eigenvalue, normalized eigenvectors (columns): "));
  for (int i = 1; i <= n; ++i) log_lines(fmt_lines("(i4,f15.4,999f8.4)", i, lambda[i - 1], row(v, n, i)));

  log_lines(fmt_lines("(//a)", "Original distance matrix: "));
  log_matrix(n, [&](int i, int j) { return dm(i, j); });
  std::vector<float> r(static_cast<std::size_t>(n) * n), diff(r.size());
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s2 = 0.0;
      for (int k = 0; k < m; ++k) {
        const double dx = x[k + static_cast<std::size_t>(i - 1) * m] - x[k + static_cast<std::size_t>(j - 1) * m];
        s2 += dx * dx;
      }
      r[mat_at(i, j, n)] = static_cast<float>(std::sqrt(s2));
      diff[mat_at(i, j, n)] = r[mat_at(i, j, n)] - dm(i, j);
    }
  log_lines(fmt_lines("(/a)", "Distance matrix recreated from the lower dim.space:"));
  log_matrix(n, [&](int i, int j) { return r[mat_at(i, j, n)]; });
  log_lines(fmt_lines("(/a)", "Difference between the two matrices:"));
  log_matrix(n, [&](int i, int j) { return diff[mat_at(i, j, n)]; });
  return written;
}
