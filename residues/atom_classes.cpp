/*
 * Turns the atom-class library into a flat table of "residue:atom" keys with a class number beside
 * them, and gives atoms their classes from it. Loading runs the same reader twice, first to count
 * and then to store, with the arrays grown in between. A single atom is classified by a scan of
 * the table; a whole model goes through a hash index built over the same table, with a memo of the
 * name pairs already found. The index holds views of the table's text, so the table must stay
 * unchanged while the index lives.
 */
#include "residues/atom_classes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/library_file.h"
#include "residues/name_pair_memo.h"
#include "residues/residue_types.h"
#include "state/atmcls_common.h"
#include "state/growth.h"
#include "state/model_common.h"
#include "state/run.h"

namespace {

// The key of an entry: residue name without trailing blanks, ":", atom name
// without leading blanks, cut to 9 characters.
std::string class_key(std::string_view resnam, std::string_view atmnam) {
  // An all-blank name gives npos, which the min turns into the name's size: substr then returns an
  // empty part instead of throwing.
  const std::string_view atom = atmnam.substr(std::min(atmnam.find_first_not_of(' '), atmnam.size()));
  const std::string_view residue = trim(resnam);
  std::string key;
  key.reserve(residue.size() + 1 + atom.size());
  key.append(residue).append(1, ':').append(atom);
  return key;
}

// An array not yet allocated counts as size 0, so capacities and look-up loops come out empty.
int bound(const auto& array) { return array.allocated() ? array.upper(1) : 0; }

}  // namespace

void read_atom_classes(atmcls_common& cls, int unit, std::string_view path, bool counting) {
  constexpr std::string_view routine = "rdatmcls";
  LibraryText text = read_library_file(unit, path, 30);
  // Both passes count from zero, so the storing pass gives the entries the same numbers as the
  // counting pass.
  cls.ngrpatm = 0;
  cls.nattmod = 0;
  const int mgrpatm = std::min(bound(cls.grpatm), bound(cls.iattmod));
  const int mattmod = std::min(bound(cls.attmod), bound(cls.iatmgrp));
  std::vector<std::string_view> words;
  for (const std::string_view line : text.lines) {
    // Columns 1-6 name the record (blank beyond the end of the line).
    const std::string_view head = trim(field_view(line, 1, 6));
    const std::string_view rest = field_view(line, 7, 30);
    if (head == "ATMGRP") {
      ++cls.ngrpatm;
      if (counting) continue;
      // The counter goes on rising past the capacity, so the message shows the number reached;
      // look-ups therefore limit nattmod by the array bounds.
      if (cls.ngrpatm > mgrpatm) {
        wrtmsg(223, routine, {.I = {cls.ngrpatm, mgrpatm}, .S = {"MGRPATM"}});
        continue;
      }
      std::string_view name = rest;
      name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
      cls.grpatm(cls.ngrpatm) = name.substr(0, 5);
      // Points at the entry that the next ATOM record will take: after 12 entries a new class gets
      // 13.
      cls.iattmod(cls.ngrpatm) = cls.nattmod + 1;
    } else if (head == "ATOM") {
      ++cls.nattmod;
      if (counting) continue;
      split_word_views(rest, words);
      if (cls.nattmod > mattmod) {
        wrtmsg(223, routine, {.I = {cls.nattmod, mattmod}, .S = {"MATTMOD"}});
        continue;
      }
      // An entry belongs to the latest ATMGRP record above it; one that comes before the first
      // such record gets class 0.
      cls.iatmgrp(cls.nattmod) = cls.ngrpatm;
      // A missing word becomes an empty part of the key. Words ALA and CB are stored as "ALA:CB".
      cls.attmod(cls.nattmod) =
          class_key(words.size() > 0 ? words[0] : "", words.size() > 1 ? words[1] : "").substr(0, 9);
    }
  }
}

void load_atom_classes(Run& run) {
  const std::string path = run.top.s(topvar::ATOM_CLASSES_FILE, 1);
  read_atom_classes(run.atmcls, 11, path, true);
  // Must stand between the passes: it needs the counts of the first, and the second stores nothing
  // beyond the arrays' bounds.
  update_mattmod_mgrpatm(run, run.top.i(topvar::OUTPUT_CONTROL, 5), 0, 0);
  read_atom_classes(run.atmcls, 11, path, false);
}

