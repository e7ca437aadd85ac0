#include "topology/topology_read.h"

#include <algorithm>
#include <array>
#include <string>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/atom_names.h"
#include "residues/model_files.h"
#include "residues/radii.h"
#include "residues/residue_types.h"
#include "topology/library_lines.h"

namespace {

constexpr std::string_view kRoutine = "read_topology";
constexpr std::string_view kNone = "NONE";
constexpr std::size_t kMaxWords = 50;

// Keywords of the topology file; the first four characters of a line's first
// word are looked up as a whole word of one entry.
enum Key {
  kMass = 1, kDecl, kDefa, kAuto, kResi, kGrou, kAtom, kBond, kAngl, kDihe, kImpr, kDono, kAcce,
  kIc, kPatc, kPres, kDele, kEnd
};
constexpr std::array<std::string_view, 18> kKeywordNames = {
    "MASS", "DECL", "DEFA", "AUTO", "RESI", "GROU", "ATOM", "BOND", "ANGL THET",
    "DIHE PHI", "IMPR IMPH", "DONO", "ACCE", "IC BILD", "PATC", "PRES", "DELE", "END"};
// The keyword tables are made when a topology file is first read.
const KeywordTable& keywords() {
  static const KeywordTable table(kKeywordNames);
  return table;
}

// Kinds of DELE lines.
enum DeleKind { kDelAtom = 1, kDelBond, kDelAngl, kDelDihe, kDelImpr, kDelDono, kDelAcce, kDelIc };
constexpr std::array<std::string_view, 8> kDeleKindNames = {"ATOM", "BOND", "ANGL THET", "DIHE PHI",
                                                           "IMPR", "DONO", "ACCE",      "IC BILD"};
const KeywordTable& dele_kinds() {
  static const KeywordTable table(kDeleKindNames);
  return table;
}

// The entry of a line's word: its first four characters without trailing
// blanks are the key (a word holds no blanks).
int find_key(std::string_view word, const KeywordTable& table) {
  return table.find(trim(word.substr(0, 4)));
}

// Clears every list of one entry (a redefinition starts from scratch).
void clear_entry(topol_common& top, int e) {
  top.ntatm[e] = 0;
  top.tfilatm[e].clear();
  top.tbnd[e].clear();
  top.tang[e].clear();
  top.tdih[e].clear();
  top.timp[e].clear();
  top.tic[e].clear();
  top.tdlatm[e].clear();
  top.tdlbnd[e].clear();
  top.tdlang[e].clear();
  top.tdldih[e].clear();
  top.tdlimp[e].clear();
}

// DEFA and PATC: the word after the first word that contains FIRS becomes
// the first patch, the word after the first that contains LAST the last
// patch; a key that is absent, or is the line's last word, changes nothing.
void read_patches(const LineWords& words, std::array<Chars<4>, 2>& patches) {
  constexpr std::array<std::string_view, 2> keys = {"FIRS", "LAST"};
  for (int k = 0; k < 2; ++k) {
    for (std::size_t w = 0; w < words.size(); ++w) {
      if (words[w].find(keys[k]) == std::string::npos) continue;
      if (w + 1 < words.size()) patches[k] = words[w + 1];
      break;
    }
  }
}

// AUTO: true when the first four characters of word 2 or 3 (blank-padded)
// occur in the entry of the keyword table, padded to 13 characters.
bool auto_flag(const LineWords& words, std::string_view entry) {
  const std::string padded_entry = padded(entry, 13);
  for (std::size_t w = 1; w <= 2 && w < words.size(); ++w)
    if (padded_entry.find(padded(words[w].substr(0, 4), 4)) != std::string::npos)
      return true;
  return false;
}

// The reading state of one file.
struct Reader {
  topol_common& top;
  const residues_common& residues;
  const radii_common& radii;
  std::array<Chars<4>, 2> defaults{Chars<4>(kNone), Chars<4>(kNone)};
  int entry = 0;            // current entry (residue type), 0 = none
  bool orphan_told = false;  // message 800 written for the lines without an entry
  LineWords words{};         // the words of the current line
  TypeIndex type_index{radii};
  LinePlace at{};            // the current line

