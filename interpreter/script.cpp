#include "interpreter/script.h"

#include <cctype>
#include <string>

#include "foundation/messages.h"
#include "foundation/toptext.h"
#include "foundation/units.h"
#include "interpreter/assign.h"
#include "interpreter/codes.h"
#include "interpreter/script_io.h"
#include "interpreter/variables.h"
#include "state/file_names.h"
#include "state/run.h"

using namespace toptext;

namespace {

constexpr int MAIN_UNIT = 90;
constexpr int LAST_INCLUDE_UNIT = 99;

// Finds a script file and opens it on the unit; the name becomes the path
// found. A missing file ends the run (message 230).
UnitFile* opentop(Run& run, int unit, std::string& name) {
  top_common& top = run.top;
  gennam2(top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), ".top", top.i(topvar::ID1),
          top.i(topvar::ID2), name, top.s(topvar::FILE_EXT));
  std::string dirs = std::string(rtrim(top.s(topvar::DIRECTORY))) + ":" + std::string(rtrim(top.bin_dir));
  std::string trimmed(strip(name));
  FoundFile found = fullfn(dirs, trimmed + ".top", "", 0, 0);
  if (found.not_found) found = fullfn(dirs, trimmed, ".top:", 1, 0);
  name = found.full;
  return open_old(run.units, unit, name, 3);
}

// The earlier routine of a duplicated name takes a new name in its
// SUBROUTINE statement: only where the name stands as a value of its own,
// after the command word, never inside other words (the command word,
// variable names) nor where a word is followed by "=" (a variable).
void rename_routine(std::string& stmt, std::string_view name, std::string_view renamed) {
  if (name.empty()) return;
  auto word_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  size_t at = stmt.find(' ');  // after the command word
  while (at != std::string::npos && (at = stmt.find(name, at)) != std::string::npos) {
    const size_t end = at + name.size();
    const bool alone = (at == 0 || !word_char(stmt[at - 1])) &&
                       (end >= stmt.size() || !word_char(stmt[end]));
    const size_t next = stmt.find_first_not_of(' ', end);
    const bool assigned_to = next != std::string::npos && stmt[next] == '=';
    if (alone && !assigned_to) {
      stmt.replace(at, name.size(), renamed);
      at += renamed.size();
    } else {
      at = end;
    }
  }
}

// A statement is complete: normalise it.
void finish_statement(std::string& s) {
  upperp(s);
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  eqnbln(s);
  s.resize(rtrim(s).size());
}

// Where a statement starts: the file as opened and the line in it.
struct Place {
  std::string file;
  int line = 0;
};

// A text with its quote left open is reported and closed at its end, so
// that the statement keeps its words and the reading and compiling go on.
void close_open_quote(std::string& stmt, const Place& at) {
  bool quoted = false;
  for (size_t p = 0; p < stmt.size(); ++p)
    if (isprime(stmt, static_cast<int>(p) + 1)) quoted = !quoted;
  if (!quoted) return;
  wrtmsg(951, "rdactions", {.I = {at.line}, .S = {at.file, stmt}});
  stmt.push_back('\'');
}

void rdactions(Run& run) {
  top_common& top = run.top;
  const std::string_view include_word = rtrim(top.comwords[CODE_INCLUDE]);
  int unit = MAIN_UNIT;
  UnitFile* fp = opentop(run, unit, top.script_name);
  UnitFile* files[LAST_INCLUDE_UNIT + 1] = {};
  int lines[LAST_INCLUDE_UNIT + 1] = {};
  files[unit] = fp;
  std::string gathered, line;
  Place start;          // of the statement being gathered
  int not_stored = 0;   // statements beyond the table
  for (;;) {
    if (!fp || !fp->read_line(line)) {
      run.units.close(unit);
      --unit;
      if (unit >= MAIN_UNIT) {
        fp = files[unit];
        continue;
      }
      if (!gathered.empty()) {
        if (top.nact() < top_common::MAXACT) {
          top.actions.push_back(gathered);
          top.codes.push_back(0);
        } else {
          ++not_stored;
        }
      }
      if (not_stored > 0)
        wrtmsg(223, "rdactions", {.I = {top_common::MAXACT + not_stored, top_common::MAXACT}, .S = {"MAXACT"}});
      return;
    }
    // A file saved with a UTF-8 byte-order mark: the mark is no text.
    if (++lines[unit] == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    // A NUL byte would end every name made of the line's text there.
    if (line.find('\0') != std::string::npos) {
      wrtmsg(958, "rdactions", {.I = {lines[unit]}, .S = {fp->name}});
      continue;
    }
    for (char& c : line)
      if (c == '\t') c = ' ';
    if (rtrim(line).empty() || commnt(line, "#")) continue;
    // The line up to its first ";" (continued on the next line) or "#"
    // (a comment) outside quotes.
    bool quoted = false, continued = false;
    const size_t n = rtrim(line).size();
    size_t end = 0;
    for (; end < n; ++end) {
      if (isprime(line, static_cast<int>(end) + 1)) quoted = !quoted;
      if (!quoted && (line[end] == ';' || line[end] == '#')) {
        continued = line[end] == ';';
        break;
      }
    }
    if (gathered.empty())
      start = {fp->name, lines[unit]};
    else if (gathered.back() != ' ' && line[0] != ' ')
      gathered.push_back(' ');   // the line break parts the words
    gathered.append(line, 0, end);
    if (continued) {
      // ";" continues a statement only at the end of its line (a comment
      // may follow it): text after it would be lost.
      const size_t next = line.find_first_not_of(' ', end + 1);
      if (next < n && line[next] != '#')
        wrtmsg(950, "rdactions", {.I = {lines[unit]}, .S = {fp->name, rtrim(line)}});
      continue;
    }
    if (gathered.size() >= static_cast<size_t>(top_common::ACTLEN)) {
      // Too long for a statement: report it and keep what fits.
      wrtmsg(223, "rdactions", {.err = 0, .I = {static_cast<int>(gathered.size()), top_common::ACTLEN - 1},
                                .S = {"LEN(ACTION)"}});
      gathered.resize(top_common::ACTLEN - 1);
      wrtmsg(952, "rdactions", {.I = {start.line}, .S = {start.file}});
    }
    std::string stmt;
    stmt.swap(gathered);
    finish_statement(stmt);
    close_open_quote(stmt, start);
    // Only the command word makes a statement an INCLUDE.
    if (!include_word.empty() && first_word(stmt) == include_word) {
      assgn(top, CODE_INCLUDE, stmt, 1, true);
      std::string file(strip(top.s(topvar::INCLUDE_FILE)));
      if (file.empty()) wrtmsg(532, "rdactions", {.S = {stmt}});
      if (unit + 1 > LAST_INCLUDE_UNIT) {
        wrtmsg(533, "rdactions");
        continue;   // no unit left: the file is not read
      }
      ++unit;
      fp = opentop(run, unit, file);
      set_string(top.s(topvar::INCLUDE_FILE), file);
      files[unit] = fp;
      lines[unit] = 0;
      continue;
    }
    if (top.nact() >= top_common::MAXACT) {
      ++not_stored;   // reported with the count once the script is read
      continue;
    }
    top.actions.push_back(std::move(stmt));
    top.codes.push_back(0);
  }
}

}  // namespace

