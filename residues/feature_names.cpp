#include "residues/feature_names.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/convert.h"
#include "foundation/messages.h"
#include "residues/library_file.h"

void rdfeats(int unit, std::string_view path, std::array<std::string, 34>& grpnam, int& nmthcns,
             int& nfeat, int& nphycns) {
  constexpr std::string_view routine = "rdfeats";
  constexpr int MMTHCNS = 10, MFEATS = 7, MPHYCNS = 33;
  LibraryText text = read_library_file(unit, path);
  LineCursor cur(text);
  auto count = [&](int limit, std::string_view name) {
    std::vector<float> v;
    if (!read_record(cur, 1, v)) library_input_error(routine, text);
    const int n = nearest_int(v[0]);
    if (n > limit) wrtmsg(223, routine, {.I = {n, limit}, .S = {name}});
    return n;
  };
  nmthcns = count(MMTHCNS, "MMTHCNS");
  nfeat = count(MFEATS, "MFEATS");
  nphycns = count(MPHYCNS, "MPHYCNS");
  std::string line;
  if (!cur.next(line)) library_input_error(routine, text);  // the heading
  for (int g = 1; g <= nphycns; ++g) {
    if (!cur.next(line)) library_input_error(routine, text);
    if (g <= MPHYCNS) grpnam[g] = field(line, 6, 45);  // columns 6-45: the name
  }
  // Counts beyond the tables would send their users outside them.
  nmthcns = std::min(nmthcns, MMTHCNS);
  nfeat = std::min(nfeat, MFEATS);
  nphycns = std::min(nphycns, MPHYCNS);
}

namespace {

// The words of a line of the feature-table file list: separated by blanks,
// a word in double quotes taken without them and with its blanks (a path
// under a folder whose name has a blank). Neither is cut.
std::vector<std::string> qfx_list_words(std::string_view line) {
  // Blanks, tabs and the other control characters part words, as in every
  // library file.
  auto separates_words = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; };
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (separates_words(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    if (line[i] == '"') {
      end = line.find('"', i + 1);
      if (end != std::string_view::npos) {
        words.emplace_back(line.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      end = i;  // no closing quote: a plain word
    }
    while (end < line.size() && !separates_words(line[end])) ++end;
    words.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace

void rdqfxfil(int unit, std::string_view path, std::array<std::array<std::string, 3>, 11>& qfxfiles,
              int& nqfxfiles) {
  constexpr std::string_view routine = "rdqfxfil";
  constexpr int MAX_QFXFILES = 10;
  LibraryText text = read_library_file(unit, path);
  int entries = 0;
  for (const std::string_view line : text.lines) {
    if (!line.empty() && line[0] == '#') continue;
    ++entries;
    if (entries > MAX_QFXFILES) {
      wrtmsg(223, routine, {.I = {entries, MAX_QFXFILES}, .S = {"MAX_QFXFILES"}});
      continue;
    }
    std::vector<std::string> words = qfx_list_words(line);
    // An entry of fewer than four words names blank files.
    qfxfiles[entries][1] = words.size() > 2 ? words[2] : "";
    qfxfiles[entries][2] = words.size() > 3 ? words[3] : "";
  }
  nqfxfiles = std::min(entries, MAX_QFXFILES);
}
