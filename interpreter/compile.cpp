#include "interpreter/compile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/toptext.h"
#include "interpreter/assign.h"
#include "interpreter/codes.h"
#include "interpreter/variables.h"
#include "state/top_common.h"

using namespace toptext;

namespace {

int declared_kind(int code) {
  switch (code) {
    case CODE_DEFINE_INTEGER: return KIND_INTEGER;
    case CODE_DEFINE_REAL: return KIND_REAL;
    case CODE_DEFINE_STRING: return KIND_STRING;
    case CODE_DEFINE_LOGICAL: return KIND_LOGICAL;
    default: return KIND_NONE;
  }
}

// Declarations: each name in VARIABLES (STRING slot 2) becomes a variable.
// A name that is a variable's already, or longer than a name can be, is
// refused: it would leave the variable of the old kind, or one that no
// statement can name.
void defv(top_common& top) {
  for (int p = 1; p <= top.nact(); ++p) {
    int kind = declared_kind(top.codes[p]);
    if (kind == KIND_NONE) continue;
    assgn(top, CODE_DECLARATIONS, top.actions[p], 1, true);
    for (int e = 1; e <= top.lengths[KIND_STRING][topvar::VARIABLES]; ++e) {
      const std::string_view name = rtrim(top.s(topvar::VARIABLES, e));
      if (name.size() > static_cast<size_t>(top_common::NAMELEN))
        wrtmsg(947, "defv", {.I = {top_common::NAMELEN}, .S = {name, rtrim(top.actions[p])}});
      else if (vartyp(top, name).kind != KIND_NONE)
        wrtmsg(946, "defv", {.S = {name, rtrim(top.actions[p])}});
      else if (defvar(top, kind, name) == 0)
        break;  // the store is full: the names after it are not declared either
    }
  }
}

void lblgoto(top_common& top) {
  const std::string& word = top.comwords[CODE_LABEL];
  bool full_reported = false;
  for (int p = 1; p <= top.nact(); ++p) {
    if (top.codes[p] != CODE_LABEL) continue;
    const std::string& s = top.actions[p];
    int end = indexwr(s, word);
    if (end == 0) continue;
    std::string_view after = std::string_view(s).substr(static_cast<size_t>(end));
    if (rtrim(after).empty()) wrtmsg(536, "lblgoto", {.S = {s}});
    if (static_cast<int>(top.labels.size()) - 1 >= top_common::MAXLBL) {
      if (!full_reported)
        wrtmsg(223, "lblgoto", {.I = {static_cast<int>(top.labels.size()), top_common::MAXLBL}, .S = {"MAXLBL"}});
      full_reported = true;
      continue;
    }
    std::string name(first_word(after));
    if (name.size() > static_cast<size_t>(top_common::NAMELEN)) name.resize(top_common::NAMELEN);
    // GO_TO could reach only the first of two labels of one name.
    auto same_name = [&](const top_common::Label& l) { return l.name == name; };
    if (!name.empty() && std::any_of(top.labels.begin() + 1, top.labels.end(), same_name)) {
      wrtmsg(948, "lblgoto", {.S = {name}});
      continue;
    }
    top.labels.push_back({name, p});
  }
}

// The slot of a REAL or INTEGER variable, kind letter 'R' or 'I': the first
// whose name holds the name as a whole word.
bool real_or_integer(const top_common& top, std::string_view name, int& slot, char& kind) {
  name = strip(name);
  // The word searched for, as indexw takes it from the name.
  const int first = lenl(name), last = len_trim(name);
  if (last == 0 || first > last) return false;
  const std::string_view word = name.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
  // A word without blanks is found in a variable's name no longer than it
  // only when that name is the word, and in a longer one only next to a
  // blank.
  const bool one_word = word.find(' ') == std::string_view::npos;
  auto holds = [&](const std::string& var) {
    if (one_word && var.size() <= word.size()) return var == word;
    if (one_word && var.find(' ') == std::string::npos) return false;
    return indexw(var, word) > 0;
  };
  for (int k : {KIND_REAL, KIND_INTEGER}) {
    int n = k == KIND_REAL ? top.nrprm : top.niprm;
    for (int s = 1; s <= n; ++s) {
      if (holds(top.names[k][s])) {
        slot = s;
        kind = k == KIND_REAL ? 'R' : 'I';
        return true;
      }
    }
  }
  return false;
}

void doenddo(top_common& top) {
  const std::string& do_word = top.comwords[CODE_DO];
  // The hidden variables that hold the numbers written as bounds, one per
  // number and kind: nothing writes them, so loops share them, and any
  // number of loops fits in the variable store.
  std::vector<std::pair<double, int>> hidden_slots[2];  // INTEGER, REAL
  bool full_reported = false;
  int unmatched = 0;
  int ndo = 0;
  for (int p = 1; p <= top.nact(); ++p) {
    const std::string& s = top.actions[p];
    if (top.codes[p] == CODE_DO) {
      ++ndo;
      if (ndo > top_common::MAXLOOP) {
        // Counted per DO statement of the whole script, nested or not.
        if (!full_reported) wrtmsg(876, "doenddo", {.I = {top_common::MAXLOOP}, .S = {strip(s)}});
        full_reported = true;
        continue;
      }
      top.loops.push_back({});
      top_common::Loop& loop = top.loops.back();
      loop.open = true;
      loop.do_stmt = p;
      top.stmt_loop[p] = ndo;
      size_t M = static_cast<size_t>(indexwr(s, do_word));   // last character of DO, 1-based
      size_t O = s.find('=');                                 // 0-based
      size_t N = rtrim(s).size();
      if (O == std::string::npos) {
        wrtmsg(535, "doenddo", {.S = {s}});
        O = N;
      }
      if (O < M + 1) wrtmsg(536, "doenddo", {.S = {s}});
      std::string between = O > M ? s.substr(M, O - M) : std::string();
      between.erase(std::remove(between.begin(), between.end(), ','), between.end());
      std::string var(first_word(between));
      int slot = 0;
      char kind = 0;
      if (real_or_integer(top, var, slot, kind)) {
        int k = kind == 'R' ? KIND_REAL : KIND_INTEGER;
        top.fixed[k][slot] = false;
        top.lengths[k][slot] = 1;
        loop.slot[0] = slot;
        loop.kind[0] = kind;
      } else {
        wrtmsg(537, "doenddo", {.S = {var, s}});
      }
      if (N < O + 2) wrtmsg(536, "doenddo", {.S = {s}});
      std::string bounds = O + 1 < N ? s.substr(O + 1, N - O - 1) : std::string();
      std::replace(bounds.begin(), bounds.end(), ',', ' ');
      std::string_view rest = bounds;
      for (int b = 1; b <= 3; ++b) {
        int end = 0;
        std::string word(first_word(rest, &end));
        rest = rest.substr(static_cast<size_t>(end));
        double x = 0;
        if (read_wide(word, x) == 0) {
          // Read in double precision: every bound of the 32-bit range is exact.
          bool whole = x == std::nearbyint(x) && fits_int(x);
          int k = whole ? KIND_INTEGER : KIND_REAL;
          std::vector<std::pair<double, int>>& known = hidden_slots[whole ? 0 : 1];
          auto same = std::find_if(known.begin(), known.end(), [&](const auto& h) { return h.first == x; });
          // (A number that found no room is said once, by its text.)
          int hidden = same != known.end() ? same->second : defvar(top, k, "doloopvar", word);
          if (same == known.end()) known.emplace_back(x, hidden);
          if (hidden > 0) {
            if (whole) top.i(hidden) = nint(x);
            else top.set_r(hidden, 1, x);
            loop.slot[b] = hidden;
            loop.kind[b] = whole ? 'I' : 'R';
          }
        } else if (real_or_integer(top, word, slot, kind)) {
          loop.slot[b] = slot;
          loop.kind[b] = kind;
        } else {
          wrtmsg(537, "doenddo", {.S = {word, s}});
        }
        if (loop.kind[0] == 'I' && (loop.kind[1] == 'R' || loop.kind[3] == 'R'))
          wrtmsg(538, "doenddo", {.S = {s}});
      }
    } else if (top.codes[p] == CODE_ENDDO) {
      int open = 0;
      for (int l = static_cast<int>(top.loops.size()) - 1; l >= 1 && open == 0; --l)
        if (top.loops[l].open) open = l;
      if (open > 0) {
        top.loops[open].enddo_stmt = p;
        top.loops[open].open = false;
        top.stmt_loop[p] = open;
      } else {
        ++unmatched;
      }
      top.unmatched_enddo[p] = unmatched;
    }
  }
  // A DO that no ENDDO closes is reported once, here.
  for (int l = 1; l < static_cast<int>(top.loops.size()); ++l)
    if (top.loops[l].enddo_stmt == 0) wrtmsg(574, "doenddo", {.S = {top.actions[top.loops[l].do_stmt]}});
}

}  // namespace

