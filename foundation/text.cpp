/*
 * Edits, compares and joins blank-padded texts whose string size acts as their declared length,
 * and splits file paths. In-place routines measure the trimmed length, work inside it and refill
 * with blanks, so the size stays put. Replacement runs from submac through subs2 to subs_range,
 * which alone moves the tail and checks the room; submac turns to rmstrs when the value is blank.
 * The joins build a separate string first and hand it to set_text to cut or pad. Nothing is
 * remembered between calls, so they need no particular order.
 */
#include "foundation/text.h"

#include <algorithm>
#include <vector>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/run_end.h"

namespace {

constexpr char kQuote = '\'';
constexpr std::size_t kMaxTail = 4095;  // longest tail that subs moves

// These four test plain ASCII ranges and ignore the locale, so bytes above 127 pass through case
// conversion unchanged.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Ends the run after an explanatory line on the log.
[[noreturn]] void stop_after(std::string_view line) {
  log_line(line);
  immediate_stop("");
}

// Returns a view into s, not a copy, so the result lives only as long as the text behind it; an
// all-blank s gives an empty view.
std::string_view left_adjusted(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string_view() : s.substr(b);
}

// subs on the text of n characters at s (a part of a longer text).
void subs_range(char* s, std::size_t n, int p, int q, std::string_view r) {
  // With n = 8, "abcdef" plus two blanks, p = 2, q = 3 and r = "XY": L is 6, the tail from index 5
  // is "f", and "XYf" is written at index 2, giving "abXYf" and three blanks. p = L appends and q
  // = 0 inserts.
  const std::string_view text(s, n);
  const int L = len_trim(text);
  if (L == 0) immediate_stop("subs____E> string is empty.");
  if (p < 0 || L < p) stop_after("subs____E> Substitution out of range.");
  // The trimmed length afterwards would be L - q + r.size(); checking it before anything is
  // written leaves s untouched on failure.
  if (static_cast<long>(n) < static_cast<long>(L) + static_cast<long>(r.size()) - q)
    stop_after("subs____E> Too short for the substitution.");
  // The lower bound of 0 covers a negative q that reaches back before the start of the text.
  const long from = std::max<long>(static_cast<long>(p) + q, 0);  // 0-based start of the tail
  std::string tail;
  if (from < L) tail.assign(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(L - from)));
  if (tail.size() > kMaxTail) stop_after("subs____E> Increase MAXSTR.");
  // Both r and the tail are copied before s is written, so r may be a view into s itself.
  std::string repl(r);
  repl += tail;
  const std::size_t at = static_cast<std::size_t>(p);
  const std::size_t room = n - at;
  repl.resize(room, ' ');  // blanks to the end, or cut at the end of the text
  std::copy(repl.begin(), repl.end(), s + at);
}

}  // namespace

// --- Fixed-length helpers -------------------------------------------------

std::string_view trim_both(std::string_view s) { return trim(left_adjusted(s)); }

bool text_eq(std::string_view a, std::string_view b) { return trim(a) == trim(b); }

void set_text(std::string& dst, std::string_view src) {
  // The size must be read before assign, which changes it; resize then restores the declared
  // length.
  const std::size_t n = dst.size();
  dst.assign(src.substr(0, n));
  dst.resize(n, ' ');
}

std::string padded(std::string_view src, std::size_t n) {
  std::string out(src.substr(0, n));
  out.resize(n, ' ');
  return out;
}

// --- Character classes and lengths --------------------------------------

bool irndsp(char c) {
  // Where char is signed, code 255 would compare as -1, hence the cast.
  const auto u = static_cast<unsigned char>(c);
  return u <= 31 || u == 255;
}

int lenl(std::string_view s) {
  if (s.empty()) return 0;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (!ilndsp(s[k])) return static_cast<int>(k + 1);
  return static_cast<int>(s.size() + 1);
}

// An empty text still gives 0: lenl returns 0 there, which differs from size + 1 = 1.
int lenl2(std::string_view s) {
  const int b = lenl(s);
  return b == static_cast<int>(s.size()) + 1 ? 1 : b;
}

int lenr2(std::string_view s) { return std::max(len_trim(s), 1); }

void padbln(std::string& s) {
  if (s.empty()) immediate_stop("Error[padbln]: len(string) = 0");
  std::fill(s.begin() + len_trim(s), s.end(), ' ');
}

bool string_compare(std::string_view a, std::string_view b) {
  return text_eq(left_adjusted(a), left_adjusted(b));
}

// --- Case conversion --------------------------------------------------------

void upper(std::string& s) {
  const int L = len_trim(s);
  for (int k = 0; k < L; ++k) s[static_cast<std::size_t>(k)] = to_upper(s[static_cast<std::size_t>(k)]);
}

void lower(std::string& s) {
  for (char& c : s) c = to_lower(c);
}

