#include "aligners/seqdb.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "aligners/seqsearch_common.h"
#include "aligners/work_alignment.h"
#include "alignment/aln_io.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/pir_read.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/words.h"
#include "interpreter/run.h"
#include "sizing/growth.h"

using alntext::rtrim;
using alntext::trim;

namespace {

constexpr int INPUT_UNIT = 11, GROUP_UNIT = 12, ATOM_UNIT = 13;
constexpr int STRING = 3;  // kind of the STRING variables
// The start-up values of the last-loaded names: no file has them.
constexpr std::string_view kNoChainList = "%#$%$", kNoDatabase = "*$&%%$";
constexpr size_t kGroupLine = 4096;  // characters of a group-file line

// Reads one line; false at the end of the file. A read error is reported
// (message 270) and ends the reading as the end of the file would.
bool next_line(UnitFile* f, std::string& line, std::string_view routine) {
  if (read_line(f, line)) return true;
  if (std::ferror(f->fp)) wrtmsg(270, routine, {.S = {f->name}});
  return false;
}

// True when the text holds the word "all" in any case, as the PIR reader
// asks of its codes.
bool has_all(std::string_view text) {
  size_t b = 0;
  while (b < text.size()) {
    while (b < text.size() && text[b] == ' ') ++b;
    size_t e = b;
    while (e < text.size() && text[e] != ' ') ++e;
    if (e - b == 3 && std::toupper(static_cast<unsigned char>(text[b])) == 'A' &&
        std::toupper(static_cast<unsigned char>(text[b + 1])) == 'L' &&
        std::toupper(static_cast<unsigned char>(text[b + 2])) == 'L')
      return true;
    b = e;
  }
  return false;
}

// Where the entries of the PIR database start: the offset of every line that
// begins with ">P1;", by the code the PIR reader takes from it. The reader
// takes an entry for a chain when the chain's code holds the entry's code as
// a whole blank-delimited word (or holds the word "all"), so a chain is
// looked up under every run of whole words of its code. A chain's entry is
// the first one at or after the reading position, so that the index finds
// what reading forward (and from the start when that fails) would find,
// without reading the file again for each chain.
//
// Each entry also notes whether it is plain: a header line that starts no
// entry, then a first sequence line that holds a residue and does not start
// with "*". The reader then stops within the entry's own bytes (at its "*" or
// at the next entry), so its sequence is no longer than the entry's size in
// bytes. Any other entry (a sequence taken from an atom file, a start line
// alone) is measured by the reader before it is stored.
struct EntryIndex {
  std::vector<long> starts;
  std::vector<unsigned char> plain;  // by entry
  long file_size = 0;
  std::unordered_map<std::string, std::vector<long>> by_code;

  // Reads the whole file once, from its start, in large blocks.
  void build(std::FILE* fp, const AlnCodes& rc) {
    std::rewind(fp);
    constexpr size_t kBlock = size_t(1) << 16;
    const auto buf = std::make_unique_for_overwrite<char[]>(kBlock);
    std::string line;  // the start of the current line (enough for its code)
    long at = 0, line_start = 0;
    bool in_line = false;
    // Lines since the last entry start (1: its header, 2: its first
    // sequence line); whether that sequence line holds a residue.
    int after = 3;
    bool residue = false;
    auto end_line = [&] {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const bool start = line.compare(0, 4, ">P1;") == 0;
      if (after == 1 && start) plain.back() = 0;  // a start line alone
      if (after == 2 && (!residue || line.compare(0, 1, "*") == 0)) plain.back() = 0;
      if (start) {
        starts.push_back(line_start);
        plain.push_back(1);
        std::string code(trim(std::string_view(line).substr(4).substr(0, 32)));
        if (!code.empty()) by_code[code].push_back(line_start);
        after = 0;
      }
      ++after;
      residue = false;
      line.clear();
      in_line = false;
    };
    size_t got;
    while ((got = std::fread(buf.get(), 1, kBlock, fp)) > 0) {
      for (size_t k = 0; k < got; ++k, ++at) {
        const char c = buf[k];
        if (!in_line) {
          in_line = true;
          line_start = at;
        }
        if (c == '\n') {
          end_line();
          continue;
        }
        if (line.size() < 40) line += c;
        // A residue the reader counts whatever the line's end holds.
        if (after == 2 && c != '*' && !std::isspace(static_cast<unsigned char>(c)) && rc.is_residue(c))
          residue = true;
      }
    }
    if (in_line) end_line();
    // An entry cut off before its first sequence line is not plain.
    if (!plain.empty() && after <= 2) plain.back() = 0;
    file_size = at;
    std::rewind(fp);
  }