  bool numbers(const LineWords& w, std::size_t first, std::size_t last) {
    return finite_words(w, first, last, kRoutine, at);
  }

  // True when the line has an entry to go to; the first line without one
  // after each entry line (or the start) is reported.
  bool has_entry(std::string_view line) {
    if (entry > 0) return true;
    if (!orphan_told) wrtmsg(800, kRoutine, {.S = {trim(line)}});
    orphan_told = true;
    return false;
  }

  void start_entry(const LineWords& words, bool patch) {
    const std::string_view name = word_at(words, 1);
    const int ir = icrm2int(residues, name.substr(0, 4));
    entry = 0;
    orphan_told = false;
    if (!numbers(words, 2, 2)) return;
    if (ir > topol_common::MRESTYP) {
      wrtmsg(223, kRoutine, {.I = {ir, topol_common::MRESTYP}, .S = {"MRESTYP"}});
      return;
    }
    if (ir < 1) {
      wrtmsg(240, kRoutine, {.S = {name}});
      return;
    }
    const int e = ir - 1;
    if (top.tdefd[e] == 1) {
      wrtmsg(241, kRoutine, {.S = {name}});
      clear_entry(top, e);
    }
    top.tdefd[e] = 1;
    top.tpatch[e] = patch ? 1 : 0;
    top.tresnam[e] = name.substr(0, 4);
    top.trechg[e] = word_real(words, 2);
    top.tdefpat[e] = defaults;
    top.ntres = std::max(top.ntres, ir);
    entry = ir;
  }

  // Message 231: the line names an atom type that the radius table lacks.
  void unknown_type(std::string_view type) {
    wrtmsg(231, kRoutine, {.I = {at.lineno}, .S = {type, at.path, trim_both(at.text)}});
  }

  void mass(const LineWords& words) {
    const std::string_view type = word_at(words, 2);
    if (!numbers(words, 3, 3)) return;
    const int t = type_index(type);
    if (t > topol_common::MATTYP) {
      wrtmsg(223, kRoutine, {.I = {t, topol_common::MATTYP}, .S = {"MATTYP"}});
    } else if (t < 1) {
      unknown_type(type);
    } else {
      top.tmass[t - 1] = word_real(words, 3);
    }
  }

  void atom(const LineWords& words) {
    const int e = entry - 1;
    const int n = top.ntatm[e] + 1;
    if (n > topol_common::MAPRES) {
      wrtmsg(223, kRoutine, {.I = {n, topol_common::MAPRES}, .S = {"MAPRES"}});
      return;
    }
    const std::string_view type = word_at(words, 2);
    if (!numbers(words, 3, 3)) return;
    // An atom named twice in one entry would stand twice in the residue.
    const Chars<4> name(word_at(words, 1).substr(0, 4));
    for (int j = 0; j < n - 1; ++j)
      if (top.tatnam[e][j] == name) {
        wrtmsg(921, kRoutine, {.I = {at.lineno}, .S = {trim(name.view()), at.path, trim_both(at.text)}});
        return;
      }
    top.tatnam[e][n - 1] = name;
    top.ttyp[e][n - 1] = type.substr(0, 4);
    top.tchg[e][n - 1] = word_real(words, 3);
    top.tatpos[e][n - 1] = n;
    top.ntatm[e] = n;
    top.tfilatm[e].push_back({name, top.tchg[e][n - 1]});
    if (type_index(type) < 1) unknown_type(type);
  }

  void ic(const LineWords& words) {
    auto& list = top.tic[entry - 1];
    const int n = static_cast<int>(list.size()) + 1;
    if (n > topol_common::MCNSRES) {
      wrtmsg(223, kRoutine, {.I = {n, topol_common::MCNSRES}, .S = {"MCNSRES"}});
      return;
    }
    if (!numbers(words, 5, 9)) return;
    topol_common::IcLine line;
    for (std::size_t k = 0; k < 4; ++k) line.ticnam[k] = word_at(words, k + 1).substr(0, 7);
    for (std::size_t k = 0; k < 5; ++k) line.ticval[k] = word_real(words, k + 5);
    list.push_back(line);
  }

