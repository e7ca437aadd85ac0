/*
 * Finds words and patterns in texts, looks them up in tables of texts, and splits lines into
 * words. The table searches loop over the entries and leave the test to a position finder or a
 * plain comparison. Most tokenisers push their words through a BasicWordList, which goes on
 * counting when it is full, so the report made after the split can name the size needed. Offsets
 * are 0-based inside the functions and become 1-based ints on return, which explains the many
 * corrections by one.
 */
#include "foundation/words.h"

#include <algorithm>
#include <array>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/run_end.h"
#include "foundation/text.h"

namespace {

constexpr std::size_t kWorkText = 512;      // strgin compares copies of this length
constexpr std::size_t kAssignText = 4096;   // str_sn6 splits a copy of this length
constexpr std::size_t kMaxQuotes = 1024;    // quote positions of one line

using sz = std::size_t;

// A word list of fixed capacity: words beyond it are counted, not stored.
// Word is std::string (own copies) or std::string_view (views into the text).
template <class Word>
struct BasicWordList {
  // A reference: the vector belongs to the caller or to WordList and has to outlive this object.
  std::vector<Word>& words;
  sz capacity;
  // Counts the words offered, stored or not; a value above capacity is what marks an overflow.
  sz needed = 0;

  BasicWordList(std::vector<Word>& list, sz cap) : words(list), capacity(cap) {}
  void add(std::string_view w) {
    ++needed;
    if (words.size() < capacity) words.emplace_back(w);
  }
  // Reports a list that was too short (message 223).
  void report(std::string_view routine, std::string_view limit) const {
    if (needed > capacity)
      wrtmsg(223, routine,
             {.I = {static_cast<int>(needed), static_cast<int>(capacity)}, .S = {limit}});
  }
};

// A list of own copies, handed over when complete.
struct WordList : BasicWordList<std::string> {
  // The base class binds its reference to this member. A copied WordList would still refer to the
  // storage of its source, so lists are passed by reference.
  std::vector<std::string> storage;
  explicit WordList(sz cap) : BasicWordList(storage, cap) {}
  // Call it last and once: the words are moved out, and the report has to see the final count.
  std::vector<std::string> take(std::string_view routine, std::string_view limit) {
    report(routine, limit);
    return std::move(storage);
  }
};

// Appends every word of s (runs of non-delimiters).
// ilndsp of every character, looked up: the splitter asks it of each one.
constexpr std::array<bool, 256> kDelimiter = [] {
  // Filled at compile time, so ilndsp must stay usable in constant expressions.
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<sz>(c)] = ilndsp(static_cast<char>(c));
  return table;
}();

// The cast matters where char is signed: a byte above 127 would otherwise be a negative index.
bool delimiter(char c) { return kDelimiter[static_cast<unsigned char>(c)]; }

// Words reach the list as views into s. A list that stores views is therefore valid only while the
// text behind s lives and stays unchanged.
template <class List>
void split_words(std::string_view s, List& list) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end) {
    while (p != end && delimiter(*p)) ++p;
    const char* const b = p;
    while (p != end && !delimiter(*p)) ++p;
    // After trailing delimiters b and p both stand at the end; the test keeps that from adding an
    // empty word.
    if (p != b) list.add(std::string_view(b, static_cast<sz>(p - b)));
  }
}

// The number of words split_words finds in s.
sz count_words(std::string_view s) {
  sz n = 0;
  bool in_word = false;
  for (const char c : s) {
    const bool delimiter = ilndsp(c);
    // A word is counted at its first character, so the length of a gap has no effect: "ab  c"
    // gives 2.
    if (!delimiter && !in_word) ++n;
    in_word = !delimiter;
  }
  return n;
}

// Quote-aware split into list; odd_head and string_head are the lines
// written before the run ends on an odd number of quotes.
template <class List>
void split_quoted(std::string_view s, std::string_view whole, List& list,
                  std::string_view odd_head, std::string_view string_head) {
  if (s.empty()) return;
  if (s.find('\'') == std::string_view::npos) {
    split_words(s, list);
    return;
  }
  const std::vector<int> q = getpos2(s, "'", kMaxQuotes);
  // The loop below reads the positions in pairs, so an odd count must not get past this block.
  if (q.size() % 2 != 0) {
    log_line(fmt_line("(a,i4)", odd_head, q.size()));
    log_line(fmt_line("(a,1x,a)", string_head, trim(whole)));
    immediate_stop("");
  }
  // q[0] is 1-based, so q[0] - 1 is the number of characters before the first quote.
  split_words(s.substr(0, static_cast<sz>(q[0] - 1)), list);
  for (sz k = 0; k < q.size(); k += 2) {
    const auto open = static_cast<sz>(q[k]);    // 1-based, so also the 0-based start inside
    const auto close = static_cast<sz>(q[k + 1]);
    // Added without splitting, so blanks survive and '' gives an empty word. For a 'b c' d the
    // quotes are at 3 and 7: the quoted word is 3 characters from offset 3, "b c", and the rest
    // from offset 7 is split into d.
    list.add(s.substr(open, close - 1 - open));
    const sz next = k + 2 < q.size() ? static_cast<sz>(q[k + 2] - 1) : s.size();
    split_words(s.substr(close, next - close), list);
  }
}