  // The bytes of the entry that starts at `at` (up to the next entry), or
  // -1 when the reader may need more than them.
  long plain_size(long at) const {
    const auto it = std::lower_bound(starts.begin(), starts.end(), at);
    if (it == starts.end() || *it != at || !plain[size_t(it - starts.begin())]) return -1;
    return (it + 1 == starts.end() ? file_size : *(it + 1)) - at;
  }

  // The first entry of the chain at or after pos; -1 when there is none.
  long find(std::string_view chain, long pos) const {
    auto first_from = [&](const std::vector<long>& v) {
      auto it = std::lower_bound(v.begin(), v.end(), pos);
      return it == v.end() ? -1L : *it;
    };
    if (has_all(chain)) return first_from(starts);
    long best = -1;
    const std::string_view text = rtrim(chain);
    for (size_t b = 0; b < text.size(); ++b) {
      if (text[b] == ' ' || (b > 0 && text[b - 1] != ' ')) continue;  // word starts only
      for (size_t e = b + 1; e <= text.size(); ++e) {
        if (e < text.size() && text[e] != ' ') continue;  // word ends only
        if (text[e - 1] == ' ') continue;
        auto it = by_code.find(std::string(text.substr(b, e - b)));
        if (it == by_code.end()) continue;
        const long at = first_from(it->second);
        if (at >= 0 && (best < 0 || at < best)) best = at;
      }
    }
    return best;
  }
};

}  // namespace

bool read_sequence_list(int unit, const std::string& file, seqsearch_common& db, int maxchn,
                        bool countonly) {
  db.nchn = 0;
  UnitFile* f = open_reader(unit, file, 1);
  if (!f) return false;
  std::string line;
  bool ok = true;
  while (true) {
    if (!read_line(f, line)) {
      if (std::ferror(f->fp)) {
        wrtmsg(270, "read_sequence_list", {.S = {file}});
        ok = false;
      }
      break;
    }
    if (!countonly && db.nchn + 1 > std::min(maxchn, db.codep.extent(1))) {
      // No room for another code: the list stops here.
      wrtmsg(223, "read_sequence_list", {.I = {db.nchn + 1, maxchn}, .S = {"MAXCHN"}});
      ok = false;
      break;
    }
    ++db.nchn;
    if (!countonly) db.codep(db.nchn) = std::string_view(line).substr(0, 20);
  }
  close_reader(unit);
  return ok;
}

