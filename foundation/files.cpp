#include "foundation/files.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

// Replaces every occurrence of from in s by to.
void replace_all(std::string& s, const std::string& from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// One kind of reference: open + NAME + close. A value that holds a reference
// again is expanded in a later round; the rounds are bounded so that a value
// that refers to itself cannot loop for ever.
void expand_refs(std::string& s, std::string_view open, char close) {
  constexpr int kMaxRounds = 64;
  for (int round = 0; round < kMaxRounds; ++round) {
    std::string_view head = std::string_view(s).substr(0, kMaxFileName);
    size_t a = head.find(open);
    size_t b = head.find(close);
    if (a == std::string_view::npos || b == std::string_view::npos || b < a) return;
    std::string name(head.substr(a + open.size(), b - a - open.size()));
    std::string ref = std::string(open) + name + close;
    const char* v = std::getenv(name.c_str());
    std::string_view value = v ? v : "";
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    replace_all(s, ref, value);
  }
}

}  // namespace

std::string expand(std::string_view text) {
  std::string s(text);
  expand_refs(s, "${", '}');
  expand_refs(s, "$(", ')');
  return s;
}

bool filexs(std::string_view name) {
  std::string path = expand(name);
  while (!path.empty() && path.back() == ' ') path.pop_back();
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string zfnam(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string s(name);
  if (!name.ends_with(".Z")) s += ".Z";
  return s;
}

std::string nozfnam(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.ends_with(".Z")) name.remove_suffix(2);
  return std::string(name);
}