  void dele(std::string_view line, const LineWords& words) {
    if (words.size() <= 2) {
      wrtmsg(244, kRoutine, {.I = {static_cast<int>(words.size())}});
      return;
    }
    const int e = entry - 1;
    switch (find_key(words[1], dele_kinds())) {
      case kDelAtom: {
        const int n = static_cast<int>(top.tdlatm[e].size()) + 1;
        if (n > topol_common::MAPRES)
          wrtmsg(223, kRoutine, {.I = {n, topol_common::MAPRES}, .S = {"MAPRES"}});
        else
          top.tdlatm[e].push_back(Chars<4>(words[2].substr(0, 4)));
        break;
      }
      case kDelBond: rdrtline<2>(words, 1, top.tdlbnd[e]); break;
      case kDelAngl: rdrtline<3>(words, 1, top.tdlang[e]); break;
      case kDelDihe: rdrtline<4>(words, 1, top.tdldih[e]); break;
      case kDelImpr: rdrtline<4>(words, 1, top.tdlimp[e]); break;
      case kDelDono:
      case kDelAcce:
      case kDelIc: break;
      default: wrtmsg(243, kRoutine, {.S = {trim(line)}});
    }
  }

  // One line; false at END.
  bool line(std::string_view raw) {
    ++at.lineno;
    at.text = raw;
    if (!raw.empty() && raw.front() == '*') return true;
    const std::string_view text = before_comment(raw);
    if (trim(text).empty()) return true;
    library_words(text, kMaxWords, words);
    if (words.empty()) return true;
    const int key = find_key(words[0], keywords());
    switch (key) {
      case kMass: mass(words); break;
      case kDecl:
      case kGrou:
      case kDono:
      case kAcce: break;
      case kDefa: read_patches(words, defaults); break;
      case kAuto:
        top.autang = auto_flag(words, kKeywordNames[kAngl - 1]) ? 1 : 0;
        top.autdih = auto_flag(words, kKeywordNames[kDihe - 1]) ? 1 : 0;
        break;
      case kResi: start_entry(words, false); break;
      case kPres: start_entry(words, true); break;
      case kEnd: return false;
      case kAtom:
      case kBond:
      case kAngl:
      case kDihe:
      case kImpr:
      case kIc:
      case kPatc:
      case kDele: {
        if (!has_entry(raw)) break;
        const int e = entry - 1;
        if (key == kAtom) atom(words);
        if (key == kBond) rdrtline<2>(words, 0, top.tbnd[e]);
        if (key == kAngl) rdrtline<3>(words, 0, top.tang[e]);
        if (key == kDihe) rdrtline<4>(words, 0, top.tdih[e]);
        if (key == kImpr) rdrtline<4>(words, 0, top.timp[e]);
        if (key == kIc) ic(words);
        if (key == kPatc) read_patches(words, top.tdefpat[e]);
        if (key == kDele) dele(raw, words);
        break;
      }
      default: {
        const std::string both = padded(words[0], 20) + padded(word_at(words, 1), 20);
        wrtmsg(238, kRoutine, {.S = {both}});
      }
    }
    return true;
  }
};

}  // namespace

template <int N>
void rdrtline(const LineWords& words, std::size_t from,
              std::vector<topol_common::RefGroup<N>>& list) {
  const int w = static_cast<int>(words.size() - std::min(from, words.size()));
  const int refs = std::max(w - 1, 0);
  if (refs % N != 0) wrtmsg(244, kRoutine, {.I = {w}});
  const int groups = refs / N;
  const int count = static_cast<int>(list.size());
  if (count + groups > topol_common::MCNSRES)
    wrtmsg(223, kRoutine, {.I = {count + groups, topol_common::MCNSRES}, .S = {"MCNSRES"}});
  const int stored = std::min(groups, topol_common::MCNSRES - count);
  for (int g = 0; g < stored; ++g) {
    topol_common::RefGroup<N> group;
    for (int k = 0; k < N; ++k)
      group[k] = words[from + 1 + g * N + k].substr(0, 7);
    list.push_back(group);
  }
}

template void rdrtline<2>(const LineWords&, std::size_t,
                          std::vector<topol_common::RefGroup<2>>&);
