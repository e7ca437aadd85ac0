/*
 * Fills the TOP variable store from top.ini, then looks names up, adds variables, checks value
 * counts and turns script words into operands. rditop has to run first: it sets names, lengths and
 * defaults and builds name_index, which vartyp reads and defvar extends. A variable is addressed
 * by its kind, 1 to 4, and a 1-based slot, packed in the index as kind * 1000 + slot. Limits and
 * mismatches go through wrtmsg, which can end the run or return, so the store has to stay within
 * its bounds in both cases.
 */
#include "interpreter/variables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/toptext.h"
#include "foundation/units.h"
#include "interpreter/script_io.h"
#include "state/file_names.h"

using namespace toptext;

namespace {

// Indexed by kind; entry 0 is a filler. These names mark the slots that no line of top.ini has
// filled.
const char* const UNDEFINED_NAME[5] = {"", "undefinedR", "undefinedI", "undefinedS", "undefinedL"};
const char* const SLOT_LIMIT_NAME[5] = {"", "MRPRM", "MIPRM", "MSPRM", "MLPRM"};
const char* const KIND_WORD[5] = {"", "REAL", "INTEGER", "STRING", "LOGICAL"};

// Column field of a line, 1-based and inclusive, blank beyond its end.
std::string_view field(std::string_view line, size_t first, size_t last) {
  // substr throws when its start lies past the end, so short lines are answered here. Columns 5 to
  // 12 of a line of 9 characters give the 5 that exist.
  if (line.size() < first) return {};
  return line.substr(first - 1, std::min(line.size(), last) - (first - 1));
}

// v is left alone when the field holds no number, which lets a caller preset its default. A
// fraction is rounded.
bool read_int_field(std::string_view f, int& v) {
  double x = 0;
  if (read_wide(f, x) != 0) return false;
  v = nint(x);
  return true;
}

// finish ends the run here whatever the message itself does, so callers need no code after the
// call.
[[noreturn]] void bad_topini(std::string_view path, std::string_view what) {
  wrtmsg(539, "rditop", {.S = {path, what}});
  finish(1);
}

}  // namespace

// The number of values one variable can hold, as opposed to kind_slots, the number of variables of
// a kind. An unknown kind gives 0 in both.
int kind_capacity(int kind) {
  switch (kind) {
    case KIND_REAL: return top_common::MRVAL;
    case KIND_INTEGER: return top_common::MIVAL;
    case KIND_STRING: return top_common::MSVAL;
    case KIND_LOGICAL: return top_common::MLVAL;
    default: return 0;
  }
}

int kind_slots(int kind) {
  switch (kind) {
    case KIND_REAL: return top_common::MRPRM;
    case KIND_INTEGER: return top_common::MIPRM;
    case KIND_STRING: return top_common::MSPRM;
    case KIND_LOGICAL: return top_common::MLPRM;
    default: return 0;
  }
}

// Returns a reference so that rditop and defvar can raise the count in place. Any kind other than
// the three named is taken as LOGICAL, so the caller must pass a valid one.
int& kind_count(top_common& top, int kind) {
  switch (kind) {
    case KIND_REAL: return top.nrprm;
    case KIND_INTEGER: return top.niprm;
    case KIND_STRING: return top.nsprm;
    default: return top.nlprm;
  }
}

// Keeps two rules for stored elements: no trailing blanks and at most SLEN characters. Longer text
// is cut without a message.
void set_string(std::string& elem, std::string_view v) {
  v = rtrim(v);
  if (v.size() > static_cast<size_t>(top_common::SLEN)) v = v.substr(0, top_common::SLEN);
  elem.assign(v.data(), v.size());
}

