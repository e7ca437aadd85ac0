// Reading the start-up library files: the whole file is read as lines, and
// small helpers address fixed columns, split words and read free-format
// numbers the way every library reader needs them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/units.h"

// The lines of one library file, opened with status OLD, sequential formatted
// access and report level 3 (the opening is reported by message 224), read to
// the end and closed again. Each line is cut to max_len characters. A file that
// cannot be opened has been reported by the opener and gives no lines.
struct LibraryText {
  std::string path;
  std::vector<std::string_view> lines;  // views into `chars`
  bool opened = false;
  FileChars chars;  // the characters of every line, one after the other

  // A text kept for a parse made only when its tables are first needed
  // holds neither its characters nor its lines meanwhile: set_aside() keeps
  // only what identifies them (the file read, their size and hash), and
  // take_back() reads the file again, silently, for the same characters and
  // list of lines. A file that no longer holds them (changed, gone or not
  // readable) ends the run, in the name of routine: its tables could no
  // longer agree with what was checked when it was first read.
  void set_aside();
  void take_back(std::string_view routine);

  LibraryText() = default;
  LibraryText(LibraryText&&) = default;  // the views move with the storage
  LibraryText& operator=(LibraryText&&) = default;
  LibraryText(const LibraryText&) = delete;
  LibraryText& operator=(const LibraryText&) = delete;

 private:
  void relist();  // the list of lines made again from the characters
  friend LibraryText read_library_file(int unit, std::string_view path, std::size_t max_len);
  std::size_t max_len_ = 0;     // the length the lines are cut to
  std::size_t listed_ = 0;      // the lines of the list, whether it is held or not
  std::string file_;            // the file as its unit opened it
  bool aside_ = false;          // the characters are let go until take_back()
  std::size_t held_size_ = 0;   // while set aside: their size
  std::uint64_t held_hash_ = 0; // and their hash (text_hash)
};

LibraryText read_library_file(int unit, std::string_view path, std::size_t max_len = 4096);

// Sequential access to the lines of a library file.
struct LineCursor {
  const LibraryText& text;
  std::size_t pos = 0;

  explicit LineCursor(const LibraryText& t) : text(t) {}
  bool at_end() const { return pos >= text.lines.size(); }
  // The next line into `line`; false at the end of the file.
  bool next(std::string& line);
  // The next line as a view into the file's text; none at the end.
  std::optional<std::string_view> next_view();
};

// Skips every line up to and including the first one whose columns 1-8 hold
// "# START:". False at the end of the file; `last` then holds the last line read.
bool skip_to_start(LineCursor& cur, std::string* last = nullptr);

// Columns first..last (1-based, inclusive) of a line, blank-padded to their width.
std::string field(std::string_view line, int first, int last);

// Columns first..last (1-based, inclusive) of a line as far as the line
// reaches, without the padding: trailing blanks aside, the same as field().
inline std::string_view field_view(std::string_view line, int first, int last) {
  const std::size_t b = static_cast<std::size_t>(std::max(first, 1) - 1);
  if (last < first || b >= line.size()) return {};
  return line.substr(b, static_cast<std::size_t>(last) - b);
}

// True when the line starts with the given text.
bool starts_with(std::string_view line, std::string_view head);

// Blank-separated words; a quoted string counts as one word when `quotes` is set.
std::vector<std::string> split_words(std::string_view line, bool quotes = false);
// The same words as views into line, into `words`.
void split_word_views(std::string_view line, std::vector<std::string_view>& words, bool quotes = false);

// A number in free format (a word such as 12, -1.5, 2e3 or 1.0d0). False when
// the word is not a number; the value is then left unchanged.
bool read_real(std::string_view word, float& value);
// The same, rounded to the nearest integer.
bool read_int(std::string_view word, int& value);

// A fixed-width real field: blanks inside it are ignored, an empty field reads
// 0.0 and a field without a decimal point has `decimals` implied decimals.
// False when the field holds something that is not a number.
bool read_fixed_real(std::string_view text, int decimals, float& value);

// Reads a free-format record of n numbers: numbers separated by blanks or
// commas, continued over as many lines as needed; the rest of the last line is
// ignored. False when the file ends first or a number cannot be read.
bool read_record(LineCursor& cur, int n, std::vector<float>& values);

// Ends the run at once for a record that a library file cannot supply.
[[noreturn]] void library_input_error(std::string_view routine, const LibraryText& text);