int iatmcls(const atmcls_common& cls, const residues_common& res, std::string_view resnam,
            std::string_view atmnam) {
  const std::string key = class_key(resnam, atmnam);
  const int n = std::min(cls.nattmod, std::min(bound(cls.attmod), bound(cls.iatmgrp)));
  for (int i = 1; i <= n; ++i)
    if (cls.attmod(i) == key) return cls.iatmgrp(i);
  // Hetero groups and names with H as first character get class 0 without a warning.
  if (!is_hetatm(res, resnam) && !(atmnam.size() > 0 && atmnam[0] == 'H'))
    wrtmsg(286, "iatmcls", {.S = {key, resnam}});
  return 0;
}

namespace {

// The entries of the class table by key, for classifying a whole model: the
// first entry of each key wins, as in the scan of iatmcls.
struct ClassIndex {
  const atmcls_common& cls;
  const residues_common& res;
  std::unordered_map<std::string_view, int> first;
  // The keys are views of the names passed in, so those names must outlive the index.
  std::unordered_map<std::string_view, bool> hetero;  // by residue name

  ClassIndex(const atmcls_common& c, const residues_common& r) : cls(c), res(r) {
    const int n = std::min(cls.nattmod, std::min(bound(cls.attmod), bound(cls.iatmgrp)));
    first.reserve(static_cast<std::size_t>(std::max(n, 0)));
    // emplace leaves a key that is already present alone, which is what makes the first entry win.
    for (int i = 1; i <= n; ++i) first.emplace(cls.attmod(i).trimmed(), cls.iatmgrp(i));
  }

  // The classes found so far, by the two names as the model holds them.
  // Only pairs with a class are kept, so that an unknown one is reported
  // for every atom as before.
  NamePairMemo<int> known;

  // As iatmcls.
  int of_model_names(std::string_view resnam, std::string_view atmnam) {
    std::uint64_t k = 0;
    // A pair that gives no memo key goes through the full look-up each time.
    const bool keyed = NamePairMemo<int>::key(resnam, atmnam, k);
    if (keyed)
      if (const int* c = known.find(k)) return *c;
    const int c = (*this)(resnam, atmnam);
    if (keyed && c != 0) known.keep(k, c);
    return c;
  }

  // As iatmcls.
  int operator()(std::string_view resnam, std::string_view atmnam) {
    const std::string key = class_key(resnam, atmnam);
    // The stored keys were trimmed, so the trailing blanks of a padded atom name must go too:
    // "ALA:CA  " is looked up as "ALA:CA".
    if (auto it = first.find(trim(key)); it != first.end()) return it->second;
    auto h = hetero.find(resnam);
    if (h == hetero.end()) h = hetero.emplace(resnam, is_hetatm(res, resnam)).first;
    if (!h->second && !(atmnam.size() > 0 && atmnam[0] == 'H'))
      wrtmsg(286, "iatmcls", {.S = {key, resnam}});
    return 0;
  }
};

}  // namespace

// Classifies all atoms under their own residue names first, then overwrites the classes of the
// bridged residues; the order matters, as the first loop would undo the second.
void atmcls(const atmcls_common& cls, const residues_common& res, model_common& mdl,
            std::span<const std::array<int, 2>> bridges) {
  ClassIndex class_of(cls, res);
  for (int i = 1; i <= mdl.natm; ++i) {
    const int r = mdl.iresatm(i);
    std::string_view rname = r >= 1 && r <= mdl.nres ? mdl.resnam(r).view() : std::string_view{};
    mdl.iatta(i) = class_of.of_model_names(rname, mdl.atmnam(i).view());
  }
  for (const auto& pair : bridges) {
    for (int r : pair) {
      if (r < 1 || r > mdl.nres) continue;
      const int first = mdl.iatmr1(r);
      // A residue ends just before the next one starts: with starts 33 and 39 its atoms are 33 to
      // 38. The last residue runs to natm.
      const int last = r < mdl.nres ? mdl.iatmr1(r + 1) - 1 : mdl.natm;
      for (int a = std::max(first, 1); a <= std::min(last, mdl.natm); ++a)
        mdl.iatta(a) = class_of("CSS", mdl.atmnam(a).view());
    }
  }
}
