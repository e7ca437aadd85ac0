// The few text operations that file opening and file naming need: the
// case-insensitive whole-word test, the ":"-list splitter and the root of a
// file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fname_text {

inline std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

inline std::string_view trim_left(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

inline std::string_view trim(std::string_view s) { return trim_left(trim_right(s)); }

// True when text holds word as a whole word (bounded by blanks or the ends),
// compared in upper case.
bool holds_word(std::string_view text, std::string_view word);

// Splits a list at the separator: a:b::c gives a, b, blank, c; an empty
// list gives no entries. More than capacity entries end the run at once.
std::vector<std::string> split_list(std::string_view list, char sep, int capacity);

// The root of a file name: the part after the last "/" and before the first
// "." behind it (a leading "." of a hidden name does not count). An empty
// root ends the run at once.
std::string root_of(std::string_view name);

}  // namespace fname_text
