/*
 * Builds output file names from the run's settings and finds input files on disk. gennam2 composes
 * a name wherever a setting asks for the default, and top_file_name feeds it from the settings
 * record. fullfn probes directories, extensions and compressed forms; pdbnam relies on it for atom
 * files and then falls back on the entry list that ipdbnam loads. ipdbnam works in two passes:
 * mode 1 only counts lines, and a later call in another mode fills the arrays, which must have
 * been allocated in between.
 */
#include "state/file_names.h"

#include <algorithm>
#include <vector>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "foundation/words.h"
#include "state/pdbnam_common.h"
#include "state/top_common.h"

namespace {

constexpr int kMaxListEntries = 20;

// A number in four columns, its leading blanks written as "0": 7 gives
// 0007, -5 gives 00-5, 10000 gives ****.
std::string four_digits(int n) {
  std::string s = fmt_i(n, 4);
  // The last column is left out: a right-justified number has no blank there.
  for (int k = 0; k < 3; ++k)
    if (s[static_cast<size_t>(k)] == ' ') s[static_cast<size_t>(k)] = '0';
  return s;
}

void cut(std::string& s, size_t capacity) {
  if (s.size() > capacity) s.resize(capacity);
}

// The entries of a ":"-list without surrounding blanks; a list of no
// entries gives one empty entry.
std::vector<std::string> list_entries(std::string_view list) {
  std::vector<std::string> entries;
  for (const std::string& e : str_sn5(list, kMaxListEntries, ':'))
    entries.emplace_back(trim_both(e));
  // The single empty entry makes fullfn's nested loops run once for a blank list; without it,
  // blank directories would keep the extensions from being tried.
  if (entries.empty()) entries.emplace_back();
  return entries;
}

// True when row i lies within the array's bounds.
template <class Array>
bool in_bounds(const Array& a, int i) {
  // The allocation test comes first, so bounds are read only from an array that has them.
  return a.allocated() && i >= a.lower(1) && i <= a.upper(1);
}

}  // namespace

// fname is both request and result: it is replaced only if it matches DEFAULT, and any other name
// is left as it is. Root "abc", id ".B", numbers 1 and 7 and extension ".pdb" give
// "abc.B00010007.pdb".
void gennam2(std::string_view root, std::string_view file_id, std::string_view default_id,
             int n1, int n2, std::string& fname, std::string_view ext, size_t capacity) {
  if (!strgin(fname, "DEFAULT")) return;
  std::string_view id = strgin(file_id, "DEFAULT") ? default_id : file_id;
  std::string name = std::string(trim(root)) + std::string(trim_both(id));
  const int len = static_cast<int>(name.size());
  if (static_cast<size_t>(len) + 5 > capacity)
    wrtmsg(223, "gennam2", {.I = {len + 5, 5}, .S = {"LEN(FNAME)"}});
  name += four_digits(n1) + four_digits(n2);
  name = std::string(trim(name)) + std::string(trim_both(ext));
  // Cutting comes last, so the result never exceeds capacity; an overlong name loses characters
  // from its end, the extension first.
  cut(name, capacity);
  fname = name;
}

// Works on a copy of the slot's text, so the setting still says DEFAULT afterwards and a later
// call can build a new name from changed numbers.
std::string top_file_name(top_common& top, int slot, std::string_view default_id, size_t capacity) {
  std::string name = top.s(slot);
  gennam2(top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), default_id, top.i(topvar::ID1),
          top.i(topvar::ID2), name, top.s(topvar::FILE_EXT), capacity);
  return name;
}

