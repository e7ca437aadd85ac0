/*
 * Splits library lines into words, turns words into numbers and finds names in small tables by
 * linear search. Words, keywords and remembered type names are all views, so the text behind them
 * must outlive their use. The number readers return 0 both for a real zero and for an unreadable
 * word; finite_words is what tells the two apart and reports the line.
 */
#include "topology/library_lines.h"

#include <algorithm>
#include <cmath>

#include "foundation/convert.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/atom_names.h"

void library_words(std::string_view line, std::size_t capacity, LineWords& words,
                   std::size_t width) {
  str_sn3(line, capacity, words);
  for (std::string_view& w : words)
    if (w.size() > width) w = w.substr(0, width);
}

// Scans no further than the end of the first word, so the rest of the line is neither split nor
// counted against a capacity.
void first_library_word(std::string_view line, LineWords& words, std::size_t width) {
  words.clear();
  std::size_t b = 0;
  while (b < line.size() && ilndsp(line[b])) ++b;
  std::size_t e = b;
  while (e < line.size() && !ilndsp(line[e])) ++e;
  if (e > b) words.push_back(line.substr(b, std::min(e - b, width)));
}

std::string_view before_comment(std::string_view line) {
  const std::size_t bang = line.find('!');
  return bang == std::string_view::npos ? line : line.substr(0, bang);
}

std::string_view word_at(std::span<const std::string_view> words, std::size_t k) {
  return k < words.size() ? words[k] : std::string_view();
}

float word_real(std::span<const std::string_view> words, std::size_t k) {
  float x = 0.0f;
  int ierr = 0;
  if (k < words.size()) str_r(words[k], x, ierr);
  return ierr == 0 ? x : 0.0f;
}

bool finite_words(std::span<const std::string_view> words, std::size_t first, std::size_t last,
                  std::string_view routine, const LinePlace& at) {
  for (std::size_t k = first; k <= last && k < words.size(); ++k) {
    float x = 0.0f;
    int ierr = 0;
    str_r(words[k], x, ierr);
    // Stops at the first bad word, so a line gives one message however many of its words are bad.
    if (ierr != 0 || !std::isfinite(x)) {
      wrtmsg(920, routine, {.I = {at.lineno}, .S = {at.path, trim_both(at.text)}});
      return false;
    }
  }
  return true;
}

int word_int(std::span<const std::string_view> words, std::size_t k) {
  int i = 0;
  int ierr = 0;
  if (k < words.size()) str_i(words[k], i, ierr);
  return ierr == 0 ? i : 0;
}

KeywordTable::KeywordTable(std::span<const std::string_view> entries) {
  for (std::size_t k = 0; k < entries.size(); ++k) add(entries[k], static_cast<int>(k + 1));
}

// "ANGL THET" with index 2 stores ANGL (from 0, end 4) and THET (from 5, end 9), both as 2. A
// doubled blank gives end == from and stores nothing.
void KeywordTable::add(std::string_view entry, int index) {
  for (std::size_t from = 0; from < entry.size();) {
    std::size_t end = entry.find(' ', from);
    if (end == std::string_view::npos) end = entry.size();
    if (end > from) keywords_.emplace_back(entry.substr(from, end - from), index);
    from = end + 1;
  }
}

int KeywordTable::find(std::string_view key) const {
  if (key.empty()) return 0;
  // The first characters are compared first: most keywords differ there,
  // and a whole comparison is dear under instrumentation.
  for (const auto& [word, entry] : keywords_)
    if (word.size() == key.size() && word[0] == key[0] && word == key) return entry;
  return 0;
}

int TypeIndex::operator()(std::string_view name) {
  for (const auto& [seen, index] : seen_)
    if (seen == name) return index;
  const int index = iacrmtyp(radii_, name);
  // The index is kept as returned, so the radius table must not change while this object is in
  // use.
  if (seen_.size() < kRemembered) seen_.emplace_back(name, index);
  return index;
}
