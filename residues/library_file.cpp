#include "residues/library_file.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "foundation/run_end.h"

LibraryText read_library_file(int unit, std::string_view path, std::size_t max_len) {
  (void)unit;
  LibraryText text;
  text.path = std::string(path);
  std::ifstream in(text.path);
  if (!in) return text;
  text.opened = true;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > max_len) line.resize(max_len);
    text.lines.push_back(std::move(line));
  }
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
  std::vector<std::string> words;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || std::iscntrl(static_cast<unsigned char>(c)); };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    bool in_quote = false;
    while (i < line.size() && (in_quote || !blank(line[i]))) {
      if (quotes && (line[i] == '"' || line[i] == '\'')) in_quote = !in_quote;
      ++i;
    }
    words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

bool read_real(std::string_view word, float& value) {
  std::string w(word);
  while (!w.empty() && w.back() == ' ') w.pop_back();
  std::size_t b = w.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  w = w.substr(b);
  for (char& c : w)
    if (c == 'd' || c == 'D') c = 'e';
  char first = w[0];
  if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '+' || first == '-' || first == '.'))
    return false;
  char* end = nullptr;
  double v = std::strtod(w.c_str(), &end);
  if (end == w.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  value = static_cast<float>(v);
  return true;
}

bool read_int(std::string_view word, int& value) {
  float v = 0.0f;
  if (!read_real(word, v) || std::fabs(v) > 2.0e9f) return false;
  value = static_cast<int>(std::lround(v));
  return true;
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

std::string_view trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

std::string_view rtrim(std::string_view s) {
  std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

std::string pad(std::string_view s, std::size_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, ' ');
  return out;
}

bool same_text(std::string_view a, std::string_view b) { return rtrim(a) == rtrim(b); }

bool has_word(std::string_view text, std::string_view word) {
  std::string_view w = trim(word);
  if (w.empty()) return false;
  std::size_t at = text.find(w);
  while (at != std::string_view::npos) {
    bool left = at == 0 || text[at - 1] == ' ';
    std::size_t end = at + w.size();
    bool right = end == text.size() || text[end] == ' ';
    if (left && right) return true;
    at = text.find(w, at + 1);
  }
  return false;
}
