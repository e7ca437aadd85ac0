/*
 * Fills two tables from library text. The first reader takes one polynomial model per line, as a
 * predictor count, a coefficient count and the coefficients. The second walks the pairs of
 * different residue types in a fixed order, three lines a pair, and stores matching atom names
 * under both orders of the pair. Both number their entries from 1 and cap what they store at the
 * table sizes, after a message.
 */
#include "residues/sigma_equiv.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/convert.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/library_file.h"

void rdamod(sigma_common& sigma, int unit, std::string_view path) {
  constexpr std::string_view routine = "rdamod";
  constexpr int kMaxNumbers = 100;
  LibraryText text = read_library_file(unit, path, 1024);
  sigma.nsgmod = 0;
  int models = 0;
  for (const std::string_view line : text.lines) {
    if (!line.empty() && line[0] == '#') continue;
    ++models;
    const bool store = models <= sigma_common::MAXAMOD;
    if (!store) wrtmsg(223, routine, {.I = {models, sigma_common::MAXAMOD}, .S = {"MAXAMOD"}});
    std::vector<float> numbers;
    for (const std::string& w : split_words(line)) {
      float v = 0.0f;
      // The first word that is no number ends the list, so text may follow the coefficients.
      if (static_cast<int>(numbers.size()) == kMaxNumbers || !read_real(w, v)) break;
      numbers.push_back(v);
    }
    const int nvars = numbers.empty() ? 0 : nearest_int(numbers[0]);
    const int ncoef = numbers.size() < 2 ? 0 : static_cast<int>(std::lround(numbers[1]));
    // The line is stored despite a wrong count: "2 3 0.5 1.5" announces three coefficients and
    // holds two, so they become 0.5, 1.5 and 0.
    if (static_cast<int>(numbers.size()) - 2 != ncoef) wrtmsg(259, routine, {.S = {line}});
    if (nvars > sigma_common::MAXNX) wrtmsg(223, routine, {.I = {nvars, sigma_common::MAXNX}, .S = {"MAXNX"}});
    if (ncoef > sigma_common::MAXNA) wrtmsg(223, routine, {.I = {ncoef, sigma_common::MAXNA}, .S = {"MAXNA"}});
    // Surplus models get this far so that their counts are still checked and reported.
    if (!store) continue;
    sigma.nsgmod = models;
    sigma.nxmod[models] = std::min(nvars, sigma_common::MAXNX);
    sigma.namod[models] = std::clamp(ncoef, 0, sigma_common::MAXNA);
    for (int i = 1; i <= sigma.namod[models]; ++i)
      sigma.amod[models][i] = i + 1 < static_cast<int>(numbers.size()) ? numbers[i + 1] : 0.0f;
  }
}

void rdatmeqv(equiv_common& equiv, int unit, std::string_view path) {
  fill_atom_equivalences(equiv, read_library_file(unit, path));
}

void fill_atom_equivalences(equiv_common& equiv, const LibraryText& text) {
  constexpr std::string_view routine = "rdatmeqv";
  constexpr int N = equiv_common::NTYPES;
  LineCursor cur(text);
  // The file carries no type names here, so position alone identifies a pair: (1,2), (1,3) and so
  // on up to (N-1,N). One line too many or too few shifts every later pair.
  for (int i = 1; i < N; ++i) {
    for (int j = i + 1; j <= N; ++j) {
      const auto count_line = cur.next_view();
      const auto first = cur.next_view();
      const auto second = cur.next_view();
      if (!count_line || !first || !second) library_input_error(routine, text);
      // Columns 11-14: the number of atom pairs; names in five-column fields
      // from column 3.
      int n = 0;
      // A blank count means no pairs, but the two name lines must still be present.
      const std::string_view count_field = trim_both(field_view(*count_line, 11, 14));
      if (!count_field.empty() && !read_int(count_field, n)) library_input_error(routine, text);
      if (n > equiv_common::MAXPAIRS)
        wrtmsg(223, routine, {.I = {n, equiv_common::MAXPAIRS}, .S = {"MEQVATM"}});
      n = std::clamp(n, 0, equiv_common::MAXPAIRS);
      // One more than n, because slot 0 stays unused.
      equiv.eqvatm[i][j].reserve(static_cast<std::size_t>(n) + 1);
      equiv.eqvatm[j][i].reserve(static_cast<std::size_t>(n) + 1);
      int kept = 0;
      for (int k = 1; k <= n; ++k) {
        // The third name starts in column 13 and fills 13-16; names are stored with their blanks.
        const int col = 3 + 5 * (k - 1);
        const std::string_view a = field_view(*first, col, col + 3);
        const std::string_view b = field_view(*second, col, col + 3);
        // A "-" on either side drops the pair, and kept does not advance, so the stored names have
        // no holes and index k in both lists still refers to the same pair.
        if (trim_both(a) == "-" || trim_both(b) == "-") continue;
        ++kept;
        equiv.eqvatm[i][j][kept] = a;
        equiv.eqvatm[j][i][kept] = b;
      }
      equiv.neqvatm[i][j] = kept;
      equiv.neqvatm[j][i] = kept;
    }
  }
}