bool one_output_format(top_common& top, int slot, std::string_view variable,
                       std::string_view formats, std::string_view routine,
                       std::string_view file, bool first_value_counts_once) {
  std::string named(trim_both(top.s(slot)));
  int count = 0;
  // Formats are counted before further values are appended to named; otherwise a later value would
  // count here and again in the loop below.
  for (std::string_view word : str_sn3(formats, kMaxListEntries)) count += strgin(named, word);
  // A first value that matches two format words counts 2 and is refused, but with this flag it
  // counts 1 and passes.
  if (first_value_counts_once) count = std::min(count, 1);
  for (int e = 2; e <= top.len(KIND_STRING, slot); ++e) {
    const std::string_view more = trim_both(top.s(slot, e));
    if (more.empty()) continue;
    named.append(" ").append(more);
    // Each further nonblank value counts as one format, whether or not it matches a known word.
    ++count;
  }
  if (count <= 1) return true;
  wrtmsg(928, routine, {.S = {variable, named, file}});
  return false;
}

void prefix(std::string_view dir, std::string& fname) {
  dir = trim_both(dir);
  if (dir.empty()) return;
  std::string_view name = without_leading_blanks(fname);
  // The result is built in a separate string because name is a view into fname, which must stay
  // unchanged until the join is done.
  std::string joined(dir);
  if (!dir.ends_with('/') && !name.starts_with('/')) joined += '/';
  joined += name;
  fname = joined;
}

void adddir(std::string& dir, size_t capacity) {
  std::string_view d = trim(dir);
  // A directory that already fills capacity has no room for the slash and stays as it is: with
  // capacity 5, "/dat" becomes "/dat/" but "/data" is unchanged.
  if (d.empty() || d.ends_with('/') || d.size() >= capacity) return;
  dir = std::string(d) + "/";
}

FoundFile fullfn(std::string_view dirs, std::string_view name, std::string_view exts, int stop,
                 int verbose) {
  const std::string nm(trim_both(name));
  FoundFile result;
  // Records each candidate before testing it, so when the search stops at a hit, result already
  // describes that file.
  auto exists = [&](const std::string& candidate, int compressed) {
    if (verbose == 1) wrtmsg(229, "fullfn", {.S = {candidate}});
    result.full = candidate;
    result.compressed = compressed;
    return filexs(candidate);
  };
  // The name, then with the prefix "pdb", each plain and with ".Z".
  auto try_forms = [&](const std::string& dir, const std::string& ext) {
    for (const std::string& stem : {dir + nm + ext, dir + "pdb" + nm + ext})
      if (exists(stem, 0) || exists(stem + ".Z", 1)) return true;
    return false;
  };
  // The bare name is tried first, so a file reachable as given wins over those in the listed
  // directories.
  if (try_forms("", "")) return result;

  // An absolute name ignores dirs, but the one empty directory still lets the extensions be tried.
  std::vector<std::string> dir_list =
      nm.starts_with('/') ? std::vector<std::string>{""} : list_entries(dirs);
  std::vector<std::string> ext_list = list_entries(exts);
  for (std::string& dir : dir_list) {
    // An empty directory gets no slash, which would turn a relative name into one under the root.
    if (!dir.empty() && !dir.ends_with('/')) dir += '/';
    for (const std::string& ext : ext_list)
      if (try_forms(dir, ext)) return result;
  }

  if (stop == 1) {
    wrtmsg(230, "fullfn", {.S = {nm, dirs, exts}});
    finish(1);
  }
  // full still holds the last candidate tried, so callers must check not_found before using it.
  result.not_found = 1;
  result.compressed = 0;
  return result;
}

void atom_file_missing(std::string_view dirs, std::string_view code, int err) {
  // A file that is there only gzip-compressed, or only as mmCIF, is named
  // with what to do.
  const FoundFile gz = fullfn(dirs, code, kGzipAtomFileExtensions, 0, 0);
  // Both probes run with stop and verbose at 0, so a miss neither ends the search with an error
  // nor logs the candidates. Exactly one of the three messages is written, gzip taking precedence
  // over mmCIF.
  if (gz.not_found == 0) {
    wrtmsg(977, "pdbnam", {.err = err, .S = {gz.full}});
    return;
  }
  const FoundFile cif = fullfn(dirs, code, kMmcifAtomFileExtensions, 0, 0);
  if (cif.not_found == 0)
    wrtmsg(978, "pdbnam", {.err = err, .S = {cif.full}});
  else
    wrtmsg(217, "pdbnam", {.err = err, .S = {code, dirs, kAtomFileExtensions}});
}