void upperp(std::string& s) {
  const int L = len_trim(s);
  bool quoted = false;
  for (int p = 1; p <= L; ++p) {
    // isprime looks back one character for a backslash, which case conversion never alters, so
    // testing the partly converted text is sound. A quote left open keeps the rest as it was.
    if (isprime(s, p)) quoted = !quoted;
    char& c = s[static_cast<std::size_t>(p - 1)];
    if (!quoted) c = to_upper(c);
  }
}

void lowerp(std::string& s) {
  bool quoted = false;
  for (char& c : s) {
    // Looks at the quote alone: A\'B becomes a\'B here, whereas upperp turns a\'b into A\'B.
    if (c == kQuote) quoted = !quoted;
    if (!quoted) c = to_lower(c);
  }
}

void upper2(std::string_view a, std::string& b) {
  const int la = len_trim(a);
  if (static_cast<int>(b.size()) < la)
    stop_after(fmt_line("(a,2i5)", "upper2__E> len(s2)<len_trim(s1): ", la, b.size()));
  // Only the trimmed part is copied, so trailing blanks in a never count against the length of b.
  std::string up(a.substr(0, static_cast<std::size_t>(la)));
  for (char& c : up) c = to_upper(c);
  set_text(b, up);
}

std::string upper_copy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_upper(c);
  return out;
}

// --- Removal and substitution ----------------------------------------------

void substab(std::string& s) {
  const int L = len_trim(s);
  for (int k = 0; k < L; ++k)
    if (s[static_cast<std::size_t>(k)] == '\t') s[static_cast<std::size_t>(k)] = ' ';
}

void rmblanks(std::string& s) {
  const auto L = static_cast<std::size_t>(len_trim(s));
  const auto end = std::remove(s.begin(), s.begin() + static_cast<long>(L), ' ');
  // std::remove leaves unspecified characters between its new end and the old one; the fill clears
  // them.
  std::fill(end, s.end(), ' ');
}

void rmchrs(std::string& s, std::string_view t) {
  // An empty t would be found at position 0 on each pass and eat the whole text.
  if (t.empty()) return;
  std::size_t L = static_cast<std::size_t>(len_trim(s));
  while (L > 0) {
    // The search restarts from the front, so a removal can form a new match: "aab" with t = "ab"
    // becomes "ab", then "b".
    const std::size_t pos = s.find(t);
    // An occurrence beyond the trimmed end (a blank t) holds nothing to remove.
    if (pos == std::string::npos || pos >= L) return;
    std::copy(s.begin() + static_cast<long>(pos) + 1, s.begin() + static_cast<long>(L),
              s.begin() + static_cast<long>(pos));
    // The shift leaves the last character doubled; blanking it and lowering L also guarantees that
    // the loop ends.
    s[L - 1] = ' ';
    --L;
  }
}

void rmprimes(std::string& s) { rmchrs(s, "'"); }

void rmstrs(std::string& s, std::string_view t) {
  const auto lt = static_cast<std::size_t>(len_trim(t));
  // A blank t would erase nothing per pass, and the loop below would not end.
  if (lt == 0) immediate_stop("rmstrs___E> string is empty.");
  const std::size_t n = s.size();
  for (;;) {
    // Starting again from the front also removes matches created by an erasure: "aabb" without
    // "ab" becomes "ab", then blank.
    const std::size_t pos = s.find(t);
    if (pos == std::string::npos) return;
    s.erase(pos, lt);
    s.resize(n, ' ');
  }
}

void subs(std::string& s, int p, int q, std::string_view r) { subs_range(s.data(), s.size(), p, q, r); }

void subs2(std::string& s, std::string_view t, std::string_view r) {
  const int L0 = len_trim(s);
  if (L0 == 0) return;
  const int lt = len_trim(t);
  if (lt == 0) immediate_stop("subs2____E> string is empty.");
  const int lr = len_trim(r);
  int e = 1;
  while (e <= L0) {
    const std::size_t pos = s.find(t, static_cast<std::size_t>(e - 1));
    if (pos == std::string::npos) return;
    const int P = static_cast<int>(pos) + 1;
    // Works on the part of s from position e, so p is counted from there. Replacing "a" by "bb" in
    // a padded "xaya": e = 1 and P = 2 give p = 1 and "xbbya"; then e = 4 and P = 5 give p = 1
    // again and "xbbybb". That part holds the match just found, so it is never blank.
    subs_range(s.data() + (e - 1), s.size() - static_cast<std::size_t>(e - 1), P - e, lt, r);
    e = P + lr;
  }
}

void subs2n(std::span<std::string> table, std::string_view t, std::string_view r) {
  for (std::string& s : table) subs2(s, t, r);
}

void submac(std::string& s, std::string_view m, std::string_view v) {
  // Trimming v makes its length equal to what subs2 skips, so the search resumes right after the
  // inserted value.
  if (len_trim(v) == 0) rmstrs(s, m);
  else subs2(s, m, trim(v));
}

// --- Joining ------------------------------------------------------------------