namespace {

// The command word nearest to a word that is none, when it is near enough to
// be a misspelling of it: at most two edits, and fewer than half the word's
// length. "" when there is none; the first of equally near words.
std::string_view nearest_command(const top_common& top, std::string_view w) {
  std::string_view best;
  int best_distance = 3;
  for (int b = 1; b <= top.ntypcom; ++b) {
    const std::string_view c = rtrim(top.comwords[b]);
    if (c.empty() || c == "undefinedC") continue;
    // The distance is at least the difference of the lengths.
    const int longer = static_cast<int>(w.size()) - static_cast<int>(c.size());
    if (std::abs(longer) >= best_distance) continue;
    const int d = edit_distance(w, c);
    if (d < best_distance && 2 * d < static_cast<int>(w.size())) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace

int indact(const top_common& top, std::string_view text, int err) {
  std::string_view w = first_word(text);
  // No command word is empty, and only one that starts with w can equal it
  // once trimmed.
  for (int b = 1; b <= top.ntypcom && !w.empty(); ++b) {
    const std::string& c = top.comwords[b];
    if (c.size() < w.size() || c[0] != w[0] || !std::string_view(c).starts_with(w)) continue;
    std::string_view word = rtrim(c);
    if (!word.empty() && word == w) return b;
  }
  if (w == "undefined") return CODE_NONE;
  if (const std::string_view near = nearest_command(top, w); !near.empty())
    wrtmsg(940, "rdactions", {.err = err, .S = {rtrim(text), near}});
  else
    wrtmsg(534, "rdactions", {.err = err, .S = {rtrim(text)}});
  return CODE_NONE;
}

void compile(top_common& top) {
  int n = top.nact();
  top.codes.assign(n + 1, 0);
  top.stmt_loop.assign(n + 1, 0);
  top.unmatched_enddo.assign(n + 1, 0);
  top.labels.assign(1, {});
  top.loops.assign(1, {});
  // Statements without a command word are all reported; the run then stops
  // after the other faults of the script have been reported too.
  bool unknown_words = false;
  for (int p = 1; p <= n; ++p) {
    top.codes[p] = indact(top, top.actions[p], 0);
    if (top.codes[p] == CODE_NONE && first_word(top.actions[p]) != "undefined") unknown_words = true;
  }
  defv(top);
  lblgoto(top);
  doenddo(top);
  bool faults = false;
  for (int p = 1; p <= n; ++p)
    if (assgn(top, top.codes[p], top.actions[p], 0, false)) faults = true;
  if (faults) wrtmsg(563, "compile");
  if (unknown_words) wrtmsg(942, "compile");
}
