// Text operations of the TOP language: whole words, quotes, upper-casing
// outside quotes, the split of assignment values and the reading of numbers
// and switches. Texts are std::string values whose trailing blanks do not
// count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace toptext {

// A delimiter: character codes 0 to 32 and 255.
inline bool delim(char c) {
  auto u = static_cast<unsigned char>(c);
  return u <= 32 || u == 255;
}

std::string_view rtrim(std::string_view s);
std::string_view ltrim(std::string_view s);
std::string_view trim(std::string_view s);
// Trailing blanks ignored.
bool same(std::string_view a, std::string_view b);
std::string upper(std::string_view s);

// 1-based position of the first whole-word occurrence of w (leading and
// trailing blanks of w ignored) in s: bounded by blanks or the ends of s.
// 0 when absent.
int indexw(std::string_view s, std::string_view w);
// indexw + trimmed length of w - 1, or 0.
int indexwr(std::string_view s, std::string_view w);

// The first word of s (words are runs of non-delimiters); blank when none.
// end receives the 1-based position of its last character (0 when none).
std::string_view first_word(std::string_view s, int* end = nullptr);

// s[p] (0-based) is a quote not preceded by a backslash.
bool isprime(std::string_view s, size_t p);
// Upper-cases the letters outside quoted parts.
void upperp(std::string& s);
// Position (1-based) of the first occurrence of t outside quoted parts; 0
// when absent or when a quoted part is left open.
int indexs(std::string_view s, std::string_view t);

// The split of assignment values: words separated by delimiters, a quoted
// part is one word without its quotes, backslash-quote and a pair of
// backslashes stand for a quote. An odd number of quotes ends the run at
// once. words is reused (no allocation once it has grown).
void split_values(std::string_view s, std::vector<std::string>& words, int& count);
// Words of s separated by delimiters, a quoted part counting as one word.
void split_quoted(std::string_view s, std::vector<std::string>& words, int& count);

// Reads a real from the first word of s; false when s is not a number.
bool read_real(std::string_view s, float& x);
// Nearest integer, halves away from zero.
int nint(float x);
// Reads ON or OFF (any case) from the first word of s.
bool read_onoff(std::string_view s, bool& l);

// Replaces every occurrence of t by r, never rescanning an inserted r.
void subs2(std::string& s, std::string_view t, std::string_view r);
// Replaces macro m by v, or removes it when v is blank.
void submac(std::string& s, std::string_view m, std::string_view v);

// An integer right-adjusted in npre positions ("*" on overflow).
std::string i_str(int i, int npre);
// A real with ndec decimals and the decimal point at position npre.
std::string r_str(float x, int npre, int ndec);

}  // namespace toptext
