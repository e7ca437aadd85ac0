#include "alignment/pap_read.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "alignment/aln_io.h"
#include "alignment/aln_text.h"
#include "foundation/messages.h"
#include "foundation/units.h"

namespace {
// Widest code field, and the longest code kept from a line: the widest code
// the PAP writer writes (its field, two columns wider, leaves room for one
// position in a line of 78), so that every file it writes reads back.
constexpr int MAXWIDTH = 77;
constexpr int MAXCODE = MAXWIDTH - 2;

void tabs_to_blanks(std::string& line) { std::replace(line.begin(), line.end(), '\t', ' '); }

// Last non-blank column (1-based), 0 for a blank line.
int last_col(std::string_view line) { return int(alntext::rtrim(line).size()); }

std::string_view field_of(std::string_view line, int w) {
  return line.substr(0, std::min(line.size(), size_t(std::max(w, 0))));
}

// The entry's code: the field's text without its leading blanks. An INSIGHT
// field ends with the ':' that follows the code; the ':' and the blanks
// around it are not part of the code.
std::string code_of(std::string_view line, int w, bool insight) {
  std::string_view text = alntext::ltrim(field_of(line, w));
  if (insight) {
    text = alntext::rtrim(text);
    if (!text.empty() && text.back() == ':') text = alntext::rtrim(text.substr(0, text.size() - 1));
  }
  return std::string(alntext::rtrim(text.substr(0, MAXCODE)));
}
}  // namespace

bool seqlin(std::string_view line) {
  if (line.size() >= 2 && line[0] == ' ' && line[1] == '_') return false;
  return line.empty() || (line[0] != '#' && line[0] != ';');
}

int lencod2(int unit, const std::string& file) {
  UnitFile* fp = open_reader(unit, file, 1);
  if (!fp) return 0;
  std::string line;
  bool found = false;
  while (read_line(fp, line))
    if (seqlin(line) && !alntext::blank(line)) {
      found = true;
      break;
    }
  close_reader(unit);
  if (!found) {
    wrtmsg(381, "lencod2", {.S = {file}});
    return 0;
  }
  int state = 0;
  for (size_t k = 0; k < line.size(); ++k) {
    const bool nb = line[k] != ' ';
    if (state == 0 && nb) state = 1;
    else if (state == 1 && !nb) state = 2;
    else if (state == 2 && nb) return int(k);
  }
  wrtmsg(380, "lencod2", {.S = {line}});
  return 0;
}

int lencod(int unit, const std::string& file) {
  UnitFile* fp = open_reader(unit, file, 1);
  if (!fp) return 1;
  std::string line;
  const bool got = read_line(fp, line);
  close_reader(unit);
  if (!got) {
    wrtmsg(383, "lencod", {.S = {file}});
    return 1;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) {
    wrtmsg(382, "lencod", {.S = {file}});
    return 1;
  }
  return int(colon) + 2;
}

namespace {
// Whether the file holds a PIR entry: a header line ('>', two letters or
// digits such as P1, F1, DL, then ';') followed by its description line of
// colon-separated fields. (A PAP file's text lines may hold anything.)
bool holds_pir_entry(int unit, const std::string& file) {
  // Opened without the log line of an opening: the reading proper opens
  // the file again and says so.
  UnitFile* fp = open_reader(unit, file, 1, 2);
  if (!fp) return false;
  auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  auto header = [&](const std::string& l) {
    return l.size() >= 4 && l[0] == '>' && alnum(l[1]) && alnum(l[2]) && l[3] == ';';
  };
  std::string line;
  bool after_header = false, found = false;
  while (!found && read_line(fp, line)) {
    found = after_header && std::count(line.begin(), line.end(), ':') >= 8;
    after_header = header(line);
  }
  close_reader(unit);
  return found;
}
}  // namespace

