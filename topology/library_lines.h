// Lines of the force-field library files (residue topology, submodels,
// parameters): each record is read whole, cut to 4096 characters, without
// its end-of-line characters.
#pragma once

#include <cstddef>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

struct radii_common;

inline constexpr std::size_t kLibraryLineLength = 4096;

// Calls f(line) for every line of a text until f returns false.
template <class F>
void for_each_library_line(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLibraryLineLength) line = line.substr(0, kLibraryLineLength);
    if (!f(line)) break;
  }
}

// The words of a line as the force-field readers take them: split at blanks,
// each cut to `width` characters, at most `capacity` of them (more are
// reported by message 223 and dropped). The words are views into `line`;
// `words` keeps its storage from line to line.
using LineWords = std::vector<std::string_view>;
void library_words(std::string_view line, std::size_t capacity, LineWords& words,
                   std::size_t width = 20);

// The first word of a line as library_words gives it, alone in `words`
// (none for a blank line).
void first_library_word(std::string_view line, LineWords& words, std::size_t width = 20);

// The part of a line before its first "!" (the comment mark).
std::string_view before_comment(std::string_view line);

// A word read as a real (0.0 when the word is missing or is not a number),
// and as an integer (0 likewise).
float word_real(std::span<const std::string_view> words, std::size_t k);
int word_int(std::span<const std::string_view> words, std::size_t k);
// Where a line of a library file stands, for the messages that name it.
struct LinePlace {
  std::string_view path;  // the file
  int lineno = 0;         // the line's number in it, from 1
  std::string_view text;  // the line as read
};

// True when every word k of first..last (0-based) that the line has is a
// finite number; otherwise message 920 (an error of `routine`) names the
// line, whose row the caller then leaves out. Missing words are not checked.
bool finite_words(std::span<const std::string_view> words, std::size_t first, std::size_t last,
                  std::string_view routine, const LinePlace& at);
// Word k (0-based), or "" when the line has fewer words.
std::string_view word_at(std::span<const std::string_view> words, std::size_t k);

// A keyword table: entry k (1-based) holds one or more keywords separated by
// single blanks, such as "ANGL THET". The entries must outlive the table.
class KeywordTable {
 public:
  KeywordTable() = default;
  explicit KeywordTable(std::span<const std::string_view> entries);
  // Adds the keywords of one more entry, numbered `index`.
  void add(std::string_view entry, int index);
  bool empty() const { return keywords_.empty(); }
  // The first entry that holds `key` as one of its keywords, 0 for none: the
  // entry where the whole-word search finds a key without blanks.
  int find(std::string_view key) const;

 private:
  std::vector<std::pair<std::string_view, int>> keywords_;  // in entry order
};

// Atom-type indices in the radius table by name (iacrmtyp), remembered for
// the names already looked up: a library names a few types many times. The
// names are views into the library's text, which must outlive the lookup.
class TypeIndex {
 public:
  explicit TypeIndex(const radii_common& radii) : radii_(radii) {}
  int operator()(std::string_view name);

 private:
  static constexpr std::size_t kRemembered = 64;  // beyond this, names are looked up afresh
  const radii_common& radii_;
  std::vector<std::pair<std::string_view, int>> seen_;
};
