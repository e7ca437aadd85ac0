/*
 * Resolves text references to residues and atoms into 1-based indices of a structure, and writes
 * indices back as text. A residue specification is parsed, matched against residue numbers and
 * chains, then shifted by its offset; an atom look-up finds its residue first and then scans that
 * residue's atoms. References relative to a residue list take their residue from the list instead
 * and end in the same kind of name scan. Index look-ups return 0 for not found, so callers test
 * the result before using it as a subscript.
 */
#include "residues/atom_specs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/atom_names.h"
#include "residues/columns.h"
#include "state/model_common.h"


namespace {

// i is 1-based and must lie within the span.
char chain_of(std::span<const char> chain, int i) { return chain[i - 1]; }

// True when `word` (blanks trimmed, not blank) occurs in `text` preceded by
// the start or a blank and followed by the end of the trimmed text or a blank.
bool whole_word(std::string_view text, std::string_view word) {
  word = trim_both(word);
  if (word.empty()) return false;
  text = trim(text);
  // The search resumes one character on, not past the hit. For "10" in "110 10" the hit at 1 fails
  // because a "1" precedes it, and the hit at 4 succeeds.
  for (std::size_t p = text.find(word); p != std::string_view::npos;
       p = text.find(word, p + 1)) {
    bool before = p == 0 || text[p - 1] == ' ';
    std::size_t e = p + word.size();
    bool after = e == text.size() || text[e] == ' ';
    if (before && after) return true;
  }
  return false;
}

// A number written in free format, rounded to the nearest integer; false
// when the text holds no number.
bool read_rounded(std::string_view s, int& value) {
  s = trim_both(s);
  if (s.empty()) return false;
  // Only the text up to the first blank is converted, and the copy gives strtod the terminator
  // that a view lacks.
  std::string t(s.substr(0, s.find(' ')));
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // Trailing characters as in "5A" are refused, and the size limit keeps the rounded result within
  // a 32-bit int. On failure value stays untouched.
  if (end == t.c_str() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 2.0e9) return false;
  // Halves round away from zero: "2.5" gives 3 and "-2.5" gives -3.
  value = static_cast<int>(std::lround(v));
  return true;
}

}  // namespace

// "10$-2:A" gives number "10", offset -2 and chain A. The colon is cut off first, so a "$" after
// it is never taken for an offset. Without a character after the colon the chain stays blank.
ResSpec resparse(std::string_view spec) {
  ResSpec r;
  std::string_view num = spec;
  std::size_t colon = spec.find(':');
  if (colon != std::string_view::npos) {
    num = spec.substr(0, colon);
    if (colon + 1 < spec.size()) r.chain = spec[colon + 1];
  }
  std::size_t dollar = num.find('$');
  if (dollar != std::string_view::npos) {
    if (!read_rounded(num.substr(dollar + 1), r.offset)) r.offset = 0;
    num = num.substr(0, dollar);
  }
  r.number = std::string(num.substr(0, 20));
  return r;
}

// The specification is the text searched and the residue's number is the word, so "10 11" matches
// residue 10 as well as 11. Swapping the two would lose this.
bool reseqv2(std::string_view number, char chain, std::string_view resnum, char reschain) {
  return chain == reschain && whole_word(number, resnum);
}

namespace {

// Index of the first residue that a parsed specification names, before the
// offset; 0 when none.
int first_match(const ResSpec& r, std::span<const ResNum> resnum,
                std::span<const char> chain, int nres) {
  // A number of one word (no blank inside, as a rule) is a whole word of a
  // residue's number only when it is that number without its blanks: a
  // comparison of texts in place of the search for the word (a model of
  // thousands of residues looks up thousands of atoms by name).
  const std::string_view word = trim_both(r.number);
  if (!word.empty() && word.find(' ') == std::string_view::npos) {
    for (int i = 1; i <= nres; ++i)
      if (chain_of(chain, i) == r.chain && trim_both(resnum[i - 1].view()) == word) return i;
    return 0;
  }
  // Reached by numbers of several words, where the lowest matching index wins, and by a blank
  // number, which matches nothing.
  for (int i = 1; i <= nres; ++i)
    if (reseqv2(r.number, r.chain, resnum[i - 1].view(), chain_of(chain, i))) return i;
  return 0;
}

}  // namespace

int iresind(std::string_view spec, std::span<const ResNum> resnum,
            std::span<const char> chain, int nres) {
  ResSpec r = resparse(spec);
  int e = first_match(r, resnum, chain, nres);
  // This test must come before the offset is added, or the clamp would turn a failed match into a
  // valid residue.
  if (e == 0) return 0;
  // An offset past either end stops at the end residue: with 50 residues, a match at 49 and offset
  // 5 give 50.
  return std::max(1, std::min(nres, e + r.offset));
}