bool commnt(std::string_view line, std::string_view marker) {
  size_t p = line.find_first_not_of(' ');
  return p != std::string_view::npos && line.substr(p, marker.size()) == marker;
}

void eqnbln(std::string& stmt) {
  const size_t n = rtrim(stmt).size();
  std::string out;     // the statement with its blanks, once one goes in
  bool quoted = false;
  size_t copied = 0;   // stmt is copied into out up to here
  for (size_t p = 0; p < n; ++p) {
    if (isprime(stmt, static_cast<int>(p) + 1)) quoted = !quoted;
    if (!quoted && stmt[p] == '=' && p > 0 && stmt[p - 1] != ' ') {
      if (out.empty()) out.reserve(n + 16);
      out.append(stmt, copied, p - copied);
      out.push_back(' ');
      copied = p;
    }
  }
  if (out.empty()) {
    stmt.resize(n);
  } else {
    out.append(stmt, copied, n - copied);
    stmt.swap(out);
  }
  if (stmt.size() > static_cast<size_t>(top_common::ACTLEN)) {
    wrtmsg(223, "rdactions", {.I = {static_cast<int>(stmt.size()), top_common::ACTLEN},
                              .S = {"LEN(ACTION)"}});
    stmt.resize(top_common::ACTLEN);
  }
}

void getprogram(Run& run) {
  top_common& top = run.top;
  rdactions(run);
  const int nact = top.nact();
  top.routines.assign(2, {});
  top.routines[1] = {std::string(rtrim(top.script_name)).substr(0, top_common::NAMELEN), 1, nact};
  int duplicates = 0;
  bool full_reported = false;
  // Only the command word makes a statement one that starts or ends a block.
  const std::string_view sub_word = rtrim(top.comwords[CODE_SUBROUTINE]);
  const std::string_view end_word = rtrim(top.comwords[CODE_END_SUBROUTINE]);
  auto is = [&](int p, std::string_view word) { return !word.empty() && first_word(top.actions[p]) == word; };
  for (int p = 1; p <= nact; ++p) {
    if (!is(p, sub_word)) continue;
    assgn(top, CODE_SUBROUTINE, top.actions[p], 1, true);
    std::string name(rtrim(top.s(topvar::ROUTINE_NAME)));
    if (name.size() > static_cast<size_t>(top_common::NAMELEN)) name.resize(top_common::NAMELEN);
    if (name.empty()) wrtmsg(530, "getprog", {.S = {top.actions[p]}});
    // Its block ends at the first END_SUBROUTINE after it.
    int last = 0;
    for (int q = p + 1; q <= nact && last == 0; ++q)
      if (is(q, end_word)) last = q;
    if (last == 0) {
      wrtmsg(574, "getprog", {.S = {top.actions[p]}});
      last = nact;
    }
    int nrout = static_cast<int>(top.routines.size()) - 1;
    if (nrout >= top_common::MAXROUT) {
      if (!full_reported) wrtmsg(223, "getprog", {.I = {nrout + 1, top_common::MAXROUT}, .S = {"MAXROUT"}});
      full_reported = true;
      p = last;
      continue;
    }
    for (int r = 1; r <= nrout; ++r) {
      if (top.routines[r].name != name) continue;
      wrtmsg(531, "getprog", {.S = {name}});
      ++duplicates;
      std::string renamed = "_@#%$" + std::to_string(duplicates);
      std::string& text = top.actions[top.routines[r].first];
      rename_routine(text, name, renamed);
      if (text.size() > static_cast<size_t>(top_common::ACTLEN)) text.resize(top_common::ACTLEN);
      top.routines[r].name = renamed;
      break;
    }
    top.routines.push_back({name, p, last});
    p = last;
  }
}