bool read_sequence_db(const SeqDbFile& db_file, seqsearch_common& db, SeqDbEntries& out) {
  const int nchn = std::min({db.nchn, db.codep.extent(1), db.iseqdb.extent(1), db.nseqdb.extent(1)});
  out.chains = nchn;
  out.read = 0;
  out.missing.assign(size_t(std::max(nchn, 0)), 0);
  out.kept.assign(size_t(std::max(nchn, 0)), 0);
  out.residues.clear();
  UnitFile* f = open_reader(db_file.unit, db_file.file, 1);
  if (!f) {
    out.chains = 0;
    return false;
  }
  EntryIndex index;
  if (nchn > 0) {
    index.build(f->fp, *db_file.codes);
    // Room for every residue the file can hold, taken as it is written.
    out.residues.reserve(size_t(std::max(index.file_size, 0L)));
  }

  WorkAlignment work;
  work.size(1, 1);
  PirReadOptions opt;
  opt.unit = db_file.unit;
  opt.atom_unit = db_file.atom_unit;
  opt.file = db_file.file;
  opt.pdb_list = db_file.pdb_list;
  opt.open_mode = 1;  // the file is open: read on from where it stands
  opt.comment_limit = 1;
  const char gap = db_file.codes->gap;
  long pos = 0;  // where the reading stands
  // Reads one entry of the code, starting at `at`, with room for n positions.
  auto read_at = [&](std::string_view code, long at, int n, bool countonly) {
    if (n > work.maxres) work.size(std::max(n, 2 * work.maxres), 1);
    work.codes[0] = std::string(code);
    work.ncodes = 1;
    work.nseq = 0;
    work.naln = 0;
    AlnView v = work.view();
    v.maxres = std::max(n, 1);
    opt.countonly = countonly;
    if (at != pos) std::fseek(f->fp, at, SEEK_SET);
    rdpir(v, *db_file.codes, opt);
    pos = std::ftell(f->fp);
    return work.naln;
  };
  // Reads the chain's entry from `from` on into the work alignment (the
  // reader starts at the entry itself, found through the index, rather than
  // reading through the entries before it); its length, 0 when there is none.
  auto read_entry = [&](std::string_view code, long from) {
    const long at = index.find(code, from);
    if (at < 0) {
      std::fseek(f->fp, 0, SEEK_END);
      pos = std::ftell(f->fp);
      return 0;
    }
    // A plain entry is read once, with room for its bytes; any other is
    // measured first and then read with room for its length.
    long size = index.plain_size(at);
    if (size < 0 || size > INT_MAX) {
      const int n = read_at(code, at, 1, true);
      if (n <= 0 || recover(0)) return n;  // the caller asks the recovery again
      size = n;
    }
    return read_at(code, at, int(size), false);
  };

  bool ok = true;
  for (int k = 1; k <= nchn; ++k) {
    const std::string_view code = db.codep(k).view();
    int n = read_entry(code, pos);
    if (recover(0)) {
      ok = false;
      break;
    }
    if (n <= 0 && k > 1) {
      n = read_entry(code, 0);
      if (recover(0)) {
        ok = false;
        break;
      }
    }
    if (n <= 0) wrtmsg(367, "read_sequence_db", {.S = {rtrim(code)}});
    out.missing[size_t(k - 1)] = n <= 0;
    // The raw length (gaps included) sizes the arrays; the residues without
    // gap characters are kept until they are stored.
    db.nseqdb(k) = std::max(n, 0);
    const char* c = work.caln.data();
    int kept = 0;
    for (int p = 0; p < n; ++p)
      if (c[p] != gap) {
        out.residues.push_back(c[p]);
        ++kept;
      }
    out.kept[size_t(k - 1)] = kept;
    out.read = k;
  }
  close_reader(db_file.unit);
  return ok;
}

bool store_sequence_db(const SeqDbEntries& in, seqsearch_common& db, int mresdb) {
  const int nchn = std::min({in.chains, db.nchn, db.iseqdb.extent(1), db.nseqdb.extent(1)});
  if (nchn < 1) return true;
  const int room = std::min(mresdb, db.seqdb.extent(1));
  char* cells = db.seqdb.data();
  size_t from = 0;  // the chain's residues in the kept text
  db.iseqdb(1) = 1;
  for (int k = 1; k <= nchn; ++k) {
    const std::string_view code = db.codep(k).view();
    // Chains after an error that stopped the reading take no room.
    const int kept = k <= in.read ? in.kept[size_t(k - 1)] : 0;
    if (k <= in.read && in.missing[size_t(k - 1)]) wrtmsg(367, "read_sequence_db", {.S = {rtrim(code)}});
    const int first = db.iseqdb(k);
    if (kept > 0 && std::int64_t{first} + kept - 1 > room) {
      wrtmsg(223, "sequence_search", {.I = {first + kept - 1, mresdb}, .S = {"MRESDB"}});
      for (int j = k; j <= nchn; ++j) db.nseqdb(j) = 0;
      return false;
    }
    if (kept > 0) std::memcpy(cells + (first - 1), in.residues.data() + from, size_t(kept));
    from += size_t(kept);
    db.nseqdb(k) = kept;
    if (k < nchn) db.iseqdb(k + 1) = first + kept;
    if (k <= in.read && kept <= 0) wrtmsg(368, "read_sequence_db", {.S = {rtrim(code)}});
  }
  return true;
}