std::string concat(std::string_view a, std::string_view b) {
  std::string out(trim(a));
  out += trim_both(b);
  if (out.size() > kJoinWork) out.resize(kJoinWork);
  return out;
}

std::string concat2(std::string_view a, std::string_view b) {
  std::string out(trim(a));
  out += trim(b);
  if (out.size() > kJoinWork) out.resize(kJoinWork);
  return out;
}

// The joined text is a separate string before set_text overwrites the target, so a text can be
// both operand and result.
void addstr(std::string& a, std::string_view b) { set_text(a, concat(a, b)); }
void add2str(std::string& a, std::string_view b) { set_text(a, concat2(a, b)); }
void add3str(std::string_view a, std::string& b) { set_text(b, concat(a, b)); }
void add4str(std::string_view a, std::string& b) { set_text(b, concat2(a, b)); }

void concat3(std::span<const std::string> table, int n, std::string& c) {
  if (n <= 0) log_line("concat3_w> no operands");
  set_text(c, table.empty() ? std::string_view() : std::string_view(table[0]));
  // Raising n to at least 0 keeps a negative count from turning into a huge unsigned one; the
  // table size bounds it from above.
  const std::size_t last = std::min(static_cast<std::size_t>(std::max(n, 0)), table.size());
  for (std::size_t k = 1; k < last; ++k) add2str(c, table[k]);
}

// --- File paths ---------------------------------------------------------------

std::string direct(std::string_view s) {
  const std::string_view t = trim(s);
  const auto k = t.rfind('/');
  // The slash stays here and is dropped by rootfn3, so the two results together give back the
  // trimmed path.
  return k == std::string_view::npos ? std::string() : std::string(t.substr(0, k + 1));
}

std::string rootfn3(std::string_view s) {
  const std::string_view t = trim(s);
  const auto k = t.rfind('/');
  return std::string(k == std::string_view::npos ? t : t.substr(k + 1));
}

std::string diroot(std::string_view s) {
  const std::string_view t = trim(s);
  if (t.empty()) immediate_stop("Error[root]: length of root <= 0");
  const auto k = t.rfind('.');
  // A dot in first place is not taken as the start of an extension, so ".hidden" comes back whole.
  if (k == std::string_view::npos || k == 0) return std::string(t);
  return std::string(t.substr(0, k));
}

std::string rootfn2(std::string_view s) {
  const std::string_view t = trim(s);
  const int L = static_cast<int>(t.size());
  const auto slash = t.rfind('/');
  // b is the 0-based start of the name, while e is the 1-based position of the dot or L + 1, so
  // the name has e - b - 1 characters. For "dir/ab.c.d", b = 4 and e = 7 give "ab".
  const int b = slash == std::string_view::npos ? 0 : static_cast<int>(slash) + 1;
  int e = L + 1;
  if (b < L) {
    const auto dot = t.find('.', static_cast<std::size_t>(b));
    if (dot != std::string_view::npos) {
      e = static_cast<int>(dot) + 1;
      // A name that starts with "." keeps that dot (".hidden", "..x").
      if (e <= 2 && t[0] == '.') e = L + 1;
    }
  }
  // Nothing is left for a name, as after a final slash; the path and both bounds are logged before
  // the run ends.
  if (e - b <= 1) {
    log_line(std::string("file: ") + std::string(s));
    log_line(fmt_line("(a,2i6)", "iend,ibeg: ", e, b));
    immediate_stop("Error[rootfn]: length of root <= 0");
  }
  return std::string(t.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b - 1)));
}

std::string rootfn(std::string_view s) {
  const std::string_view t = trim(s);
  const int L = static_cast<int>(t.size());
  const auto slash = t.rfind('/');
  const int b = slash == std::string_view::npos ? 0 : static_cast<int>(slash) + 1;
  const auto dot = t.rfind('.');
  int e = L + 1;
  if (dot != std::string_view::npos && !(dot <= 1 && t[0] == '.')) e = static_cast<int>(dot) + 1;
  // Searching for the dot from the right gives "ab.c" for "dir/ab.c.d". An empty name is returned
  // as an empty string instead of ending the run as in rootfn2.
  if (e - b > 1) return std::string(t.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b - 1)));
  return std::string();
}

int edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table of distances between prefixes: the row two
  // back is needed for a swap.
  const std::size_t n = b.size();
  std::vector<int> back2(n + 1), back(n + 1), row(n + 1);
  for (std::size_t j = 0; j <= n; ++j) back[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      const int change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + change});
      // For WRTIE and WRITE at i = j = 4 the crossed letters match, so the cost is that of "WR"
      // against "WR" plus 1, which is 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], back2[j - 2] + 1);
    }
    // Rotates the rows: the finished row becomes back, and the oldest is reused as row. The answer
    // is therefore in back, also for an empty a, where it is n.
    std::swap(back2, back);
    std::swap(back, row);
  }
  return back[n];
}
