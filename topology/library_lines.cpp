#include "topology/library_lines.h"

#include "foundation/convert.h"
#include "foundation/words.h"

std::vector<std::string> library_words(std::string_view line, std::size_t capacity,
                                       std::size_t width) {
  std::vector<std::string> words = str_sn3(line, capacity);
  for (std::string& w : words)
    if (w.size() > width) w.resize(width);
  return words;
}

std::string_view before_comment(std::string_view line) {
  const std::size_t bang = line.find('!');
  return bang == std::string_view::npos ? line : line.substr(0, bang);
}

std::string_view word_at(const std::vector<std::string>& words, std::size_t k) {
  return k < words.size() ? std::string_view(words[k]) : std::string_view();
}

float word_real(const std::vector<std::string>& words, std::size_t k) {
  float x = 0.0f;
  int ierr = 0;
  if (k < words.size()) str_r(words[k], x, ierr);
  return ierr == 0 ? x : 0.0f;
}

int word_int(const std::vector<std::string>& words, std::size_t k) {
  int i = 0;
  int ierr = 0;
  if (k < words.size()) str_i(words[k], i, ierr);
  return ierr == 0 ? i : 0;
}
