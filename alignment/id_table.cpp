// ID_TABLE: the sequence identity of every pair of entries of the current
// alignment, printed as a table and written as a matrix file of distances.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "alignment/aln_io.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/aln_tools.h"
#include "alignment/identity.h"
#include "alignment/matrix_files.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "state/run.h"

namespace {
constexpr int LOG_UNIT = 6, MATRIX_UNIT = 14;
constexpr std::size_t kLabelLength = 32;

// "code@r.r": the first 6 characters of the code, "@" and the resolution's
// absolute value, at most 9.9, with one decimal.
std::string id_label(const std::string& code, float resol) {
  return alntext::pad(code, 6) + "@" + fmt_f(std::min(std::fabs(resol), 9.9f), 3, 1);
}
}  // namespace

void id_table(const AlnView& a, int n, const residues_common& lib, const std::string& file) {
  n = std::clamp(n, 0, a.maxseq);
  std::vector<std::string> labels;
  for (int s = 1; s <= n; ++s) labels.push_back(alntext::pad(id_label(a.code(s), a.resol(s)), kLabelLength));
  const std::size_t ld = std::size_t(std::max(n, 1));
  std::vector<int> m(ld * ld, 0);
  getidtable(std::span<const char>(a.caln_, std::size_t(a.maxres) * std::size_t(a.maxseq)), *a.naln,
             a.maxres, n, m, int(ld), residue_test(lib));

  log_line("");
  log_line("Sequence identity comparison (ID_TABLE):");
  log_line("");
  log_line("   Diagonal       ... number of residues;");
  log_line("   Upper triangle ... number of identical residues;");
  log_line("   Lower triangle ... % sequence identity, id/min(length).");
  log_line("");
  for (const std::string& line : writi2mat(labels, n, int(ld), m.data(), kLabelLength)) log_line(line);

  // Distances 100 - %identity, both triangles from the lower one.
  auto at = [&](int i, int j) -> int& { return m[std::size_t(j - 1) * ld + std::size_t(i - 1)]; };
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k < i; ++k) at(i, k) = at(k, i) = 100 - at(i, k);
    at(i, i) = 0;
  }
  if (!open_writer(MATRIX_UNIT, LOG_UNIT, file)) return;
  std::string text;
  for (const std::string& line : writi3mat(labels, n, int(ld), m.data(), kLabelLength))
    (text += line) += '\n';
  emit(MATRIX_UNIT, LOG_UNIT, text);
  close_writer(MATRIX_UNIT, LOG_UNIT, "id_table");
}