int iresind2(std::string_view spec, std::span<const ResNum> resnum,
             std::span<const char> chain, int nres) {
  std::string_view t = spec;
  std::size_t k = t.find_first_not_of(' ');
  // "!12" gives index 12 directly, without a look at the numbers. It is not compared with nres, so
  // the caller has to check the range.
  if (k != std::string_view::npos && t[k] == '!') {
    int v = 0;
    return read_rounded(t.substr(k + 1), v) ? v : 0;
  }
  return iresind(spec, resnum, chain, nres);
}

int range_end(std::string_view spec, std::span<const ResNum> resnum, std::span<const char> chain,
              int nres) {
  if (trim(spec).empty()) return 0;
  std::string number(trim_both(resparse(spec).number));
  upper(number);
  // Only the number part counts, so "first:A" is an open end too, and so is ":A", whose number is
  // empty.
  if (number.empty() || number == "FIRST" || number == "LAST" || number == "@" || number == "X")
    return 0;
  const int i = iresind(spec, resnum, chain, nres);
  // 0 already stands for an open end, so a failed look-up needs a value of its own.
  return i == 0 ? -1 : i;
}

std::vector<int> iresinda(std::span<const std::string> specs, std::span<const ResNum> resnum,
                          std::span<const char> chain, int nres) {
  std::vector<int> out(specs.size());
  for (std::size_t k = 0; k < specs.size(); ++k) {
    out[k] = iresind(specs[k], resnum, chain, nres);
    // A failure is reported and leaves 0 in its slot, so results stay aligned with specs.
    if (out[k] == 0) wrtmsg(277, "iresinda", {.S = {specs[k]}});
  }
  return out;
}

std::string rnumchn(std::string_view resnum, char chain) {
  std::string s(trim(resnum));
  s += ':';
  s += chain;
  return padded(s, 7);
}

std::string atmreschn(std::string_view atmnam, std::string_view resnum, char chain) {
  std::string s(trim(atmnam));
  s += ':';
  s += rnumchn(resnum, chain);
  return padded(s, 12);
}

std::string resind(std::string_view spec, std::span<const ResNum> resnum,
                   std::span<const char> chain, int nres) {
  int i = iresind2(spec, resnum, chain, nres);
  // Needed because iresind2 passes a "!" index on unchecked. The text has the same 7 characters as
  // a normal identifier.
  if (i < 1 || i > nres) return "UNDEFD ";
  return rnumchn(resnum[i - 1].view(), chain_of(chain, i));
}

void resparse2(std::string_view spec, std::span<const ResNum> resnum,
               std::span<const char> chain, int nres, std::string& number, char& ch) {
  ResSpec r = resparse(spec);
  int e = first_match(r, resnum, chain, nres);
  // With no match the parsed text itself is returned, so a wildcard such as "@" can still reach
  // reseqv1.
  if (e == 0) {
    number = r.number;
    ch = r.chain;
    return;
  }
  int i = std::max(1, std::min(nres, e + r.offset));
  number = std::string(resnum[i - 1].view());
  ch = chain_of(chain, i);
}

// "@" in either number matches any number, and "@" as either chain matches any chain,
// independently: "@" with chain A accepts 10:A but not 10:B.
bool reseqv1(std::string_view num1, char chain1, std::string_view num2, char chain2) {
  bool num = num1.find('@') != std::string_view::npos || num2.find('@') != std::string_view::npos ||
             whole_word(num1, num2);
  return num && (chain1 == chain2 || chain1 == '@' || chain2 == '@');
}

int iatmr2(std::span<const int> iatmr1, int nres, int natm, int i) {
  if (i < 1 || i > nres) return 0;
  // In 0-based storage iatmr1[i] is the first atom of residue i + 1. With first atoms 1, 5, 9 and
  // natm 12, residue 2 ends at 8 and residue 3 at 12.
  return i < nres ? iatmr1[i] - 1 : natm;
}

int natmres(std::span<const int> iatmr1, int i, int nres, int natm) {
  if (i < 1 || i > nres) return 0;
  return iatmr2(iatmr1, nres, natm, i) - iatmr1[i - 1] + 1;
}

