/*
 * Loads a residue-residue matrix in two stages: parsing turns the file into a type per code, a
 * flat list of rows and optional gap values, and filling spreads these over the matrix by residue
 * type. rdrrwght runs both on an emptied matrix. The sense settled from the header decides which
 * extreme of the values goes to the gap.
 */
#include "residues/rr_matrix.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/library_file.h"
#include "residues/residue_types.h"

RrMatrixText read_rr_matrix(const residues_common& res, int unit, std::string_view path,
                            float& sense) {
  constexpr std::string_view routine = "rdrrwgh";
  RrMatrixText m;
  LibraryText text = read_library_file(unit, path);
  LineCursor cur(text);
  std::string line;

  if (!cur.next(line)) library_input_error(routine, text);
  std::string header(trim(line));
  for (char& c : header) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (header == "#SIMILARITY")
    sense = -1.0f;
  else if (header == "#DISTANCE")
    sense = 1.0f;
  else
    wrtmsg(267, routine, {.S = {line}});

  // The first line not starting with '#' is the code row, one character per type; its trimmed
  // length sets how many rows and columns are expected.
  do {
    if (!cur.next(line)) library_input_error(routine, text);
  } while (!line.empty() && line[0] == '#');
  const std::string codes(trim(line));
  const int n = static_cast<int>(codes.size());
  if (n > ResidueMatrix::N) wrtmsg(223, routine, {.I = {n, ResidueMatrix::N}, .S = {"MRESTYP"}});
  wrtmsg(268, routine, {.I = {n}});

  m.types.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int t = ichr2int(res, codes[i]);
    m.types[static_cast<std::size_t>(i)] = t;
    if (t > ResidueMatrix::N) wrtmsg(223, routine, {.I = {t, ResidueMatrix::N}, .S = {"MRESTYP"}});
    if (t < 1) wrtmsg(269, routine, {.S = {std::string_view(&codes[i], 1)}});
  }

  float largest = -1e32f, smallest = 1e32f;
  std::vector<float> row;
  m.rows.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Rows are appended whole, so a short file leaves complete rows and gap at 0, and the fill
    // then adds no gap values.
    if (!read_record(cur, n, row)) {
      wrtmsg(270, routine, {.S = {text.path}});
      return m;
    }
    // Values under unknown codes count towards the extremes too, although the fill skips them.
    for (int j = 0; j < n; ++j) {
      largest = std::max(largest, row[j]);
      smallest = std::min(smallest, row[j]);
      m.rows.push_back(row[j]);
    }
  }

  // A file that lists the gap code brings its own gap values, so gap stays 0.
  if (codes.find(res.gapcod) != std::string::npos) return m;
  const int gap = res.igap;
  if (gap < 1 || gap > ResidueMatrix::N) {
    // Without a gap type there is no row to give the gap values to.
    wrtmsg(255, routine, {.S = {"GAP"}});
    return m;
  }
  m.gap = gap;
  // Values from 0 to 9 give worst 9 and best 0 for a distance, worst 0 and best 9 for a
  // similarity.
  m.worst = sense > 0.0f ? largest : smallest;
  m.best = sense > 0.0f ? smallest : largest;
  return m;
}

void fill_rr_matrix(const RrMatrixText& text, ResidueMatrix& matrix) {
  auto valid = [](int t) { return t >= 1 && t <= ResidueMatrix::N; };
  const std::size_t n = text.types.size();
  // With n = 3, k = 5 is row 5 / 3 = 1 and column 5 % 3 = 2. An empty code row gives no rows, so n
  // = 0 does not reach the division.
  for (std::size_t k = 0; k < text.rows.size(); ++k) {
    const int a = text.types[k / n], b = text.types[k % n];
    if (valid(a) && valid(b)) matrix(a, b) = text.rows[k];
  }
  if (text.gap == 0) return;
  for (int t = 1; t <= ResidueMatrix::N; ++t) {
    matrix(text.gap, t) = text.worst;
    matrix(t, text.gap) = text.worst;
  }
  // Must follow the loop, which also writes the worst value to this diagonal cell.
  matrix(text.gap, text.gap) = text.best;
}

void rdrrwght(const residues_common& res, int unit, std::string_view path, ResidueMatrix& matrix,
              float& sense) {
  matrix.pending.drop();
  matrix.v.clear();
  fill_rr_matrix(read_rr_matrix(res, unit, path, sense), matrix);
}