bool load_sequence_db(Run& run, const std::string& chain_list, const std::string& database) {
  lib_common& lib = run.lib;
  if (rtrim(chain_list) == rtrim(lib.lastchnfil) && rtrim(database) == rtrim(lib.lastdbfil))
    return true;
  // The names are recorded once the load is complete, so that a load that
  // failed is tried again.
  lib.lastchnfil = kNoChainList;
  lib.lastdbfil = kNoDatabase;
  seqsearch_common& db = run.seqsearch;
  const int level = report_level(run.top);
  bool ok = read_sequence_list(INPUT_UNIT, chain_list, db, 0, true);
  // (At least one chain and one residue cell: the arrays of an empty list
  // still have storage.)
  update_maxchn(run, level, 1);
  ok = read_sequence_list(INPUT_UNIT, chain_list, db, run.dynamic_allocation.maxchn, false) && ok;

  // The database is read once: each chain's raw length sizes the arrays,
  // then its residues are stored.
  const AlnCodes rc = aln_codes(run.residues);
  SeqDbFile file{INPUT_UNIT, ATOM_UNIT, database, &rc, &run.pdbnam};
  SeqDbEntries entries;
  ok = read_sequence_db(file, db, entries) && ok;
  int longest = 0;
  for (int k = 1; k <= db.nchn && k <= db.nseqdb.extent(1); ++k) {
    if (k > entries.read) db.nseqdb(k) = 0;
    longest = std::max(longest, db.nseqdb(k));
  }
  // The margin holds the longest chain; an empty list leaves 0 (the search
  // then makes room for its target).
  run.dynamic_allocation.mresdb_extra = static_cast<int>(std::trunc(1.5 * double(longest)));
  update_mresdb(run, level, 1);
  ok = store_sequence_db(entries, db, run.dynamic_allocation.mresdb) && ok;
  if (ok) {
    lib.lastchnfil = chain_list;
    lib.lastdbfil = database;
  }
  return ok;
}

void addgrp(Run& run, std::string_view hit, const std::string& group_file,
            const std::string& database) {
  top_common& top = run.top;
  UnitFile* f = open_reader(GROUP_UNIT, group_file, 1);
  if (!f) return;
  const int maxseq = run.align.ialn.extent(2);
  std::string line;
  while (next_line(f, line, "addgrp")) {
    if (line.size() > kGroupLine) line.resize(kGroupLine);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;  // a line without ":" names no chain
    if (rtrim(std::string_view(line).substr(0, colon)) != rtrim(hit)) continue;
    wrtmsg(370, "addgrp", {.S = {rtrim(line)}});
    const std::vector<std::string> words =
        str_sn2(std::string_view(line).substr(colon + 1), size_t(std::max(maxseq, 0)));

    int& ncodes = top.len(STRING, topvar::ALIGN_CODES);
    const int n = ncodes;
    int q = n + static_cast<int>(words.size());
    if (q + 1 > maxseq) {
      wrtmsg(223, "addgrp", {.I = {q + 1, maxseq}, .S = {"MAXSEQ"}});
      q = maxseq - 1;
    }
    if (q > top_common::MSVAL) {
      wrtmsg(223, "addgrp", {.I = {q, top_common::MSVAL}, .S = {"ALIGN_CODES"}});
      q = top_common::MSVAL;
    }
    for (int i = n + 1; i <= q; ++i)
      top.s(topvar::ALIGN_CODES, i) = words[size_t(i - n - 1)].substr(0, top_common::SLEN);
    ncodes = std::max(q, 0);

    // The sequences of every code gathered so far, read again into the
    // current alignment.
    PirReadOptions opt;
    opt.unit = INPUT_UNIT;
    opt.atom_unit = ATOM_UNIT;
    opt.file = database;
    opt.alncodes = "@";
    opt.atom_files_directory = top.s(topvar::ATOM_FILES_DIRECTORY);
    opt.water = top.l(topvar::WATER_IO) != 0;
    opt.hetatm = top.l(topvar::HETATM_IO) != 0;
    opt.hydrogen = top.l(topvar::HYDROGEN_IO) != 0;
    opt.pdb_list = &run.pdbnam;
    const AlnCodes rc = aln_codes(run.residues);
    const int old_length = run.align.naln;
    const AlnView v = aln_view(run.align, top);
    rdpir(v, rc, opt);
    // A code the database lacks would leave its column empty and the codes
    // after it beyond the count: the codes found are kept, in their order,
    // and read once more so that codes and columns agree.
    if (*v.nseq < ncodes && !recover(0)) {
      std::vector<std::string> found;
      for (int s = 1; s <= ncodes && s <= v.maxseq; ++s)
        if (v.codein(s)) found.push_back(v.code(s));
      for (size_t i = 0; i < found.size(); ++i) top.s(topvar::ALIGN_CODES, int(i) + 1) = found[i];
      ncodes = static_cast<int>(found.size());
      if (ncodes > 0) rdpir(v, rc, opt);
    }
    ncodes = std::min(ncodes, *v.nseq);
    run.align.naln = std::max(old_length, run.align.naln);
    break;
  }
  close_reader(GROUP_UNIT);
}
