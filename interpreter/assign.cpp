#include "interpreter/assign.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/toptext.h"
#include "interpreter/codes.h"
#include "interpreter/variables.h"
#include "state/top_common.h"

using namespace toptext;

namespace {

// The RESULT case: OPERATE and CONCATENATE take variable names in RESULT.
bool symass(int code, int kind, int slot) {
  return (code == CODE_OPERATE || code == CODE_CONCATENATE) && kind == KIND_STRING &&
         slot == topvar::RESULT;
}

// The names that a declaration gives in VARIABLES are taken as they are
// written, also a name that is a variable's already (the declaration then
// refuses it), never as that variable's values.
bool declared_names(int code, int kind, int slot) {
  return code == CODE_DECLARATIONS && kind == KIND_STRING && slot == topvar::VARIABLES;
}

bool skips_assignments(int code) {
  return (code >= CODE_STOP && code <= CODE_DO) || code == CODE_DEFINE_STRING ||
         code == CODE_DEFINE_LOGICAL || code == CODE_END_SUBROUTINE;
}

bool fail(int n, int err, const MsgArgs& args) {
  wrtmsg(n, "assgn", args);
  wrtmsg(525, "assgn", {.err = err});
  return true;
}

// Why the values of an operand cannot go into a target.
enum class Refusal { None, Kind, Range, Format };

// A value that a STRING element gets from a number needs a NUMBER_FORMAT
// width that numbers can be written with.
bool format_ok(top_common& top) { return number_width_ok(top.i(topvar::NUMBER_FORMAT, 1)); }

// Checks one operand's values against the target; Refusal::None when every
// value can be stored. A refused format leaves its width in width.
Refusal check_values(top_common& top, const VarRef& t, const Operand& op, int count, int& width) {
  width = top.i(topvar::NUMBER_FORMAT, 1);
  switch (t.kind) {
    case KIND_REAL:
      if (op.kind != KIND_REAL && op.kind != KIND_INTEGER) return Refusal::Kind;
      // A variable's values are copied as they are; only a literal can be
      // beyond the range of a REAL.
      if (op.too_large) return Refusal::Range;
      return Refusal::None;
    case KIND_INTEGER:
      if (op.kind != KIND_REAL && op.kind != KIND_INTEGER) return Refusal::Kind;
      for (int k = 0; k < op.n; ++k) {
        if (op.too_large || !fits_int(op.d[k])) return Refusal::Range;
        // The width that numbers are written with must be usable.
        if (t.slot == topvar::NUMBER_FORMAT && count + k == 0 && !number_width_ok(nint(op.d[k]))) {
          width = nint(op.d[k]);
          return Refusal::Format;
        }
      }
      return Refusal::None;
    case KIND_LOGICAL:
      return op.kind == KIND_LOGICAL ? Refusal::None : Refusal::Kind;
    case KIND_STRING:
      if (op.var.kind == KIND_REAL || op.var.kind == KIND_INTEGER)
        return format_ok(top) ? Refusal::None : Refusal::Format;
      return Refusal::None;
    default:
      return Refusal::None;
  }
}

// Writes one operand's values into the target from element count + 1 on.
void put_values(top_common& top, const VarRef& t, const Operand& op, std::string_view word,
                int& count, bool store, int cap) {
  const int n = op.n;
  const bool literal = op.var.kind == KIND_NONE;
  if (store) {
    int room = std::max(0, std::min(n, cap - count));
    for (int k = 0; k < room; ++k) {
      int e = count + k + 1;
      switch (t.kind) {
        case KIND_REAL:
          top.set_r(t.slot, e, op.d[k]);
          break;
        case KIND_INTEGER:
          top.i(t.slot, e) = nint(op.d[k]);
          break;
        case KIND_LOGICAL:
          top.l(t.slot, e) = op.l[k];
          break;
        case KIND_STRING: {
          std::string& v = top.s(t.slot, e);
          if (literal) {
            // A longer value would be cut, and a cut file name names another
            // file: refused as an error (the cut value is kept as before).
            if (const std::string_view text = rtrim(word); text.size() > size_t(top_common::SLEN))
              wrtmsg(786, "chk_top_var",
                     {.I = {static_cast<int>(text.size()), top_common::SLEN}, .S = {text.substr(0, 60)}});
            set_string(v, word);
            macros(top, v);
          } else if (op.kind == KIND_REAL) {
            set_string(v, r_str150(op.r[k], top.i(topvar::NUMBER_FORMAT, 1), top.i(topvar::NUMBER_FORMAT, 2)));
          } else if (op.kind == KIND_INTEGER) {
            set_string(v, i_str150(op.i[k], top.i(topvar::NUMBER_FORMAT, 1)));
          } else if (op.kind == KIND_LOGICAL) {
            v = op.l[k] ? "ON" : "OFF";
          } else {
            v = op.s[k];
          }
          break;
        }
      }
    }
  }
  count += n;
}

}  // namespace

