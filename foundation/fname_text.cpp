/*
 * Scans text with positions and views: a word search that ignores case, a list splitter and the
 * cut of a file name to its root. Trailing blanks are dropped first throughout. An overfull list
 * or an empty root goes to immediate_stop instead of a return value.
 */
#include "foundation/fname_text.h"

#include <cctype>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/run_end.h"

namespace fname_text {

namespace {
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}
}  // namespace

bool holds_word(std::string_view text, std::string_view word) {
  // Only the first 512 characters are searched.
  std::string t = upper(trim_right(text.substr(0, 512)));
  std::string w = upper(trim(word));
  if (w.empty()) return false;
  // Resuming one character on lets a rejected hit be followed by a good one: OLD in "OLDER OLD"
  // fails at 0, matches at 6.
  for (size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1)) {
    bool left = at == 0 || t[at - 1] == ' ';
    bool right = at + w.size() == t.size() || t[at + w.size()] == ' ';
    if (left && right) return true;
  }
  return false;
}

std::vector<std::string> split_list(std::string_view list, char sep, int capacity) {
  std::vector<std::string> pieces;
  list = trim_right(list);
  if (list.empty()) return pieces;
  auto add = [&](std::string_view piece) {
    if (static_cast<int>(pieces.size()) == capacity)
      immediate_stop("str_sn5___E> increase MAXN: " + fmt_i(capacity, 4));
    pieces.emplace_back(piece.empty() ? " " : piece);
  };
  size_t start = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k] != sep) continue;
    add(list.substr(start, k - start));
    start = k + 1;
  }
  // The last piece has no separator behind it; "a:" thus yields "a" and " ", both counted against
  // capacity.
  add(list.substr(start));
  return pieces;
}

std::string root_of(std::string_view name) {
  std::string_view s = trim_right(name);
  const size_t L = s.size();
  size_t b = s.rfind('/');
  b = b == std::string_view::npos ? 0 : b + 1;  // 1-based position of the last "/"
  size_t e = L + 1;
  if (b != L) {
    size_t dot = s.find('.', b);
    if (dot != std::string_view::npos) {
      e = dot + 1;
      if (e <= 2 && !s.empty() && s[0] == '.') e = L + 1;
    }
  }
  // Tested before the unsigned e - b - 1 is used as length: "/a/run.tar" has b = 3, e = 7, root
  // "run"; "dir/" has b = 4, e = 5 and stops.
  if (e <= b + 1) {
    log_line("file: " + std::string(s));
    log_line("iend,ibeg: " + fmt_i(static_cast<long long>(e), 0) + " " +
             fmt_i(static_cast<long long>(b), 0));
    immediate_stop("Error[rootfn]: length of root <= 0");
  }
  return std::string(s.substr(b, e - b - 1));
}

}  // namespace fname_text
