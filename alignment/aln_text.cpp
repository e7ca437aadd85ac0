/*
 * Adapts the general text helpers to blank-delimited words and turns the residue-type library into
 * the AlnCodes lookup tables. make_aln_codes first fills the tables by character and by name, then
 * looks up GAP, BRK and HOH among the finished names. The residue flags and three-letter names
 * come last, because they need those types.
 */
#include "alignment/aln_text.h"

#include <algorithm>

#include "foundation/text.h"
#include "foundation/words.h"

namespace alntext {

std::string_view rtrim(std::string_view s) { return ::trim(s); }
// For a view of blanks only the search gives npos, which min cuts to the size, so that substr
// returns an empty view instead of throwing.
std::string_view ltrim(std::string_view s) { return s.substr(std::min(s.size(), s.find_first_not_of(' '))); }
std::string_view trim(std::string_view s) { return trim_both(s); }
std::string pad(std::string_view s, size_t width) { return padded(s, width); }
bool blank(std::string_view s) { return len_trim(s) == 0; }

size_t find_word(std::string_view text, std::string_view word, bool nocase) {
  // Ignoring case, a hit gives just 1, not a position.
  if (nocase) return strgin(text, word) ? 1 : 0;
  return size_t(indexw(text, word));
}

int find_in_list(std::string_view word, const std::string* list, int n, bool nocase) {
  if (n <= 0) return 0;
  const TextTable table(list, size_t(n));
  return nocase ? ifind5word(word, table) : ifind2word(word, table);
}

}  // namespace alntext

#include "alignment/aln_view.h"

AlnCodes make_aln_codes(std::span<const std::string> resstr, std::span<const char> rescod) {
  AlnCodes rc;
  const int n = int(std::min(resstr.size(), rescod.size()));
  for (int t = n; t >= 1; --t) {
    // Later types first, so that the first type of a code or name wins.
    const unsigned char c = static_cast<unsigned char>(rescod[size_t(t - 1)]);
    rc.type[c] = t;
    std::string_view field = resstr[size_t(t - 1)];
    size_t b = 0;
    while ((b = field.find_first_not_of(' ', b)) != std::string_view::npos) {
      size_t e = field.find(' ', b);
      if (e == std::string_view::npos) e = field.size();
      const std::string word(field.substr(b, e - b));
      rc.type_of_name[word] = t;
      rc.chr_of_name[word] = char(c);
      b = e;
    }
  }
  auto named = [&](const char* nm) {
    auto it = rc.type_of_name.find(nm);
    return it == rc.type_of_name.end() ? 0 : it->second;
  };
  const int igap = named("GAP"), ibrk = named("BRK");
  rc.ihoh = named("HOH");
  rc.gap = igap ? rescod[size_t(igap - 1)] : '#';
  rc.brk = ibrk ? rescod[size_t(ibrk - 1)] : '#';
  for (int c = 0; c < 256; ++c) {
    const int t = rc.type[size_t(c)];
    // A character without a type has t = 0 and counts as a residue when both GAP and BRK are
    // found; if either is missing, its 0 matches and untyped characters do not count.
    rc.residue[size_t(c)] = !(t == igap || t == ibrk);
    rc.str3[size_t(c)] = t ? std::string(alntext::pad(resstr[size_t(t - 1)], 3)) : "###";
  }
  return rc;
}