void replace_all(std::string& s, std::string_view t, std::string_view r) {
  // The search resumes behind the inserted text, so a replacement is not itself replaced again. t
  // must not be empty, as an empty text is found at every position.
  for (sz pos = s.find(t); pos != std::string::npos; pos = s.find(t, pos + r.size())) s.replace(pos, t.size(), r);
}

}  // namespace

// --- Positions in a text ------------------------------------------------

int indexw(std::string_view s, std::string_view w) {
  const int b = lenl(w);
  const int lw = len_trim(w);
  if (lw == 0 || b > lw) return 0;
  // Blanks inside w are kept, so a w of several words has to match as one stretch.
  const std::string_view word = w.substr(static_cast<sz>(b - 1), static_cast<sz>(lw - b + 1));
  // The word ends in a non-blank, so it cannot match within the trailing
  // blanks of s, and a blank after it is a word end either way: s is searched
  // as it stands, without trimming it first.
  const std::string_view text = s;
  for (sz e = 0; e + word.size() <= text.size();) {
    const sz p = text.find(word, e);
    if (p == std::string_view::npos) return 0;
    const sz end = p + word.size();
    if ((p == 0 || text[p - 1] == ' ') && (end == text.size() || text[end] == ' '))
      return static_cast<int>(p + 1);
    // Advances by one character, not by the word's length, because a rejected match can overlap a
    // good one: "A A" in "BA A A" fails at offset 1 and is found at offset 3, giving 4.
    e = p + 1;
  }
  return 0;
}

int indexwr(std::string_view s, std::string_view w) {
  const int p = indexw(s, w);
  return p == 0 ? 0 : p + len_trim(w) - 1;
}

bool strgin(std::string_view s, std::string_view w) {
  // Both are cut to the working length; blanks padding them out to it would
  // change neither the words nor where they end, so none are added.
  std::string ws(s.substr(0, kWorkText));
  std::string ww(w.substr(0, kWorkText));
  upper(ws);
  upper(ww);
  return indexw(ws, ww) > 0;
}

int indexr(std::string_view s, std::string_view t) {
  if (s.size() < t.size()) return 0;
  const sz p = s.find(t);
  // The 0-based start plus the length is the 1-based last character: "AB" in "xABy" gives 1 + 2 =
  // 3. An empty t gives 0.
  return p == std::string_view::npos ? 0 : static_cast<int>(p + t.size());
}

int index2(std::string_view s, std::string_view t) {
  const std::string_view text = trim(s);
  const sz p = text.find_first_of(t);
  return p == std::string_view::npos ? 0 : static_cast<int>(p + 1);
}

int indexb(std::string_view s) {
  sz k = 0;
  while (k < s.size() && ilndsp(s[k])) ++k;
  if (k == s.size()) return 0;
  while (k < s.size() && !ilndsp(s[k])) ++k;
  // k is one past the word 0-based, hence its last character 1-based: " ab c" gives 3. It is also
  // the number of characters to drop to get behind the word, which nstr and str_sn rely on.
  return static_cast<int>(k);
}

int indexs(std::string_view s, std::string_view t) {
  // Searches t within s[from, to) and gives its 1-based position or 0.
  auto search = [&](sz from, sz to) -> int {
    if (to <= from) return 0;
    const sz p = s.substr(from, to - from).find(t);
    return p == std::string_view::npos ? 0 : static_cast<int>(from + p + 1);
  };
  const int L = len_trim(s);
  bool quoted = false;
  // Start of the current unquoted part. Each such part is searched on its own when the next quote
  // is met, so a match cannot span a quoted part.
  sz seg = 0;
  for (int p = 1; p <= L; ++p) {
    if (!isprime(s, p)) continue;
    if (!quoted) {
      if (const int hit = search(seg, static_cast<sz>(p - 1))) return hit;
    } else {
      seg = static_cast<sz>(p);
    }
    quoted = !quoted;
  }
  // Searches what follows the last quote. After an unclosed quote the rest counts as quoted and
  // gives 0.
  return quoted ? 0 : search(seg, s.size());
}

