#include "residues/library_file.h"

#include <sys/stat.h>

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
  // The lines go one after the other into one block, which holds them all
  // in a few allocations; their views are made once the block is complete.
  struct stat st {};
  if (fstat(fileno(file->fp), &st) == 0 && st.st_size > 0)
    text.chars.reserve(static_cast<std::size_t>(st.st_size));
  std::string line;
  std::vector<std::size_t> ends;
  while (file->read_line(line)) {
    const std::string_view kept = std::string_view(line).substr(0, max_len);
    text.chars.insert(text.chars.end(), kept.begin(), kept.end());
    ends.push_back(text.chars.size());
  }
  text.lines.reserve(ends.size());
  std::size_t start = 0;
  for (std::size_t end : ends) {
    text.lines.emplace_back(text.chars.data() + start, end - start);
    start = end;
  }
  units->close(unit);
  unprepfil(path, compressed);
  return text;
}

bool LineCursor::next(std::string& line) {
  if (at_end()) return false;
  line = text.lines[pos++];
  return true;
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
  for (int c = first; c <= last; ++c) {
    if (c >= 1 && static_cast<std::size_t>(c) <= line.size()) out[c - first] = line[c - 1];
  }
  return out;
}

bool starts_with(std::string_view line, std::string_view head) {
  return line.substr(0, head.size()) == head;
}

std::vector<std::string> split_words(std::string_view line, bool quotes) {
  // Blanks, tabs and the control characters (codes 0-31 and 127) separate
  // words.
  auto blank = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 127;
  };
  // Calls word(start, length) for every word.
  auto scan = [&](auto&& word) {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && blank(line[i])) ++i;
      if (i >= line.size()) break;
      std::size_t start = i;
      bool in_quote = false;
      while (i < line.size() && (in_quote || !blank(line[i]))) {
        if (quotes && (line[i] == '"' || line[i] == '\'')) in_quote = !in_quote;
        ++i;
      }
      word(start, i - start);
    }
  };
  // Counted first, so that the list is made at its size at once.
  std::size_t n = 0;
  scan([&](std::size_t, std::size_t) { ++n; });
  std::vector<std::string> words;
  words.reserve(n);
  scan([&](std::size_t start, std::size_t length) { words.emplace_back(line.substr(start, length)); });
  return words;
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
  std::string packed;
  for (char c : text)
    if (c != ' ') packed.push_back(c);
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
  std::string line;
  if (n <= 0) return cur.next(line);  // an empty record still takes its line
  while (static_cast<int>(values.size()) < n) {
    if (!cur.next(line)) return false;
    for (char& c : line)
      if (c == ',') c = ' ';
    for (const std::string& w : split_words(line)) {
      if (static_cast<int>(values.size()) == n) break;
      float v = 0.0f;
      if (!read_real(w, v)) return false;
      values.push_back(v);
    }
  }
  return true;
}

void library_input_error(std::string_view routine, const LibraryText& text) {
  immediate_stop(std::string(routine) + ": input error reading " + text.path);
}