void macros(top_common& top, std::string& value) {
  if (value.find('$') == std::string::npos) return;
  // The substitutions work on the element at its fixed length.
  std::string s = padded(value, top_common::SLEN);
  submac(s, "${LIB}", top.lib_dir);
  submac(s, "$(LIB)", top.lib_dir);
  // Reads the store as it is now. While rditop runs, a default that uses this macro sees only what
  // the lines before it have set for DIRECTORY.
  submac(s, "${DIR}", top.s(topvar::DIRECTORY));
  submac(s, "$(DIR)", top.s(topvar::DIRECTORY));
  submac(s, "${JOB}", top.job_name);
  submac(s, "$(JOB)", top.job_name);
  // The default name is built from several variables, so this is done only when the value asks for
  // it.
  if (s.find("${DEFAULT}") != std::string::npos || s.find("$(DEFAULT)") != std::string::npos) {
    std::string name = "default";
    gennam2(top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), "X", top.i(topvar::ID1),
            top.i(topvar::ID2), name, top.s(topvar::FILE_EXT));
    submac(s, "${DEFAULT}", name);
    submac(s, "$(DEFAULT)", name);
  }
  // Takes off the padding again and cuts a value that grew beyond SLEN through its macros.
  set_string(value, s);
}

// Reads by fixed columns: 1 to 4 hold the code or slot; from 5 follows the command word, or the
// kind up to 12, the name from 13 and the count up to 37. REAL, INTEGER and LOGICAL elements
// beyond the defaults given keep what they held before, so a read does not reset the whole store.
void rditop(top_common& top, Units& units, int unit, const std::string& path, int report_mode) {
  // Placeholders go in first, so that gaps in the numbering do not show names from an earlier
  // read.
  for (int c = 1; c <= top_common::MTYPCOM; ++c) top.comwords[c] = "undefinedC";
  for (int k = 1; k <= 4; ++k)
    for (int slot = 1; slot <= kind_slots(k); ++slot) top.names[k][slot] = UNDEFINED_NAME[k];

  UnitFile* file = open_old(units, unit, path, report_mode);
  if (!file) bad_topini(path, "cannot be opened");
  // The file is read whole at once, each line cut to ACTLEN characters.
  FileChars chars;
  // These are views, so the text in chars has to outlive both loops below.
  std::vector<std::string_view> lines;
  file->read_rest(chars, lines, static_cast<std::size_t>(top_common::ACTLEN));
  std::size_t next_line = 0;
  std::string_view line;
  auto next = [&]() {
    if (next_line == lines.size()) return false;
    line = lines[next_line++];
    return true;
  };
  // The first line is a heading: it must exist, but its content is not looked at.
  if (!next()) bad_topini(path, "is empty");

  // Section 1: command words, up to the KEYWORDS: line.
  top.ntypcom = 0;
  for (;;) {
    if (!next()) bad_topini(path, "ends before its KEYWORDS: line");
    if (field(line, 5, 13) == "KEYWORDS:") break;
    int code = 0;
    // A code below 1 would index outside the tables, so it ends the run like an unreadable one.
    if (!read_int_field(field(line, 1, 4), code) || code < 1) bad_topini(path, line);
    // The count is the highest code seen, not the number of lines.
    top.ntypcom = std::max(top.ntypcom, code);
    if (top.ntypcom > top_common::MTYPCOM)
      wrtmsg(223, "rditop", {.I = {top.ntypcom, top_common::MTYPCOM}, .S = {"MTYPCOM"}});
    if (code <= top_common::MTYPCOM) top.comwords[code] = std::string(rtrim(field(line, 5, 29)));
  }
  // Cut back only here, because the message above reports the number that was wanted.
  top.ntypcom = std::min(top.ntypcom, top_common::MTYPCOM);

  // Section 2: variables, up to the END OF FILE line.
  top.nrprm = top.niprm = top.nsprm = top.nlprm = 0;
  // The words of a line, as views into the file's text.
  std::vector<std::string_view> words;
  for (;;) {
    if (!next()) bad_topini(path, "ends before its END OF FILE line");
    if (field(line, 5, 15) == "END OF FILE") break;
    // Quotes are not considered: a # inside a quoted default also starts a comment.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (rtrim(line).empty()) continue;
    std::string_view kw = field(line, 5, 12);
    int kind = KIND_NONE;
    // All eight columns are compared, trailing blanks included. A lower-case or shifted kind
    // matches nothing, and its line is skipped.
    if (kw == "REAL    ") kind = KIND_REAL;
    else if (kw == "INTEGER ") kind = KIND_INTEGER;
    else if (kw == "STRING  ") kind = KIND_STRING;
    else if (kw == "LOGICAL ") kind = KIND_LOGICAL;
    int slot = 0;
    bool slot_ok = read_int_field(field(line, 1, 4), slot);
    // Comes before the slot check, so a line of unknown kind is passed over even if its slot is
    // unreadable.
    if (kind == KIND_NONE) continue;
    if (!slot_ok || slot < 1) bad_topini(path, line);
    int& count = kind_count(top, kind);
    // count is already within the table, so wanted exceeds it only when this slot does. With 9
    // INTEGER slots in use, slot 121 gives wanted 121, count 120, a message, and the line is
    // dropped.
    const int wanted = std::max(count, slot);
    // The count never promises more slots than the store has, also when
    // the message ends the run.
    count = std::min(wanted, kind_slots(kind));
    if (wanted > kind_slots(kind)) {
      wrtmsg(223, "rditop", {.I = {wanted, kind_slots(kind)}, .S = {SLOT_LIMIT_NAME[kind]}});
      continue;
    }
    // Name: column 13 to the end of its word.
    std::string_view rest = line.size() > 12 ? line.substr(12) : std::string_view();
    int name_end = 0;
    std::string_view name = first_word(rest, &name_end);
    // Only the stored name is cut; name_end still covers the full word, so the count is looked for
    // behind it.
    if (name.size() > static_cast<size_t>(top_common::NAMELEN)) name = name.substr(0, top_common::NAMELEN);
    top.names[kind][slot].assign(name);
    // Count: after the name up to column 37.
    size_t after_name = 12 + static_cast<size_t>(name_end);
    int nfix = 0;
    // If the name reaches column 37 there is no room for a count; nfix stays 0 and the variable
    // has a free length.
    if (after_name < 37) read_int_field(field(line, after_name + 1, 37), nfix);
    top.fixed[kind][slot] = nfix > 0;
    top.lengths[kind][slot] = nfix;
    // Defaults: the words after the count word.
    std::string_view tail = after_name < line.size() ? line.substr(after_name) : "";
    int cnt_end = 0;
    // Called only for the end of the count word. With no word left cnt_end is 0, and the blank
    // tail yields no defaults.
    first_word(tail, &cnt_end);
    std::string_view defaults = tail.substr(static_cast<size_t>(cnt_end));
    int cap = kind_capacity(kind);
    int n = 0;
    str_sn2(defaults, 4096, words);
    int nwords = static_cast<int>(words.size());
    switch (kind) {
      case KIND_REAL:
        // n ends up as the number of values stored. The first word that is no number stops the
        // loop: "1.5 2 abc 4" stores two values and leaves element 3 untouched.
        for (; n < nwords && n < cap; ++n) {
          double x;
          if (read_wide(words[n], x) != 0) break;
          top.set_r(slot, n + 1, x);
        }
        break;
      case KIND_INTEGER:
        for (; n < nwords && n < cap; ++n) {
          double x;
          if (read_wide(words[n], x) != 0) break;
          top.i(slot, n + 1) = nint(x);
        }
        break;
      case KIND_LOGICAL:
        // Any word other than ON, in either case, is stored as 0 and still counts as a value.
        for (; n < nwords && n < cap; ++n) top.l(slot, n + 1) = upcase(words[n]) == "ON";
        break;
      case KIND_STRING:
        n = std::min(nwords, cap);
        top.svals[slot - 1].clear_from(n);
        for (int e = 1; e <= n; ++e) {
          std::string& v = top.s(slot, e);
          set_string(v, words[e - 1]);
          macros(top, v);
        }
        break;
    }
    if (nwords > cap && kind != KIND_REAL && kind != KIND_INTEGER)
      wrtmsg(223, "rditop", {.I = {nwords, cap}, .S = {"MVPRM"}});
    // A free variable takes the number of defaults as its length; a fixed one keeps nfix. A fixed
    // STRING of 3 accepts one default and is reported at four, while the other kinds must match
    // exactly.
    if (!top.fixed[kind][slot]) {
      top.lengths[kind][slot] = n;
    } else if ((kind == KIND_STRING && n > nfix) || (kind != KIND_STRING && n != nfix)) {
      wrtmsg(540, "rditop", {.I = {nfix, n}, .S = {rtrim(line)}});
    }
  }
  units.close(unit);
  top.com_ran.fill(0);
  // Rebuilt only after the last line, when names and counts are final, and emptied first so that
  // names from an earlier read are not found.
  top.name_index.clear();
  top.name_index.reserve(static_cast<std::size_t>(top.nrprm + top.niprm + top.nsprm + top.nlprm));
  // try_emplace keeps the first entry, so for a name used twice the lower kind wins, then the
  // lower slot. Packing needs slots below 1000; INTEGER slot 9 becomes 2009.
  for (int k = 1; k <= 4; ++k)
    for (int slot = 1; slot <= kind_count(top, k); ++slot)
      top.name_index.try_emplace(top.names[k][slot], k * 1000 + slot);
  int counts[5] = {top.ntypcom, top.nrprm, top.niprm, top.nsprm, top.nlprm};
  wrtmsg(541, "rditop", {.i = {std::span<const int>(counts, 5)}});
}