template void rdrtline<3>(const LineWords&, std::size_t,
                          std::vector<topol_common::RefGroup<3>>&);
template void rdrtline<4>(const LineWords&, std::size_t,
                          std::vector<topol_common::RefGroup<4>>&);

void read_topology(int unit, std::string_view path, bool append, topol_common& top,
                   const residues_common& residues, const radii_common& radii) {
  FileText text;
  if (!open_and_read(unit, path, 1, text)) return;
  if (!append || top.ntopf == 0) {
    top.ntopf = 1;
    top.ntres = std::min(residues.nrestyp, topol_common::MRESTYP);
    // Every entry is cleared, so that no entry beyond the residue types of
    // this read keeps data of an earlier library.
    for (int e = 0; e < topol_common::MRESTYP; ++e) {
      top.tdefd[e] = 0;
      clear_entry(top, e);
      top.tdefpat[e] = {Chars<4>(kNone), Chars<4>(kNone)};
    }
  } else {
    ++top.ntopf;
  }
  Reader reader{top, residues, radii};
  reader.at.path = path;
  for_each_library_line(text.view(), [&](std::string_view line) { return reader.line(line); });
}

void rdmodtop(int unit, std::string_view path, topol_common& top,
              const residues_common& residues) {
  constexpr std::string_view routine = "rdmodtop";
  // Every submodel starts as the full library: each atom's word is its type,
  // at the atom's file position.
  auto full_library = [&](int e) {
    auto& words = top.tsubtyp[e];
    words.clear();
    const int n = std::clamp(top.ntatm[e], 0, topol_common::MAPRES);
    for (int j = 0; j < n; ++j) {
      const int p = std::clamp(top.tatpos[e][j], 1, topol_common::MAPRES);
      if (static_cast<int>(words.size()) < p) words.resize(p);
      words[p - 1].fill(top.ttyp[e][j]);
    }
  };
  for (int e = 0; e < topol_common::MRESTYP; ++e) full_library(e);
  top.tsublines.fill(0);
  top.nsubm = 0;

  // Read-only: a missing library is reported (not counted as an error) and
  // reads as an empty one.
  FileText text;
  if (!open_and_read(unit, path, 0, text)) return;
  int entry = 0;  // current entry (residue type), 0 = none
  int lines = 0;  // atom lines read for it
  LineWords words;
  auto check_entry = [&] {
    if (entry == 0) return;
    const int natm = top.ntatm[entry - 1];
    if (lines < natm)
      wrtmsg(503, routine, {.I = {natm, lines}, .S = {top.tresnam[entry - 1].view()}});
    // More lines than atoms: the entry is not the one the lines were written
    // for (a library reduced to a submodel, read back), so the k-th line
    // need not be the k-th atom's. The entry keeps all its atoms, and
    // MAKE_TOPOLOGY_MODEL says so.
    if (lines > natm) {
      top.tsublines[entry - 1] = lines;
      full_library(entry - 1);
    }
  };
  for_each_library_line(text.view(), [&](std::string_view line) {
    const std::string_view key = line.substr(0, std::min<std::size_t>(4, line.size()));
    if (key == "RESI" || key == "PRES") {
      check_entry();
      lines = 0;
      const std::string name = padded(line.size() > 5 ? line.substr(5, 4) : "", 4);
      entry = icrm2int(residues, name);
      if (entry < 1 || entry > topol_common::MRESTYP) {
        wrtmsg(260, routine, {.S = {name}});
        entry = 0;
      }
    } else if (key == "ATOM") {
      if (entry == 0) {
        wrtmsg(502, routine);
        return true;
      }
      ++lines;
      // Lines beyond the table's atoms are not stored.
      if (lines > topol_common::MAPRES) return true;
      library_words(line.substr(4), topol_common::MSUBM, words, 4);
      auto& table = top.tsubtyp[entry - 1];
      if (static_cast<int>(table.size()) < lines) table.resize(lines);
      for (std::size_t m = 0; m < words.size(); ++m) table[lines - 1][m] = words[m];
      top.nsubm = std::max(top.nsubm, static_cast<int>(words.size()));
    }
    return true;
  });
  check_entry();
}
