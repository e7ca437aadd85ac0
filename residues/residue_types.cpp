/*
 * Holds the table of residue types and converts between its four notations: type number, residue
 * name, one-letter code and four-character name. read_restyp_lib fills the table and must run
 * before the rest, which search its rows or use the special type numbers it sets. Conversions
 * between two text notations go through the type number, where 0 means not found and comes out as
 * '#' characters. The array forms apply the same conversions element by element, and fixseq uses
 * the table to reduce a sequence to the types it keeps.
 */
#include "residues/residue_types.h"

#include <algorithm>
#include <type_traits>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/library_file.h"
#include "state/run.h"

namespace {

// Separator positions of a type line; npos where a separator is missing.
std::string_view between(std::string_view line, std::size_t open, std::size_t close) {
  // The test comes first because npos would spoil the arithmetic below. With separators at 4 and 9
  // the field is the four characters at 5 to 8.
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

// Rows are numbered from 1, so the 0 of a failed search is never in the table and the converters
// return their fill characters.
bool in_table(const residues_common& res, int type) { return type >= 1 && type <= res.nrestyp; }

}  // namespace

void read_restyp_lib(residues_common& res, int unit, std::string_view path) {
  constexpr std::string_view routine = "inires";
  // A line is read whole: only its first four fields are used, and a field
  // is cut to the width it is stored in.
  LibraryText text = read_library_file(unit, path);
  // A file that cannot be opened (reported) leaves the table as it was.
  if (!text.opened) return;
  int count = 0;
  std::string line;
  for (const std::string_view raw : text.lines) {
    if (!raw.empty() && raw[0] == '#') continue;
    // Tabs count as blanks, as in the other library files.
    line.assign(raw);
    std::replace(line.begin(), line.end(), '\t', ' ');
    std::size_t sep[4];
    std::size_t from = 0;
    bool complete = true;
    for (std::size_t& s : sep) {
      // After the first missing separator, from stays npos and so do all later positions; between
      // then returns empty fields for them.
      s = from == std::string::npos ? std::string::npos : line.find('|', from);
      if (s == std::string::npos) complete = false;
      from = s == std::string::npos ? s : s + 1;
    }
    if (!complete) wrtmsg(273, routine, {.S = {line}});
    // A type's number is its place among the lines not starting with '#'. An incomplete line is
    // reported but still takes a number, so the types after it keep theirs.
    ++count;
    if (count > residues_common::MRESTYP) {
      wrtmsg(223, routine, {.I = {count, residues_common::MRESTYP}, .S = {"MRESTYP"}});
      continue;  // the table holds 150 types; nothing is stored beyond it
    }
    std::string_view name = between(line, sep[0], sep[1]);
    std::size_t lead = name.find_first_not_of(' ');
    // Leading blanks go because int2str returns the first three characters of the stored name.
    name = lead == std::string_view::npos ? std::string_view{} : name.substr(lead);
    std::string_view code = trim_both(between(line, sep[1], sep[2]));
    std::string_view crm = trim_both(between(line, sep[2], sep[3]));
    res.resstr[count] = padded(name, residues_common::NAMELEN);
    // A type without a code is stored with a blank, not with the '#' that stands for an unknown
    // type.
    res.rescod[count] = code.empty() ? ' ' : code[0];
    res.rescrm[count] = padded(crm, 4);
  }
  // This has to be set before the lookups below, since istr2int searches only up to nrestyp.
  res.nrestyp = std::min(count, residues_common::MRESTYP);

  auto special = [&](std::string_view name) {
    int t = istr2int(res, name);
    // A special type that the library lacks is reported and gets number 0, so its code below
    // becomes '#'.
    if (t == 0) wrtmsg(255, routine, {.S = {name}});
    return t;
  };
  res.igap = special("GAP");
  res.igly = special("GLY");
  res.ihoh = special("HOH");
  res.icys = special("CYS");
  res.ipro = special("PRO");
  res.ibrk = special("BRK");
  res.iblk = special("BLK");
  res.gapcod = int2chr(res, res.igap);
  res.brkcod = int2chr(res, res.ibrk);
  res.blkcod = int2chr(res, res.iblk);
  res.glycod = int2chr(res, res.igly);
  res.procod = int2chr(res, res.ipro);
  res.cyscod = int2chr(res, res.icys);
  res.hohcod = int2chr(res, res.ihoh);
}

std::string int2str(const residues_common& res, int type) {
  // A stored name may hold several words; the first three characters serve as the name given back.
  return in_table(res, type) ? res.resstr[type].substr(0, 3) : "###";
}

char int2chr(const residues_common& res, int type) { return in_table(res, type) ? res.rescod[type] : '#'; }

std::string int2crm(const residues_common& res, int type) {
  return in_table(res, type) ? res.rescrm[type] : "####";
}

namespace {

// True when `word` (no delimiters at either end) stands in `names` between
// blanks or the ends of the text, as indexw finds it.
bool holds_word(std::string_view names, std::string_view word) {
  // A hit inside a longer word does not count, so the search goes on from the next character. For
  // "GLY" in "GLYX GLY" the hit at 0 fails because 'X' follows, and the one at 5 succeeds at the
  // end of the text.
  for (std::size_t p = names.find(word); p != std::string_view::npos; p = names.find(word, p + 1)) {
    const std::size_t end = p + word.size();
    if ((p == 0 || names[p - 1] == ' ') && (end == names.size() || names[end] == ' ')) return true;
  }
  return false;
}

}  // namespace

// Finds the type by any one of the words in its stored name and returns 0 for a blank or unknown
// name. When two rows share a word, the lower type number wins.
int istr2int(const residues_common& res, std::string_view name) {
  const std::string_view trimmed = trim_both(name);
  if (trimmed.empty()) return 0;
  // The word as indexw takes it, found once rather than per type.
  const int first = lenl(trimmed);
  const int last = len_trim(trimmed);
  if (last == 0 || first > last) return 0;
  // first and last are 1-based and inclusive, hence the shift by one for substr.
  const std::string_view word = trimmed.substr(static_cast<std::size_t>(first - 1),
                                               static_cast<std::size_t>(last - first + 1));
  for (int t = 1; t <= res.nrestyp; ++t)
    if (holds_word(res.resstr[t], word)) return t;
  return 0;
}

// Several types may carry the same code; the first row with it is returned, so going from type to
// code and back can end at a lower type number.
int ichr2int(const residues_common& res, char code) {
  for (int t = 1; t <= res.nrestyp; ++t)
    if (res.rescod[t] == code) return t;
  return 0;
}

// Compares with the four-character name as a whole, unlike istr2int, which accepts one word out of
// several.
int icrm2int(const residues_common& res, std::string_view name) {
  for (int t = 1; t <= res.nrestyp; ++t)
    if (text_eq(res.rescrm[t], name)) return t;
  return 0;
}

// An unknown code gives type 0, and from that "###"; the converters below pass on a failed search
// in the same way.
std::string chr2str(const residues_common& res, char code) { return int2str(res, ichr2int(res, code)); }
std::string chr2crm(const residues_common& res, char code) { return int2crm(res, ichr2int(res, code)); }
char str2chr(const residues_common& res, std::string_view name) { return int2chr(res, istr2int(res, name)); }
std::string str2crm(const residues_common& res, std::string_view name) {
  return int2crm(res, istr2int(res, name));
}
char crm2chr(const residues_common& res, std::string_view name) { return int2chr(res, icrm2int(res, name)); }
std::string crm2str(const residues_common& res, std::string_view name) {
  return int2str(res, icrm2int(res, name));
}

namespace {

// Applies a scalar converter to the first n elements; text results take the
// width of the output element they replace (blank-padded or cut).
template <class In, class Out, class F>
void convert_n(std::span<In> in, int n, std::span<Out> out, F f) {
  // Stops at the shortest of n and the two spans; output elements beyond that keep their values.
  for (int i = 0; i < n && i < static_cast<int>(in.size()) && i < static_cast<int>(out.size()); ++i) {
    if constexpr (std::is_same_v<Out, std::string>) {
      // The width must be read before the element is overwritten. A four-character element
      // receives "GLY" as "GLY ", while an empty one has no width to keep and takes the whole
      // result.
      std::size_t width = out[i].size();
      out[i] = width > 0 ? padded(f(in[i]), width) : f(in[i]);
    } else {
      out[i] = f(in[i]);
    }
  }
}

}  // namespace

// An element whose type is not in the table still gets its fill text, so output and input stay
// matched by index. The same holds for the array forms below.
void int2strn(const residues_common& res, std::span<const int> types, int n, std::span<std::string> out) {
  convert_n(types, n, out, [&](int t) { return int2str(res, t); });
}
void int2chrn(const residues_common& res, std::span<const int> types, int n, std::span<char> out) {
  convert_n(types, n, out, [&](int t) { return int2chr(res, t); });
}
void chr2strn(const residues_common& res, std::span<const char> codes, int n, std::span<std::string> out) {
  convert_n(codes, n, out, [&](char c) { return chr2str(res, c); });
}
void str2chrn(const residues_common& res, std::span<const std::string> names, int n, std::span<char> out) {
  convert_n(names, n, out, [&](const std::string& s) { return str2chr(res, s); });
}
void crm2chrn(const residues_common& res, std::span<const std::string> names, int n, std::span<char> out) {
  convert_n(names, n, out, [&](const std::string& s) { return crm2chr(res, s); });
}
void str2crmn(const residues_common& res, std::span<const std::string> names, int n, std::span<std::string> out) {
  convert_n(names, n, out, [&](const std::string& s) { return str2crm(res, s); });
}
void crm2strn(const residues_common& res, std::span<const std::string> names, int n, std::span<std::string> out) {
  convert_n(names, n, out, [&](const std::string& s) { return crm2str(res, s); });
}
// Names not found are stored as 0, which callers can test for.
void str2intn(const residues_common& res, std::span<const std::string> names, int n, std::span<int> out) {
  convert_n(names, n, out, [&](const std::string& s) { return istr2int(res, s); });
}
void chr2intn(const residues_common& res, std::span<const char> codes, int n, std::span<int> out) {
  convert_n(codes, n, out, [&](char c) { return ichr2int(res, c); });
}

// Gap and chain break have rows in the table like residues do, so they are told apart by the
// numbers that read_restyp_lib looked up.
bool notiaa(const residues_common& res, int type) { return type == res.igap || type == res.ibrk; }
bool notaa1(const residues_common& res, char code) { return notiaa(res, ichr2int(res, code)); }
bool notaa3(const residues_common& res, std::string_view name) { return notiaa(res, istr2int(res, name)); }
bool notaa4(const residues_common& res, std::string_view name) { return notiaa(res, icrm2int(res, name)); }

namespace {
// The answer depends on the row order of the library: moving or inserting rows changes which types
// count as hetero groups. Type 0, an unknown name, does not.
bool hetero_type(int t) { return t == 25 || t > 27; }
}  // namespace

bool is_hetatm(const residues_common& res, std::string_view name) { return hetero_type(istr2int(res, name)); }
bool is_hetatm4(const residues_common& res, std::string_view name) {
  return hetero_type(icrm2int(res, name));
}

// Replaces the types coded 'B' and 'Z' by those coded 'N' and 'Q', and then any type above 20 by
// glycine. The types, their letters and the alignment line are changed together so that they stay
// in step.
void fixseq(const residues_common& res, std::span<int> types, int n, std::span<int> positions, int m,
            std::span<char> line, std::span<char> letters) {
  const int asx = ichr2int(res, 'B'), glx = ichr2int(res, 'Z');
  const int asn = ichr2int(res, 'N'), gln = ichr2int(res, 'Q');
  // Both counts are cut to the spans, so the loops below can index without further checks.
  n = std::min({n, static_cast<int>(types.size()), static_cast<int>(letters.size()),
                static_cast<int>(positions.size())});
  m = std::min(m, static_cast<int>(line.size()));
  auto set_letter = [&](int i, char c) {
    letters[i] = c;
    // Positions are 1-based in line, and one outside 1..m means there is no character to change;
    // the residue's own letter is set all the same.
    int p = positions[i];
    if (p >= 1 && p <= m) line[p - 1] = c;
  };
  for (int i = 0; i < n; ++i) {
    // A code missing from the table gives 0, and the test for that keeps entries of type 0 from
    // matching it. This step comes before the test against 20, which would otherwise turn such a
    // type into glycine if its number is higher.
    if (asx > 0 && types[i] == asx) {
      types[i] = asn;
      set_letter(i, 'N');
    }
    if (glx > 0 && types[i] == glx) {
      types[i] = gln;
      set_letter(i, 'Q');
    }
    if (types[i] > 20) {
      // A residue of type 23 at position 7 becomes glycine here, with 'G' in its letter and in
      // line[6].
      types[i] = res.igly;
      // The letter must be looked at before set_letter overwrites it, or a chain break among the
      // residues would go unreported.
      if (letters[i] == '/') wrtmsg(282, "fixseq");
      set_letter(i, 'G');
    }
  }
  // Chain breaks become gaps; a residue still placed on one loses its position.
  for (int i = 0; i < n; ++i) {
    // This pass has to finish before the slashes are replaced, because afterwards a break looks
    // like any other gap. Position 0 then marks the residue as not placed.
    int p = positions[i];
    if (p >= 1 && p <= m && line[p - 1] == '/') positions[i] = 0;
  }
  for (int k = 0; k < m; ++k)
    if (line[k] == '/') line[k] = '-';
}