int indxatm(std::string_view name, int ires, const StructView& s) {
  if (ires < 1 || ires > s.nres) return 0;
  // Both limits are clamped so that the scan stays within 1..natm whatever the first-atom table
  // holds; an empty range gives 0.
  int a1 = std::max(1, s.iatmr1[ires - 1]);
  int a2 = std::min(s.natm, iatmr2(s.iatmr1, s.nres, s.natm, ires));
  for (int a = a1; a <= a2; ++a)
    if (whole_word(s.atmnam[a - 1].view(), name)) return a;
  return 0;
}

namespace {

// Splits "name:spec"; false (message 278) when there is no ":" or it is first.
bool split_ident(std::string_view ident, std::string_view routine, std::string_view& name,
                 std::string_view& spec) {
  // The first colon splits, so "CA:10:A" gives "CA" and "10:A". Both views point into ident and
  // live only as long as its text.
  std::size_t colon = ident.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    wrtmsg(278, routine, {.S = {ident}});
    return false;
  }
  name = ident.substr(0, colon);
  spec = ident.substr(colon + 1);
  return true;
}

}  // namespace

int indxatm2(std::string_view ident, const StructView& s, int& ires) {
  ires = 0;
  std::string_view name, spec;
  if (!split_ident(ident, "indxatm2", name, spec)) return 0;
  ires = iresind(spec, s.resnum, s.chain, s.nres);
  if (ires == 0) return 0;
  // A result of 0 with ires above 0 means that the residue exists but lacks the atom.
  return indxatm(name, ires, s);
}

bool indxatm2n(std::span<const std::string> idents, const StructView& s, std::span<int> out) {
  bool all = true;
  for (std::size_t k = 0; k < idents.size(); ++k) {
    int ires;
    out[k] = indxatm2(idents[k], s, ires);
    // The loop goes on after a failure so that each element of out is set; out must be at least as
    // long as idents.
    all = all && out[k] > 0;
  }
  return all;
}

int indxatm3(std::string_view ident, const StructView& s, std::vector<int>& out) {
  out.clear();
  std::string_view name, spec;
  if (!split_ident(ident, "indxatm3", name, spec)) return 0;
  int ires = iresind(spec, s.resnum, s.chain, s.nres);
  if (ires == 0) return 0;
  std::string_view pat = trim_both(name);
  int a1 = std::max(1, s.iatmr1[ires - 1]);
  int a2 = std::min(s.natm, iatmr2(s.iatmr1, s.nres, s.natm, ires));
  for (int a = a1; a <= a2; ++a) {
    std::string_view n = trim_both(s.atmnam[a - 1].view());
    // Patterns match position by position over the full length: "HB#" takes HB1 and HB2, but
    // neither HB nor HB11.
    if (n.size() != pat.size()) continue;
    bool ok = true;
    for (std::size_t k = 0; k < n.size() && ok; ++k)
      ok = pat[k] == '#' ? (n[k] >= '0' && n[k] <= '9') : pat[k] == n[k];
    if (ok) out.push_back(a);
  }
  return static_cast<int>(out.size());
}

// "2SG" gives position 2 and name "SG"; "-C" gives position 0, offset -1 and name "C". A leading
// "*" ends the digits, so "*1HB" keeps the name "1HB".
AtomRef atmparse2(std::string_view ref) {
  AtomRef r;
  std::size_t k = 0;
  while (k < ref.size() && ref[k] >= '0' && ref[k] <= '9') {
    // Digits beyond this size are skipped but still consumed, so a long run cannot overflow.
    if (r.position < 100000) r.position = r.position * 10 + (ref[k] - '0');
    ++k;
  }
  if (k < ref.size()) {
    switch (ref[k]) {
      case '-': r.offset = -1; ++k; break;
      case '+': r.offset = 1; ++k; break;
      case '#': r.offset = 2; ++k; break;
      case '*': r.offset = 0; ++k; break;
      default: break;
    }
  }
  r.name = std::string(ref.substr(k));
  return r;
}

int atmparse(std::string_view ref, std::span<const int> reslist, std::string& name) {
  AtomRef r = atmparse2(ref);
  name = r.name;
  int n = static_cast<int>(reslist.size());
  // No digits and position 1 both mean the first entry of the list.
  int k = std::max(r.position, 1);
  if (k > n) {
    // No residue at that position: nothing outside the list is read.
    wrtmsg(283, "iresinda", {.I = {n}});
    return 0;
  }
  // The offset moves the residue index, not the list position: with the list 10, 20, "2-C" gives
  // residue 19. The sum may fall outside the structure, which iatint and i2atint check.
  return reslist[k - 1] + r.offset;
}