void rdpap(const AlnView& a, const AlnCodes& rc, const PapReadOptions& opt) {
  if (!opt.append) {
    *a.nseq = 0;
    *a.naln = 0;
  }
  const int q = *a.nseq;
  std::vector<int> counter(size_t(std::max(a.maxseq, 0)) + 1, 0);
  for (int s = q + 1; s <= a.maxseq; ++s) {
    a.codein(s) = false;
    std::fill(a.ialn_col(s), a.ialn_col(s) + a.maxres, 0);
    // Positions a short line does not reach must not keep characters of an
    // earlier alignment.
    if (!opt.countonly) std::fill(a.caln_col(s), a.caln_col(s) + a.maxres, rc.gap);
  }

  const int w = opt.insight ? lencod(opt.unit, opt.file) : lencod2(opt.unit, opt.file);
  if (w > MAXWIDTH) wrtmsg(223, "rdpap", {.I = {w, MAXWIDTH}, .S = {"LEN(CODE)"}});
  if (w <= 0) return;  // no code field: nothing can be read

  bool all = false;
  for (int k = q + 1; k <= *a.ncodes && !all; ++k) all = alntext::has_word(a.code(k), "all", true);
  // With "all" any line whose code field is filled would name an entry: a
  // PIR file (its entry headers ">P1;CODE") would be read as entries named
  // "C;", ">P1;4LZT_A", "structureX:...". Such a file gives no entries, as
  // it does when codes are named.
  if (all && holds_pir_entry(opt.unit, opt.file)) return;
  UnitFile* fp = open_reader(opt.unit, opt.file, 1);
  if (!fp) return;

  auto starts_block = [&](std::string_view l) { return seqlin(l) && !alntext::blank(field_of(l, w)); };
  std::string line;
  bool have = false;  // line holds an unread block start
  int offset = 0;
  bool beyond_reported = false;
  // Lines go to entries by their codes, never by their place in a block:
  // the index each code has taken in this read, the blocks that held it,
  // and the indices taken.
  std::unordered_map<std::string, int> index_of;
  std::vector<int> blocks_with;  // by entry index; an index with blocks is taken
  auto taken = [&](int index) {
    return index < int(blocks_with.size()) && blocks_with[size_t(index)] > 0;
  };
  std::unordered_set<std::string> unknown_reported;
  int highest = q;  // the highest entry index stored
  int nblocks = 0;
  std::vector<int> used;  // entry indices stored by the current block

  while (true) {
    if (!have) {
      bool got;
      while ((got = read_line(fp, line))) {
        tabs_to_blanks(line);
        if (starts_block(line)) break;
      }
      if (!got) break;
    }
    have = false;
    // A block: its width is the sequence-text length of its first line.
    ++nblocks;
    used.clear();
    const int width = std::max(0, last_col(line) - w);
    const int need = std::max(opt.append ? *a.naln : 0, offset + width);
    *a.naln = std::max(*a.naln, need);
    if (!opt.countonly && *a.naln > a.maxres) {
      wrtmsg(223, "rdpap", {.err = 0, .I = {*a.naln, a.maxres}, .S = {"MAXRES"}});
      recover(1);
      close_reader(opt.unit);
      return;
    }
    while (true) {
      const std::string code = code_of(line, w, opt.insight);
      int index = 0;
      if (auto it = index_of.find(code); it != index_of.end()) {
        index = it->second;
      } else if (int p = alntext::find_in_list(code, a.codes_ + q, std::max(0, *a.ncodes - q))) {
        index = q + p;
      } else if (all && nblocks == 1) {
        // With "all" the first block names the entries, in its order.
        index = q + 1;
        while (taken(index)) ++index;
      } else if (all) {
        // A later block names a code the first one did not: its line
        // belongs to no entry.
        if (!opt.countonly && unknown_reported.insert(code).second)
          wrtmsg(855, "rdpap", {.S = {code, opt.file}});
      }
      // Within one block an entry is stored once.
      if (index && (std::find(used.begin(), used.end(), index) != used.end() ||
                    (taken(index) && !index_of.count(code)))) {
        if (!opt.countonly) wrtmsg(871, "rdpap", {.S = {code, opt.file}});
        index = 0;
      }
      if (index > a.codes_capacity) {
        wrtmsg(223, "rdpap", {.I = {index, a.codes_capacity}, .S = {"ALIGN_CODES"}});
        index = 0;
      } else if (index && !opt.countonly && index > a.maxseq) {
        wrtmsg(223, "rdpap", {.I = {index, a.maxseq}, .S = {"MAXSEQ"}});
        index = 0;
      }
      if (index) {
        used.push_back(index);
        index_of.emplace(code, index);
        highest = std::max(highest, index);
        if (index >= int(blocks_with.size())) blocks_with.resize(size_t(index) + 1, 0);
        ++blocks_with[size_t(index)];
        if (!opt.countonly) {
          a.code(index) = code;
          a.codein(index) = true;
          const int last = last_col(line);
          if (last - w > width && !beyond_reported) {
            wrtmsg(782, "rdpap", {.I = {width}, .S = {opt.file}});
            beyond_reported = true;
          }
          // Characters beyond the block's width are not stored.
          const int end = std::min(last, w + width);
          int* ia = a.ialn_col(index);
          char* ca = a.caln_col(index);
          for (int j = w + 1; j <= end; ++j) {
            const int p = offset + (j - w);
            const char c = line[size_t(j - 1)];
            ca[p - 1] = c;
            if (rc.is_residue(c)) ia[p - 1] = ++counter[size_t(index)];
          }
        }
      }
      if (!read_line(fp, line)) break;
      tabs_to_blanks(line);
      if (!starts_block(line)) break;
    }
    // The line that ended the block is a skipped or blank-coded line, which
    // never starts a block: the search for the next one goes on after it.
    offset += width;
  }
  close_reader(opt.unit);
  // An entry missing from some blocks has gaps there: said, not hidden.
  if (!opt.countonly) {
    std::vector<const std::string*> code_at(blocks_with.size(), nullptr);
    for (const auto& [code, index] : index_of) code_at[size_t(index)] = &code;
    for (size_t index = 0; index < code_at.size(); ++index)
      if (code_at[index] && blocks_with[index] < nblocks)
        wrtmsg(856, "rdpap", {.I = {blocks_with[index], nblocks}, .S = {*code_at[index], opt.file}});
  }
  if (all) *a.ncodes = highest;
  *a.nseq = highest;
}
