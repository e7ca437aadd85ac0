#include "residues/rr_matrix.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/library_file.h"
#include "residues/residue_types.h"

void rdrrwght(const residues_common& res, int unit, std::string_view path, ResidueMatrix& matrix,
              float& sense) {
  constexpr std::string_view routine = "rdrrwgh";
  matrix.v.clear();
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

  do {
    if (!cur.next(line)) library_input_error(routine, text);
  } while (!line.empty() && line[0] == '#');
  const std::string codes(trim(line));
  const int n = static_cast<int>(codes.size());
  if (n > ResidueMatrix::N) wrtmsg(223, routine, {.I = {n, ResidueMatrix::N}, .S = {"MRESTYP"}});
  wrtmsg(268, routine, {.I = {n}});

  std::vector<int> types(n);
  for (int i = 0; i < n; ++i) {
    types[i] = ichr2int(res, codes[i]);
    if (types[i] > ResidueMatrix::N)
      wrtmsg(223, routine, {.I = {types[i], ResidueMatrix::N}, .S = {"MRESTYP"}});
    if (types[i] < 1) wrtmsg(269, routine, {.S = {std::string_view(&codes[i], 1)}});
  }
  auto valid = [](int t) { return t >= 1 && t <= ResidueMatrix::N; };

  float largest = -1e32f, smallest = 1e32f;
  std::vector<float> row;
  for (int i = 0; i < n; ++i) {
    if (!read_record(cur, n, row)) {
      wrtmsg(270, routine, {.S = {text.path}});
      return;
    }
    for (int j = 0; j < n; ++j) {
      largest = std::max(largest, row[j]);
      smallest = std::min(smallest, row[j]);
      if (valid(types[i]) && valid(types[j])) matrix(types[i], types[j]) = row[j];
    }
  }

  if (codes.find(res.gapcod) != std::string::npos) return;
  const int gap = res.igap;
  if (!valid(gap)) {
    // Without a gap type there is no row to give the gap values to.
    wrtmsg(255, routine, {.S = {"GAP"}});
    return;
  }
  const float worst = sense > 0.0f ? largest : smallest;
  const float best = sense > 0.0f ? smallest : largest;
  for (int t = 1; t <= ResidueMatrix::N; ++t) {
    matrix(gap, t) = worst;
    matrix(t, gap) = worst;
  }
  matrix(gap, gap) = best;
}
