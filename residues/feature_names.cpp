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
    std::vector<std::string> words = split_words(line);
    // An entry of fewer than four words names blank files.
    qfxfiles[entries][1] = words.size() > 2 ? words[2].substr(0, 256) : "";
    qfxfiles[entries][2] = words.size() > 3 ? words[3].substr(0, 256) : "";
  }
  nqfxfiles = std::min(entries, MAX_QFXFILES);
}