// The match is exact, including case. A name cut to NAMELEN when it was stored is found only by
// the cut form, as longer names are refused at once. An unknown name gives an empty VarRef, whose
// kind is KIND_NONE.
VarRef vartyp(const top_common& top, std::string_view name) {
  name = rtrim(name);
  if (name.empty() || name.size() > static_cast<size_t>(top_common::NAMELEN)) return {};
  // The buffer is kept between calls, so a lookup need not build a new string for its key.
  thread_local std::string key;
  key.assign(name.data(), name.size());
  auto it = top.name_index.find(key);
  if (it == top.name_index.end()) return {};
  return {it->second / 1000, it->second % 1000};
}

// Returns the first name exactly one edit away, going by kind and then slot, or an empty view. An
// identical name has distance 0 and is not returned. The view points into the store and holds only
// while that name is unchanged.
std::string_view nearest_variable(const top_common& top, std::string_view name) {
  const int counts[5] = {0, top.nrprm, top.niprm, top.nsprm, top.nlprm};
  for (int kind = KIND_REAL; kind <= KIND_LOGICAL; ++kind)
    for (int slot = 1; slot <= counts[kind]; ++slot) {
      // One edit changes the length by one at most.
      const std::string_view other = top.names[kind][slot];
      if (name.size() > other.size() + 1 || other.size() > name.size() + 1) continue;
      if (edit_distance(name, other) == 1) return top.names[kind][slot];
    }
  return {};
}