bool assgn(top_common& top, int code, std::string_view stmt, int err, bool store) {
  if (store) top.prior_strings.clear();
  if (skips_assignments(code)) return false;
  stmt = rtrim(stmt);
  // Statements are blank-padded texts: a statement of one word has no
  // assignments (only a statement that fills its whole length has no blank).
  size_t blank = stmt.find(' ');
  std::string_view text = blank != std::string_view::npos ? stmt.substr(blank)
                          : stmt.size() >= static_cast<size_t>(top_common::ACTLEN) ? stmt
                                                                                   : std::string_view();
  const size_t E = text.size();   // last non-blank, 1-based
  size_t k = 0;                   // 0-based position
  thread_local Operand op;
  // Every assignment is made, also one of a single character after the last
  // comma: SET X = 0,5 reports the 5 instead of dropping it.
  while (k < E) {
    // The name: the first word from k on.
    int wend = 0;
    std::string_view name = first_word(text.substr(k), &wend);
    VarRef t = vartyp(top, name);
    if (t.kind == KIND_NONE) {
      // A name one edit from a variable's is most likely a misspelling of it.
      if (const std::string_view near = nearest_variable(top, name); !near.empty())
        return fail(941, err, {.err = 0, .S = {name, near, stmt}});
      return fail(544, err, {.err = 0, .S = {name, stmt}});
    }
    size_t at = text.find(name, k);
    k = at + name.size();
    while (k < E && (text[k] == ' ' || text[k] == '=')) ++k;
    if (k >= E || text[k] == ',')
      return fail(545, err, {.err = 0, .S = {name, stmt}});
    // The values: up to the first comma outside quotes.
    std::string_view rest = text.substr(k);
    int comma = indexs(rest, ",");
    std::string_view values = comma > 0 ? rest.substr(0, comma - 1) : rest;
    std::vector<std::string> words = split_values(values);
    int nwords = static_cast<int>(words.size());
    int cap = kind_capacity(t.kind);
    int count = 0;
    if (store && t.kind == KIND_STRING) top.keep_prior_string(t.slot);
    for (int w = 0; w < nwords; ++w) {
      if (symass(code, t.kind, t.slot) || declared_names(code, t.kind, t.slot)) {
        if (symass(code, t.kind, t.slot) && vartyp(top, strip(words[w])).kind == KIND_NONE)
          return fail(548, err, {.err = 0, .S = {" ", stmt}});
        if (store && count < cap) set_string(top.s(t.slot, count + 1), strip(words[w]));
        ++count;
        continue;
      }
      etype(top, words[w], op);
      // A variable that never got a value adds none: the target ends up
      // shorter than the statement reads (IF then compares a value left
      // from before).
      if (store && op.var.kind != KIND_NONE && op.n == 0)
        wrtmsg(943, "assgn", {.S = {top.names[op.var.kind][op.var.slot], stmt}});
      int width = 0;
      switch (check_values(top, t, op, count, width)) {
        case Refusal::None:
          break;
        case Refusal::Kind:
          return fail(547, err, {.err = 0, .I = {op.kind}, .S = {top.names[t.kind][t.slot], words[w], stmt}});
        case Refusal::Range:
          return fail(850, err, {.err = 0, .S = {top.names[t.kind][t.slot], words[w], stmt}});
        case Refusal::Format:
          return fail(851, err, {.err = 0, .I = {width}});
      }
      put_values(top, t, op, words[w], count, store, cap);
    }
    if (t.kind == KIND_STRING && top.fixed[t.kind][t.slot] && count < top.lengths[t.kind][t.slot]) {
      if (store)
        for (int e = count + 1; e <= top.lengths[t.kind][t.slot]; ++e) top.s(t.slot, e).clear();
      count = top.lengths[t.kind][t.slot];
    }
    chk_top_var(top, t.kind, t.slot, count, stmt, store);
    if (comma == 0) break;
    k += static_cast<size_t>(comma);
  }
  if (store) spec_prm();
  return false;
}