int index3(std::string_view s, std::string_view p) {
  const int L = len_trim(s);
  if (L != len_trim(p)) return 0;
  for (sz k = 0; k < static_cast<sz>(L); ++k) {
    // Equality is tested first, so a '#' in s also matches a '#' in p. "12A" matches "##A".
    if (s[k] == p[k]) continue;
    if (p[k] == '#' && s[k] >= '0' && s[k] <= '9') continue;
    return 0;
  }
  return 1;
}

std::vector<int> getpos2(std::string_view s, std::string_view t, sz capacity) {
  std::vector<int> list;
  const std::string_view pat = trim(t);
  const std::string_view text = trim(s);
  if (pat.empty() || pat.size() > text.size()) return list;
  for (sz q = 0; q + pat.size() <= text.size(); ++q) {
    if (text.compare(q, pat.size(), pat) != 0) continue;
    // Tested before storing, so exactly capacity occurrences are still accepted.
    if (list.size() == capacity) immediate_stop("getpos2__E> increase maxpos");
    list.push_back(static_cast<int>(q + 1));
  }
  return list;
}

int nstr(std::string_view s) {
  int n = 0;
  // Each pass drops at least one character, so the loop ends; s is a by-value view and the
  // caller's text is untouched.
  for (int end = indexb(s); end > 0; end = indexb(s)) {
    ++n;
    s.remove_prefix(static_cast<sz>(end));
  }
  return n;
}

void rdleft(std::string_view s, int p, std::string& word) {
  if (p < 2 || p > static_cast<int>(s.size())) {
    set_text(word, "");
    return;
  }
  // The character at p itself is excluded. In "ab cd ef", p = 6 gives "cd", while p = 5, inside
  // that word, gives "c".
  sz e = static_cast<sz>(p - 1);  // one past the last candidate, 0-based
  while (e > 0 && ilndsp(s[e - 1])) --e;
  if (e == 0) {
    set_text(word, "");
    return;
  }
  sz b = e;
  while (b > 0 && !ilndsp(s[b - 1])) --b;
  // The current length of word is the room available, so the caller must size it before the call.
  if (word.size() < e - b) {
    log_line("Error[rdleft]: strout too short.");
    return;
  }
  set_text(word, s.substr(b, e - b));
}

// --- Table searches ---------------------------------------------------------

namespace {
template <class Match>
int first_entry(TextTable table, Match match) {
  for (sz k = 0; k < table.size(); ++k)
    if (match(table[k])) return static_cast<int>(k + 1);
  return 0;
}
}  // namespace

int ifindword(std::string_view w, TextTable table) {
  return first_entry(table, [&](const std::string& e) { return text_eq(e, w); });
}

int ifind2word(std::string_view w, TextTable table) {
  return first_entry(table, [&](const std::string& e) { return indexw(e, w) > 0; });
}

int ifind3word(std::string_view w, TextTable table) {
  // An empty w is found in the first entry, whereas ifind2word gives 0 for it.
  return first_entry(table, [&](const std::string& e) { return e.find(w) != std::string::npos; });
}

int ifind5word(std::string_view w, TextTable table) {
  return first_entry(table, [&](const std::string& e) { return strgin(e, w); });
}

int ifind6word(std::string_view w, TextTable table) {
  // Tests k before decrementing it, so the unsigned index reaches entry 0 and an empty table is
  // skipped.
  for (sz k = table.size(); k-- > 0;)
    if (indexw(table[k], w) > 0) return static_cast<int>(k + 1);
  return 0;
}

std::vector<int> ifind4word(std::string_view w, TextTable table) {
  std::vector<int> list;
  for (sz k = 0; k < table.size(); ++k)
    if (index3(table[k], w) == 1) list.push_back(static_cast<int>(k + 1));
  return list;
}

void ifindwordn(std::span<const std::string> words, TextTable table, std::span<int> results) {
  // Words beyond the shorter of the two spans are ignored.
  const sz n = std::min(words.size(), results.size());
  for (sz k = 0; k < n; ++k) {
    const int r = ifindword(words[k], table);
    if (r == 0) log_line("Error[ifindwordn]: Word not found in array; " + words[k]);
    else results[k] = r;
  }
}