// Appends behind the last slot in use and returns the new slot, or 0 when the table is full and
// the message returns, so callers must test for 0. shown serves the message only.
int defvar(top_common& top, int kind, std::string_view name, std::string_view shown) {
  int& count = kind_count(top, kind);
  if (count + 1 > kind_slots(kind)) {
    // Named by the variable's kind and the store's size, which a script can
    // act on: fewer variables, or fewer loops nested one in another.
    wrtmsg(875, "defvar",
           {.I = {kind_slots(kind)}, .S = {KIND_WORD[kind], rtrim(shown.empty() ? name : shown)}});
    return 0;
  }
  ++count;
  name = rtrim(name);
  if (name.size() > static_cast<size_t>(top_common::NAMELEN)) name = name.substr(0, top_common::NAMELEN);
  top.names[kind][count] = std::string(name);
  // The variable starts empty and free. Values left in the slot are not cleared; the length of 0
  // keeps them out of use.
  top.lengths[kind][count] = 0;
  top.fixed[kind][count] = false;
  // If the name is already indexed, the older entry stays and vartyp goes on finding that one.
  top.name_index.try_emplace(top.names[kind][count], kind * 1000 + count);
  return count;
}

// Checks the number of values n and, with store set, records it; the values themselves are not
// touched. A fixed length stays as it is and a mismatch is reported.
void chk_top_var(top_common& top, int kind, int slot, int n, std::string_view stmt, bool store) {
  int cap = kind_capacity(kind);
  // The limit is named in words: the user can act on it only by giving fewer
  // values. A variable holds as many values as its kind's capacity.
  if (n > cap)
    wrtmsg(924, "chk_top_var", {.I = {n, cap}, .S = {top.names[kind][slot], KIND_WORD[kind], rtrim(stmt)}});
  if (!store) return;
  if (top.fixed[kind][slot]) {
    if (n != top.lengths[kind][slot])
      wrtmsg(540, "chk_top_var", {.err = 0, .I = {top.lengths[kind][slot], n}, .S = {rtrim(stmt)}});
  } else {
    // Cut to the capacity because message 924 may have returned: n = 45 for a kind holding 40 is
    // recorded as 40.
    top.lengths[kind][slot] = std::min(n, cap);
  }
}