int iatint(std::string_view ref, const StructView& s, std::span<const int> reslist) {
  std::string name;
  int i = atmparse(ref, reslist, name);
  if (i < 1 || i > s.nres) return 0;
  return indxatm(name, i, s);
}

int i2atint(std::string_view ref, std::span<const AtomName> names,
            std::span<const int> resind, std::span<const int> reslist, int nres) {
  std::string name;
  int i = atmparse(ref, reslist, name);
  if (i < 1 || i > nres) return 0;
  // resind runs parallel to names and holds each entry's residue. The result is a 1-based position
  // in names, not an atom index of the structure.
  for (std::size_t k = 0; k < names.size(); ++k)
    if (resind[k] == i && whole_word(names[k].view(), name)) return static_cast<int>(k) + 1;
  return 0;
}

bool fndatms(std::span<const std::string> refs, const StructView& s,
             std::span<const int> reslist, std::span<int> out) {
  bool all = true;
  for (std::size_t k = 0; k < refs.size(); ++k) {
    // The message does not stop the look-up: " CA" can still be found, since whole_word trims the
    // name.
    if (refs[k].empty() || refs[k][0] == ' ') wrtmsg(247, "fndatms");
    out[k] = iatint(refs[k], s, reslist);
    all = all && out[k] > 0;
  }
  return all;
}

bool fndatms_entries(std::span<const std::string> refs, std::span<const AtomName> names,
                     std::span<const int> resind, int nres, std::span<const int> reslist,
                     std::span<int> out) {
  bool all = true;
  for (std::size_t k = 0; k < refs.size(); ++k) {
    if (refs[k].empty() || refs[k][0] == ' ') wrtmsg(247, "fndatms");
    out[k] = i2atint(refs[k], names, resind, reslist, nres);
    all = all && out[k] > 0;
  }
  return all;
}

std::vector<int> fndatmi(const StructView& s, std::string_view name) {
  std::vector<int> out(static_cast<std::size_t>(std::max(s.nres, 0)), 0);
  int found = 0;
  for (int i = 1; i <= s.nres; ++i) {
    int a1 = s.iatmr1[i - 1];
    // Such a residue is reported and keeps its 0, and it counts as not found in the total below.
    if (a1 < 1 || a1 > s.natm) {
      wrtmsg(284, "fndatmi", {.I = {a1, s.natm}});
      continue;
    }
    int a = indxatm(name, i, s);
    out[i - 1] = a;
    if (a > 0) ++found;
  }
  // Missing atoms are reported only for names that mnch_atom accepts; for others the zeros are the
  // only sign.
  if (mnch_atom(name) && found < s.nres)
    wrtmsg(285, "fndatmi", {.I = {s.nres, found}, .S = {name}});
  return out;
}

void newiatms2(std::span<const int> reslist, std::span<const int> iatmr1, int nres, int natm,
               std::span<int> out) {
  // A listed index outside 1..nres gives 0.
  for (std::size_t k = 0; k < reslist.size(); ++k)
    out[k] = iatmr2(iatmr1, nres, natm, reslist[k]);
}

bool chnbrk(int index, std::span<const int> list) {
  return std::find(list.begin(), list.end(), index) != list.end();
}

void compatm(std::span<const AtomName> a, std::span<const AtomName> b) {
  if (a.size() != b.size()) {
    wrtmsg(245, "compatm", {.I = {static_cast<int>(b.size()), static_cast<int>(a.size())}});
    return;
  }
  for (std::size_t e = 0; e < a.size(); ++e) {
    // Names are compared as words, so padding makes no difference. Only the first mismatch is
    // reported.
    if (!whole_word(a[e].view(), b[e].view())) {
      wrtmsg(246, "compatm", {.I = {static_cast<int>(e) + 1}, .S = {a[e].view(), b[e].view()}});
      return;
    }
  }
}

// The spans refer to the model's own storage while natm and nres are copies, so take a new view
// after the arrays are resized or the counts change.
StructView model_view(const model_common& mdl) {
  StructView s;
  s.resnum = span1(mdl.resnum);
  s.chain = span1(mdl.chain);
  s.iatmr1 = span1(mdl.iatmr1);
  s.atmnam = span1(mdl.atmnam);
  s.natm = mdl.natm;
  s.nres = mdl.nres;
  return s;
}

std::span<const int> segment_ends(const model_common& mdl) {
  // The clamp also keeps a negative count from becoming a huge span size.
  const int n = std::clamp(mdl.nsegm, 0, model_common::MAXSEG);
  return {mdl.iress2.data(), static_cast<std::size_t>(n)};
}
