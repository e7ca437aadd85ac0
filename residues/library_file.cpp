#include "residues/library_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "foundation/convert.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/run_end.h"
#include "foundation/units.h"

LibraryText read_library_file(int unit, std::string_view path, std::size_t max_len) {
  LibraryText text;
  text.path = std::string(path);
  Units* units = log_state().units;
  if (!units) return text;
  int compressed = 0;
  // Status OLD, report level 3: the opening is reported by message 224 and a
  // failure by the opener's own numbered message.
  if (openf4(*units, unit, path, "OLD", "SEQUENTIAL", "FORMATTED", 3, 1, compressed) != 0) return text;
  UnitFile* file = units->get(unit);
  if (!file || !file->fp) return text;
  text.opened = true;
  text.file_ = file->name;
  file->read_rest(text.chars, text.lines, max_len);
  text.max_len_ = max_len;
  text.listed_ = text.lines.size();
  units->close(unit);
  unprepfil(path, compressed);
  return text;
}

void LibraryText::set_aside() {
  if (!opened || aside_) return;
  held_size_ = chars.size();
  held_hash_ = text_hash(std::string_view(chars.data(), chars.size()));
  lines = std::vector<std::string_view>();
  chars = FileChars();
  aside_ = true;
}

void LibraryText::take_back(std::string_view routine) {
  if (aside_) {
    FileChars again;
    if (std::FILE* fp = reopen_for_reading(file_)) {
      again.read_from(fp);
      std::fclose(fp);
    }
    if (again.size() != held_size_ || text_hash(std::string_view(again.data(), again.size())) != held_hash_)
      immediate_stop(std::string(routine) + ": library file changed since the run read it: " + path);
    chars = std::move(again);
    aside_ = false;
  }
  relist();
}

void LibraryText::relist() {
  if (lines.size() == listed_) return;
  // The lines that were read, cut again as the unit cut them: a line too
  // long to read, and whatever followed it, were never listed.
  const std::string_view all(chars.data(), chars.size());
  lines.reserve(listed_);
  for (std::size_t start = 0; lines.size() < listed_;) {
    const std::string_view raw = raw_line(all, start);
    lines.push_back(line_as_read(raw, max_len_));
    start += raw.size() + 1;
  }
}

bool LineCursor::next(std::string& line) {
  if (at_end()) return false;
  line = text.lines[pos++];
  return true;
}

std::optional<std::string_view> LineCursor::next_view() {
  if (at_end()) return std::nullopt;
  return text.lines[pos++];
}

bool skip_to_start(LineCursor& cur, std::string* last) {
  std::string line;
  while (cur.next(line)) {
    if (last) *last = line;
    if (starts_with(line, "# START:")) return true;
  }
  return false;
}

std::string field(std::string_view line, int first, int last) {
  std::string out(static_cast<std::size_t>(last - first + 1), ' ');
  // The columns that lie within the line, copied at once.
  const int from = std::max(first, 1);
  const int to = std::min(last, static_cast<int>(std::min<std::size_t>(line.size(), INT_MAX)));
  if (from <= to)
    out.replace(static_cast<std::size_t>(from - first), static_cast<std::size_t>(to - from + 1),
                line.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)));
  return out;
}

bool starts_with(std::string_view line, std::string_view head) {
  return line.substr(0, head.size()) == head;
}

namespace {

// Blanks, tabs and the control characters (codes 0-31 and 127) separate
// words; a table of them takes one look per character.
constexpr auto kSeparatesWords = [] {
  std::array<bool, 256> separates{};
  for (int c = 0; c <= ' '; ++c) separates[c] = true;
  separates[127] = true;
  return separates;
}();

bool separates_words(char c) { return kSeparatesWords[static_cast<unsigned char>(c)]; }

// Calls word(start, length) for every word of line. Blanks, tabs and the
// control characters (codes 0-31 and 127) separate words; with Quotes, a
// quoted string counts as one word.
template <bool Quotes, class Word>
void scan_words(std::string_view line, Word&& word) {
  auto blank = separates_words;
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::size_t start = i;
    if constexpr (Quotes) {
      bool in_quote = false;
      while (i < n && (in_quote || !blank(line[i]))) {
        if (line[i] == '"' || line[i] == '\'') in_quote = !in_quote;
        ++i;
      }
    } else {
      while (i < n && !blank(line[i])) ++i;
    }
    word(start, i - start);
  }
}

// split_words for either rule.
template <bool Quotes>
std::vector<std::string> split_words_as(std::string_view line) {
  // Counted first, so that the list is made at its size at once.
  std::size_t n = 0;
  scan_words<Quotes>(line, [&](std::size_t, std::size_t) { ++n; });
  std::vector<std::string> words;
  words.reserve(n);
  scan_words<Quotes>(line, [&](std::size_t start, std::size_t length) { words.emplace_back(line.substr(start, length)); });
  return words;
}

}  // namespace

std::vector<std::string> split_words(std::string_view line, bool quotes) {
  return quotes ? split_words_as<true>(line) : split_words_as<false>(line);
}

void split_word_views(std::string_view line, std::vector<std::string_view>& words, bool quotes) {
  words.clear();
  auto add = [&](std::size_t start, std::size_t length) { words.push_back(line.substr(start, length)); };
  if (quotes)
    scan_words<true>(line, add);
  else
    scan_words<false>(line, add);
}

bool read_real(std::string_view word, float& value) {
  int ierr = 0;
  str_r(word, value, ierr);
  return ierr == 0;
}

bool read_int(std::string_view word, int& value) {
  int ierr = 0;
  int v = value;
  str_i(word, v, ierr);
  if (ierr == 0) value = v;
  return ierr == 0;
}

bool read_fixed_real(std::string_view text, int decimals, float& value) {
  // The field without its blanks; a field of ordinary width on the stack.
  char small[32];
  std::string big;
  char* out = small;
  if (text.size() > sizeof small) {
    big.resize(text.size());
    out = big.data();
  }
  std::size_t n = 0;
  for (char c : text)
    if (c != ' ') out[n++] = c;
  const std::string_view packed(out, n);
  if (packed.empty()) {
    value = 0.0f;
    return true;
  }
  float v = 0.0f;
  if (!read_real(packed, v)) return false;
  if (packed.find('.') == std::string::npos && packed.find_first_of("eEdD") == std::string::npos)
    v = static_cast<float>(v / std::pow(10.0, decimals));
  value = v;
  return true;
}

bool read_record(LineCursor& cur, int n, std::vector<float>& values) {
  values.clear();
  if (n <= 0) return cur.next_view().has_value();  // an empty record still takes its line
  // Numbers are separated by the word separators and by commas.
  auto separates = [](char c) { return separates_words(c) || c == ','; };
  while (static_cast<int>(values.size()) < n) {
    const auto view = cur.next_view();
    if (!view) return false;
    const std::string_view line = *view;
    std::size_t i = 0;
    while (static_cast<int>(values.size()) < n) {
      while (i < line.size() && separates(line[i])) ++i;
      if (i == line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && !separates(line[i])) ++i;
      float v = 0.0f;
      if (!read_real(line.substr(start, i - start), v)) return false;
      values.push_back(v);
    }
  }
  return true;
}

void library_input_error(std::string_view routine, const LibraryText& text) {
  immediate_stop(std::string(routine) + ": input error reading " + text.path);
}

