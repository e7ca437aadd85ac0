#include "residues/model_files.h"

#include <cctype>
#include <cstdio>

#include "residues/columns.h"

bool open_and_read(int unit, std::string_view name, int err, std::string& text) {
  (void)unit;
  (void)err;
  std::string path(cols::trim(name));
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return false;
  text.clear();
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, n);
  std::fclose(fp);
  return true;
}

bool write_whole_file(int unit, std::string_view name, std::string_view text) {
  (void)unit;
  std::string path(cols::trim(name));
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  std::fwrite(text.data(), 1, text.size(), fp);
  std::fclose(fp);
  return true;
}

bool has_word_nocase(std::string_view text, std::string_view word) {
  word = cols::trim(word);
  if (word.empty()) return false;
  auto eq = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  };
  for (std::size_t p = 0; p + word.size() <= text.size(); ++p) {
    if (p > 0 && text[p - 1] != ' ') continue;
    std::size_t e = p + word.size();
    if (e < text.size() && text[e] != ' ') continue;
    bool same = true;
    for (std::size_t k = 0; k < word.size() && same; ++k) same = eq(text[p + k], word[k]);
    if (same) return true;
  }
  return false;
}
