#include "alignment/matrix_files.h"

#include "alignment/aln_text.h"
#include "foundation/format.h"

namespace {

// The rows of a labelled matrix: the label in `width` columns, left-adjusted,
// then `gap` blanks and the values in Fw.d fields, 999 to a line.
std::vector<std::string> rows(std::span<const std::string> labels, int n, int ld, const float* m,
                              int width, int gap, int w, int d) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string line = alntext::pad(labels[size_t(i)], size_t(width)) + std::string(size_t(gap), ' ');
    for (int j = 0; j < n; ++j) {
      if (j > 0 && j % 999 == 0) {
        out.push_back(line);
        line.clear();
      }
      put_f(line, m[size_t(i) + size_t(j) * size_t(ld)], w, d);
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace

std::vector<std::string> writmat(std::span<const std::string> labels, int n, int ld, const float* m) {
  std::string head(9, ' ');
  for (int j = 0; j < n; ++j) head += alntext::pad(labels[size_t(j)], 8);
  std::vector<std::string> out{head};
  for (std::string& line : rows(labels, n, ld, m, 8, 1, 8, 3)) out.push_back(std::move(line));
  return out;
}

std::vector<std::string> writ3mat(std::span<const std::string> labels, int n, int ld, const float* m) {
  std::vector<std::string> out{fmt_i(n, 4)};
  for (std::string& line : rows(labels, n, ld, m, 10, 0, 8, 2)) out.push_back(std::move(line));
  return out;
}
