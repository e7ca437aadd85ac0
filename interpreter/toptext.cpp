/*
 * Scans and rewrites text for the TOP language without regard to what the words mean. Positions
 * are handed out 1-based with 0 for "not found", while the indexes inside the functions are
 * 0-based. Trimming and whole-word search look at blanks only, whereas the word splitters use
 * delim, which also takes tabs and other control characters. split_values first hides escaped
 * quotes with subs2, so that split_on_quotes, shared with split_quoted, meets only quotes that
 * open or close a part. The views returned by the trimming functions and first_word point into the
 * caller's text and must not outlive it.
 */
#include "interpreter/toptext.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/log.h"
#include "foundation/run_end.h"

namespace toptext {

std::string_view rtrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view ltrim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

std::string_view trim(std::string_view s) { return ltrim(rtrim(s)); }

bool same(std::string_view a, std::string_view b) { return rtrim(a) == rtrim(b); }

std::string upper(std::string_view s) {
  std::string u(s);
  // toupper is undefined for negative values other than EOF, hence the detour through unsigned
  // char.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Tries the hits of w one by one until one is bounded on both sides. For w "A" in "AB A" the hit
// at index 0 fails on its right, the search resumes at 1, and index 3 gives 4.
int indexw(std::string_view s, std::string_view w) {
  w = rtrim(w);
  size_t b = 0;
  while (b < w.size() && delim(w[b])) ++b;
  // A w without a single visible character is reported as absent; an empty w would otherwise be
  // found everywhere.
  if (b >= w.size()) return 0;
  w = w.substr(b);
  s = rtrim(s);
  size_t e = 0;
  while (e + w.size() <= s.size()) {
    size_t p = s.find(w, e);
    if (p == std::string_view::npos) return 0;
    bool left = p == 0 || s[p - 1] == ' ';
    bool right = p + w.size() == s.size() || s[p + w.size()] == ' ';
    if (left && right) return static_cast<int>(p) + 1;
    // Moves on by one character, not by the length of w, so that overlapping hits are tried too.
    e = p + 1;
  }
  return 0;
}

int indexwr(std::string_view s, std::string_view w) {
  int p = indexw(s, w);
  return p == 0 ? 0 : p + static_cast<int>(rtrim(w).size()) - 1;
}

std::string_view first_word(std::string_view s, int* end) {
  size_t b = 0;
  while (b < s.size() && delim(s[b])) ++b;
  size_t e = b;
  while (e < s.size() && !delim(s[e])) ++e;
  // The 0-based index just past the word equals the 1-based position of its last character: in "
  // ab c" the word ends at 4.
  if (end) *end = e > b ? static_cast<int>(e) : 0;
  return s.substr(b, e - b);
}

bool isprime(std::string_view s, size_t p) {
  return s[p] == '\'' && (p == 0 || s[p - 1] != '\\');
}

// The state flips at the quote itself, so "a 'b c' d" becomes "A 'b c' D". After a quote left open
// the rest stays as it is.
void upperp(std::string& s) {
  bool quoted = false;
  size_t n = rtrim(s).size();
  for (size_t p = 0; p < n; ++p) {
    if (isprime(s, p)) quoted = !quoted;
    if (!quoted) s[p] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
  }
}

// Searches the stretches between quoted parts separately, so a match cannot span a quoted part.
// For "c" in "a 'b' c" the first stretch has no hit, the last begins at index 5 and gives 7. An
// open quote yields 0 only if no earlier stretch had a hit.
int indexs(std::string_view s, std::string_view t) {
  size_t n = rtrim(s).size();
  size_t seg = 0;
  bool quoted = false;
  for (size_t p = 0; p < n; ++p) {
    if (!isprime(s, p)) continue;
    if (!quoted) {
      size_t hit = s.substr(seg, p - seg).find(t);
      if (hit != std::string_view::npos) return static_cast<int>(seg + hit) + 1;
    } else {
      seg = p + 1;
    }
    quoted = !quoted;
  }
  if (quoted) return 0;
  size_t hit = s.substr(seg).find(t);
  return hit == std::string_view::npos ? 0 : static_cast<int>(seg + hit) + 1;
}

namespace {

// count tells how many entries are valid, not words.size(): entries behind it are left over from
// earlier calls and keep their memory for reuse.
void put_word(std::vector<std::string>& words, int& count, std::string_view w) {
  if (static_cast<int>(words.size()) <= count) words.emplace_back();
  words[count].assign(w.data(), w.size());
  ++count;
}

void split_plain(std::string_view s, std::vector<std::string>& words, int& count) {
  size_t p = 0;
  while (p < s.size()) {
    while (p < s.size() && delim(s[p])) ++p;
    size_t b = p;
    while (p < s.size() && !delim(s[p])) ++p;
    // Delimiters at the end leave p equal to b, and no empty word is added.
    if (p > b) put_word(words, count, s.substr(b, p - b));
  }
}

// Splits on quotes that count (all of them here: escapes are removed before).
void split_on_quotes(std::string_view s, std::vector<std::string>& words, int& count) {
  count = 0;
  int quotes = 0;
  for (char c : s)
    if (c == '\'') ++quotes;
  if (quotes == 0) {
    split_plain(s, words, count);
    return;
  }
  // The loop below relies on an even number: each opening quote then has a closing one, and close
  // is a real position.
  if (quotes % 2 != 0) {
    char head[64];
    std::snprintf(head, sizeof head, "str_sn2_E> # of ' <> even:, %4d", quotes);
    log_line(head);
    log_line("Len,String: " + std::string(rtrim(s)));
    immediate_stop("str_sn2_E> # of ' <> even");
  }
  // A quote also ends a word that touches it: "a'b c'd" gives the words a, b c and d.
  size_t open = s.find('\'');
  split_plain(s.substr(0, open), words, count);
  while (open != std::string_view::npos) {
    size_t close = s.find('\'', open + 1);
    std::string_view inner = s.substr(open + 1, close - open - 1);
    // An empty quoted part becomes one blank, so it still counts as a value.
    put_word(words, count, inner.empty() ? std::string_view(" ") : inner);
    open = s.find('\'', close + 1);
    std::string_view after = open == std::string_view::npos ? s.substr(close + 1)
                                                              : s.substr(close + 1, open - close - 1);
    split_plain(after, words, count);
  }
}

}  // namespace

void split_quoted(std::string_view s, std::vector<std::string>& words, int& count) {
  split_on_quotes(s, words, count);
}

void split_values(std::string_view s, std::vector<std::string>& words, int& count) {
  thread_local std::string work;
  // Text past 4096 characters is dropped before the quotes are counted.
  work.assign(s.substr(0, std::min<size_t>(s.size(), 4096)));
  // Backslash-quote becomes a pair of backslashes, which the quote count does not see; after the
  // split each pair turns into a quote. So 'it\'s' ends up as the single word it's.
  subs2(work, "\\'", "\\\\");
  split_on_quotes(work, words, count);
  for (int k = 0; k < count; ++k)
    if (words[k].find("\\\\") != std::string::npos) subs2(words[k], "\\\\", "'");
}

// x is written only on success, so a caller's preset value survives a failed read.
bool read_real(std::string_view s, float& x) {
  std::string_view w = first_word(s);
  if (w.empty()) return false;
  switch (w[0]) {
    case 'n': case 'N': case 'd': case 'D': case 'e': case 'E':
    case 'i': case 'I': case ',': case '/':
      return false;
    default:
      break;
  }
  // The value ends at a comma or a slash; the rest is not looked at.
  size_t end = w.find_first_of(",/");
  if (end != std::string_view::npos) w = w.substr(0, end);
  // sign, digits with an optional point, optional exponent (E or D).
  size_t p = 0;
  std::string buf;
  if (p < w.size() && (w[p] == '+' || w[p] == '-')) buf += w[p++];
  // Digits on both sides of the point are counted together: "5." and ".5" are numbers, a lone "."
  // is not.
  size_t digits = 0;
  while (p < w.size() && std::isdigit(static_cast<unsigned char>(w[p]))) buf += w[p++], ++digits;
  if (p < w.size() && w[p] == '.') {
    buf += w[p++];
    while (p < w.size() && std::isdigit(static_cast<unsigned char>(w[p]))) buf += w[p++], ++digits;
  }
  if (digits == 0) return false;
  if (p < w.size() && (w[p] == 'e' || w[p] == 'E' || w[p] == 'd' || w[p] == 'D')) {
    // strtod does not know the exponent letter D, so it is rewritten: "1.5D2" is converted as
    // 1.5e2, which is 150.
    buf += 'e';
    ++p;
    if (p < w.size() && (w[p] == '+' || w[p] == '-')) buf += w[p++];
    size_t ed = 0;
    while (p < w.size() && std::isdigit(static_cast<unsigned char>(w[p]))) buf += w[p++], ++ed;
    if (ed == 0) return false;
  }
  // Leftover characters refuse the whole word, as in "12abc"; "12,abc" was already cut to 12
  // above.
  if (p != w.size()) return false;
  double v = std::strtod(buf.c_str(), nullptr);
  // Tested as a float, since a value such as 1e39 is finite as a double but not as a float.
  if (!std::isfinite(static_cast<float>(v))) return false;
  x = static_cast<float>(v);
  return true;
}

// The limits are applied before the cast, because converting a double outside the int range is
// undefined.
int nint(float x) {
  double r = std::round(static_cast<double>(x));
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(r);
}

bool read_onoff(std::string_view s, bool& l) {
  std::string w = upper(first_word(s));
  if (w == "ON") l = true;
  else if (w == "OFF") l = false;
  else return false;
  return true;
}

// n0 follows the length of the text as it grows or shrinks, and e jumps behind the inserted r.
// Replacing "a" by "aa" in "aba" gives "aaba", continues at 2, then gives "aabaa" and stops at 5.
void subs2(std::string& s, std::string_view t, std::string_view r) {
  size_t n0 = rtrim(s).size();
  if (n0 == 0 || t.empty()) return;
  size_t e = 0;
  while (e < n0) {
    size_t p = s.find(t, e);
    if (p == std::string::npos) return;
    s.replace(p, t.size(), r);
    size_t lr = rtrim(r).size();
    e = p + lr;
    if (t.size() > r.size()) n0 -= t.size() - r.size();
    else n0 += r.size() - t.size();
  }
}

// m must not be empty: with a blank v, find would succeed each time and the loop would not end.
void submac(std::string& s, std::string_view m, std::string_view v) {
  v = rtrim(v);
  if (v.empty()) {
    size_t p;
    while ((p = s.find(m)) != std::string::npos) s.erase(p, m.size());
  } else {
    subs2(s, m, v);
  }
}

std::string i_str(int i, int npre) {
  if (npre < 1 || npre > 99) {
    log_line("i_str___E> npre out of range: " + std::to_string(npre));
    immediate_stop("i_str___E> npre out of range");
  }
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "%*d", npre, i);
  // snprintf returns the width the number needs: 1234 in 3 positions returns 4 and gives "***".
  if (n > npre) return std::string(npre, '*');
  return buf;
}

std::string r_str(float x, int npre, int ndec) {
  if (npre < 1) immediate_stop("r_str___E> npre < 1");
  char buf[256];
  if (ndec < 0) {
    int n = std::snprintf(buf, sizeof buf, "%*d", npre, nint(x));
    return n > npre ? std::string(npre, '*') : std::string(buf);
  }
  int width = npre + ndec;
  if (width > 99) width = 99;
  // Half a unit of the first dropped decimal is added away from zero, so ties go outwards: 0.125
  // with two decimals becomes 0.1255 and prints as 0.13.
  double xs = x + (x < 0 ? -0.5 : 0.5) * std::pow(10.0, -(ndec + 1));
  int n = std::snprintf(buf, sizeof buf, "%*.*f", width, ndec, xs);
  if (n > width) return std::string(width, '*');
  std::string out(buf);
  // A value between -1 and 1 keeps its zero before the point.
  if (npre >= 2 && out.compare(npre - 2, 2, " .") == 0) out[npre - 2] = '0';
  return out;
}

}  // namespace toptext