// found tells where the name came from: 0 for the directory search, -1 for the entry list, 1 for
// neither.
AtomFile pdbnam(std::string_view dirs, std::string_view code, int err, int verbose,
                const pdbnam_common& list, bool report) {
  AtomFile result;
  FoundFile search = fullfn(dirs, code, kAtomFileExtensions, 0, verbose);
  if (!search.not_found) {
    result.name = search.full;
    result.found = 0;
    result.compressed = search.compressed;
    return result;
  }

  // The entry list knows a structure by the first four characters of its
  // code; a code of five characters in the list never matches.
  std::string key(without_leading_blanks(code).substr(0, 4));
  // Key and entry are compared with their trailing blanks, so the key is brought to five
  // characters: "1abcA" gives "1abc ".
  key.resize(4, ' ');
  key += ' ';
  for (int i = 1; i <= list.npdbfil; ++i) {
    if (!in_bounds(list.pdbfil, i) || !in_bounds(list.pdblst, i)) break;
    if (list.pdblst(i).view() != key) continue;
    std::string file = list.pdbfil(i).str();
    auto exists = [&](const std::string& candidate, int compressed) {
      if (verbose > 0) wrtmsg(216, "pdbnam", {.S = {candidate}});
      result.name = candidate;
      result.compressed = compressed;
      return filexs(candidate);
    };
    // The form named in the list is tried first, then its compressed or plain counterpart.
    bool found;
    if (file.size() < 2)
      found = exists(file, 0);
    else if (file.ends_with(".Z"))
      found = exists(file, 1) || exists(nozfnam(file), 0);
    else
      found = exists(file, 0) || exists(file + ".Z", 1);
    if (found) {
      result.found = -1;
      return result;
    }
    // Only the first matching entry counts; if its file is missing, later entries with the same
    // code are not tried.
    break;
  }

  if (report) atom_file_missing(dirs, code, err);
  result.name = "file-not-found";
  result.found = 1;
  result.compressed = 0;
  return result;
}

void ipdbnam(Units& units, int unit, std::string_view fname, pdbnam_common& list, int mode) {
  int compressed = 0;
  // A list that cannot be opened counts as empty, so pdbnam then has no entries to search.
  if (openf4(units, unit, fname, "OLD", "SEQUENTIAL", "FORMATTED", 4, 0, compressed) != kOpened) {
    list.npdbfil = 0;
    return;
  }
  UnitFile* file = units.get(unit);
  std::string line;
  int lines = 0;
  if (mode == 1) {
    while (file->read_line(line)) ++lines;
    units.close(unit);
    list.npdbfil = lines;
    return;
  }

  // Store only rows that the sized arrays hold.
  int stored = 0;
  while (file->read_line(line)) {
    ++lines;
    if (in_bounds(list.pdbfil, lines) && in_bounds(list.pdblst, lines)) {
      list.pdbfil(lines) = std::string_view(line).substr(0, 128);
      stored = lines;
    }
  }
  units.close(unit);
  // npdbfil still holds the count from the earlier pass. If the file now has 10 lines but the
  // arrays hold 8 rows, npdbfil becomes 10 here and is then lowered to the 8 stored.
  if (lines != list.npdbfil) {
    wrtmsg(219, "ipdbnam");
    list.npdbfil = lines;
  }
  // A list longer than its arrays keeps the rows that were stored.
  list.npdbfil = std::min(list.npdbfil, stored);

  for (int i = 1; i <= list.npdbfil; ++i) {
    std::string name = list.pdbfil(i).str();
    std::string root = rootfn2(name);
    if (root.size() < 4) wrtmsg(220, "ipdbnam", {.S = {name}});
    std::string_view code = root;
    // "pdb1abc" is stored as "1abc", the form in which pdbnam looks it up.
    if (code.starts_with("pdb")) code.remove_prefix(3);
    list.pdblst(i) = code.substr(0, 5);
  }
}
