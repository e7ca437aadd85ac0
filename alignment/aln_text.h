// Small text helpers of the alignment files: trimming, padding and whole-word
// search in the blank-delimited sense the alignment code lists use.
#pragma once

#include <string>
#include <string_view>

#include "sizing/resizable.h"

namespace alntext {

std::string_view trim(std::string_view s);           // both ends
std::string_view rtrim(std::string_view s);          // trailing blanks
std::string_view ltrim(std::string_view s);          // leading blanks
std::string pad(std::string_view s, size_t width);   // cut or blank-pad to width
bool blank(std::string_view s);

// Whole-word search (blank-delimited): non-zero when word (trimmed) occurs in
// text as a whole word; 0 when absent or when word is blank. nocase ignores
// letter case.
size_t find_word(std::string_view text, std::string_view word, bool nocase = false);
inline bool has_word(std::string_view text, std::string_view word, bool nocase = false) {
  return find_word(text, word, nocase) > 0;
}
// Index (1-based) of the first of the n texts that holds word as a whole word.
int find_in_list(std::string_view word, const std::string* list, int n, bool nocase = false);

// The same for the fixed-length texts of the records.
template <int N> std::string_view trim(const Chars<N>& c) { return trim(c.view()); }
template <int N> std::string_view rtrim(const Chars<N>& c) { return c.trimmed(); }
template <int N> std::string_view ltrim(const Chars<N>& c) { return ltrim(c.trimmed()); }
template <int N> bool blank(const Chars<N>& c) { return c.trimmed().empty(); }

}  // namespace alntext