// Tries the meanings of a word in a fixed order: blank or a lone minus, variable, number, switch,
// and finally plain text. The word is put in op.s[0] at the start, so the STRING exits only have
// to set the kind.
void etype(top_common& top, std::string_view w, Operand& op) {
  set_string(op.s[0], w);
  op.n = 1;
  op.var = {};
  op.too_large = false;
  std::string_view t = strip(w);
  if (t.empty() || t == "-") {
    op.kind = KIND_STRING;
    return;
  }
  bool neg = t[0] == '-';
  // The name is looked up before the word is read as a number or switch, so a variable called ON
  // hides the switch. For -X the name X is looked up.
  VarRef v = vartyp(top, neg ? t.substr(1) : t);
  if (v.kind != KIND_NONE) {
    op.kind = v.kind;
    op.var = v;
    int n = top.lengths[v.kind][v.slot];
    op.n = std::max(n, 0);
    switch (v.kind) {
      case KIND_REAL:
        for (int e = 0; e < n; ++e) {
          op.d[e] = neg ? -top.rx(v.slot, e + 1) : top.rx(v.slot, e + 1);
          op.r[e] = static_cast<float>(op.d[e]);
        }
        break;
      case KIND_INTEGER:
        for (int e = 0; e < n; ++e) {
          // The negation is taken in double: -(-2147483648) stays exact.
          op.d[e] = neg ? -static_cast<double>(top.i(v.slot, e + 1)) : top.i(v.slot, e + 1);
          op.i[e] = nint(op.d[e]);
        }
        break;
      case KIND_STRING:
        for (int e = 0; e < n; ++e) op.s[e] = top.s(v.slot, e + 1);
        break;
      case KIND_LOGICAL:
        for (int e = 0; e < n; ++e) op.l[e] = top.l(v.slot, e + 1);
        break;
    }
    return;
  }
  double x = 0;
  // Result 1 sends the word on to the switch test, while 2 is still a number but gets marked as
  // too large.
  if (const int ierr = read_wide(w, x); ierr != 1) {
    // Whole numbers of the 32-bit range written without a point are INTEGER,
    // exactly; anything else is REAL, and a number beyond the range of a
    // REAL is marked, so that no target takes it silently.
    op.d[0] = x;
    op.r[0] = static_cast<float>(x);
    op.too_large = ierr == 2 || !std::isfinite(op.r[0]);
    // So 3 is INTEGER, while 3.0, 2.5 and 3000000000 are REAL: the first two have a point, the
    // last does not fit 32 bits.
    const bool whole = ierr == 0 && x == std::nearbyint(x) && fits_int(x) &&
                       t.find('.') == std::string_view::npos;
    op.i[0] = whole ? static_cast<int>(x) : 0;
    op.kind = whole ? KIND_INTEGER : KIND_REAL;
    return;
  }
  bool l = false;
  if (read_onoff(w, l)) {
    op.kind = KIND_LOGICAL;
    op.l[0] = l;
    return;
  }
  op.kind = KIND_STRING;
}