void subs2nn(std::span<std::string> table, std::string_view w, std::string_view r) {
  for (std::string& e : table)
    if (indexw(e, w) > 0) set_text(e, r);
}

// --- Tokenisers -----------------------------------------------------------------

std::string str_s2(std::string_view s, int& end) {
  end = indexb(s);
  if (end == 0) return std::string();
  const int b = lenl(s);
  return std::string(s.substr(static_cast<sz>(b - 1), static_cast<sz>(end - b + 1)));
}

std::string str_s(std::string_view s) {
  int end = 0;
  return str_s2(s, end);
}

std::vector<std::string> str_sn(std::string_view s, int n) {
  std::vector<std::string> words;
  for (int k = 0; k < n; ++k) {
    int end = 0;
    words.push_back(str_s2(s, end));
    // Once no word is left, end is 0 and nothing is dropped, so the remaining passes add "".
    s.remove_prefix(static_cast<sz>(end));
  }
  return words;
}

std::vector<std::string> str_sn3(std::string_view s, sz capacity, std::string_view limit) {
  WordList list(capacity);
  // Counting first allows a single allocation, held to capacity because further words are not
  // stored.
  list.words.reserve(std::min(count_words(s), capacity));
  split_words(s, list);
  return list.take("str_sn3", limit);
}

void str_sn3(std::string_view s, sz capacity, std::vector<std::string_view>& words,
             std::string_view limit) {
  // Leftover entries would take up capacity, since add compares it with the size of the vector.
  words.clear();
  BasicWordList<std::string_view> list(words, capacity);
  split_words(s, list);
  list.report("str_sn3", limit);
}

std::vector<std::string> str_sn2(std::string_view s, sz capacity, std::string_view limit) {
  WordList list(capacity);
  split_quoted(s, s, list, "str_sn2_E> # of ' <> even:, ", "Len,String: ");
  return list.take("str_sn2", limit);
}

void str_sn2(std::string_view s, sz capacity, std::vector<std::string_view>& words,
             std::string_view limit) {
  words.clear();
  BasicWordList<std::string_view> list(words, capacity);
  split_quoted(s, s, list, "str_sn2_E> # of ' <> even:, ", "Len,String: ");
  list.report("str_sn2", limit);
}

std::vector<std::string> str_sn4(std::string_view s, sz capacity, std::string_view limit) {
  WordList list(capacity);
  const sz open = s.find('(');
  const sz close = s.find(')');
  // A missing "(" starts the part at the beginning of s, and a missing ")" ends it at the last
  // non-blank. A ")" ahead of the "(" makes the part empty and the list with it.
  const sz from = open == std::string_view::npos ? 0 : open + 1;
  const sz to = close == std::string_view::npos ? static_cast<sz>(len_trim(s)) : close;
  if (to > from)
    split_quoted(s.substr(from, to - from), s, list, "str_sn4_E> # of ' <> even:, ", "String: ");
  return list.take("str_sn4", limit);
}

std::vector<std::string> str_sn5(std::string_view s, sz capacity, char c) {
  std::vector<std::string> pieces;
  const std::string_view text = trim(s);
  if (text.empty()) return pieces;
  auto add = [&](std::string_view piece) {
    if (pieces.size() == capacity) {
      log_line(fmt_line("(a,i4)", "str_sn5___E> increase MAXN: ", capacity));
      immediate_stop("");
    }
    pieces.emplace_back(piece);
  };
  sz from = 0;
  for (sz k = 0; k < text.size(); ++k) {
    if (text[k] != c) continue;
    add(text.substr(from, k - from));
    from = k + 1;
  }
  // The piece behind the last separator, so k separators give k + 1 pieces: "a,,b" gives "a", ""
  // and "b", and "a," gives "a" and "".
  add(text.substr(from));
  return pieces;
}

std::vector<std::string> str_sn6(std::string_view s, sz capacity, std::string_view limit) {
  // Escaped quotes become two backslashes so that the split does not see
  // them; every pair of backslashes then becomes a quote in the words.
  std::string work(s.substr(0, kAssignText));
  replace_all(work, "\\'", "\\\\");
  // Own copies are needed here: work ends with this function, and the words are edited below.
  WordList list(capacity);
  split_quoted(work, work, list, "str_sn2_E> # of ' <> even:, ", "Len,String: ");
  // Has to follow the split, or the restored quotes would be taken for delimiters. 'it\'s' is
  // split as 'it\\s' and ends as it's.
  for (std::string& w : list.words) replace_all(w, "\\\\", "'");
  return list.take("str_sn6", limit);
}
