#include "aligners/seqdb.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <vector>

#include "aligners/search_threads.h"
#include "aligners/work_alignment.h"
#include "alignment/aln_io.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/pir_read.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/words.h"
#include "state/growth.h"
#include "state/run.h"
#include "state/seqsearch_common.h"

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

// The database file read through a window of its bytes, in large reads that
// go forward (a line longer than the window widens it once, up to the
// longest line the reader takes; a longer one is passed over). The reads
// name their place in the file and leave the file's own position alone, so
// that several windows, on several threads, may read one open file.
class FileWindow {
 public:
  explicit FileWindow(std::FILE* fp) : fd_(fileno(fp)), buf_(window_size(fd_)) {}

  // The line that starts at `at`: [begin, end) without the line feed and
  // without a carriage return that ends it; next: where the following line
  // starts. A line longer than the reader takes is `too_long`, its text
  // only its first characters. The text stays valid until the next call.
  struct Line {
    long begin = 0, end = 0, next = 0;
    bool too_long = false;
    std::string_view text;
  };
  Line line_at(long at) {
    Line l;
    l.begin = at;
    const char* nl = find_end(at);
    if (!nl && buf_.size() < kMaxLine + 2 && !at_eof()) {
      buf_.resize(kMaxLine + 2);
      fill(at);
      nl = find_end(at);
    }
    if (!nl && !at_eof()) {
      // Longer than any line the reader takes: only its start and its end
      // matter.
      l.too_long = true;
      prefix_.assign(buf_.data(), std::min(len_, kPrefix));
      l.text = prefix_;
      long p = start_ + long(len_);
      while (!nl && !at_eof()) {
        fill(p);
        nl = find_end(p);
        p = start_ + long(len_);
      }
      l.end = nl ? start_ + (nl - buf_.data()) : start_ + long(len_);
      l.next = nl ? l.end + 1 : l.end;
      return l;
    }
    l.end = nl ? start_ + (nl - buf_.data()) : start_ + long(len_);
    l.next = nl ? l.end + 1 : l.end;
    if (l.end > l.begin && buf_[size_t(l.end - 1 - start_)] == '\r') --l.end;
    l.text = std::string_view(buf_.data() + (at - start_), size_t(l.end - at));
    if (size_t(l.next - l.begin) > kMaxLine) {
      l.too_long = true;
      l.text = l.text.substr(0, kPrefix);
    }
    return l;
  }
  bool failed() const { return failed_; }
 private:
  // The line feed that ends the line from `at` within the window (which is
  // moved to `at` when it does not hold it), or null.
  const char* find_end(long at) {
    if (at < start_ || at > start_ + long(len_)) fill(at);
    const char* nl = search(at);
    if (!nl && !eof_ && (at > start_ || len_ == 0)) {
      fill(at);
      nl = search(at);
    }
    return nl;
  }
  const char* search(long at) const {
    return static_cast<const char*>(
        std::memchr(buf_.data() + (at - start_), '\n', size_t(start_ + long(len_) - at)));
  }
  void fill(long at) {
    start_ = at;
    len_ = 0;
    // A short read that is not the end of the file reads on.
    while (len_ < buf_.size()) {
      const ssize_t got = ::pread(fd_, buf_.data() + len_, buf_.size() - len_, off_t(at) + off_t(len_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed_ = true;
      if (got <= 0) break;
      len_ += size_t(got);
    }
    eof_ = len_ < buf_.size();
  }
  bool at_eof() const { return eof_; }

  // 256 KB, or the whole file and one byte when it is smaller: a small
  // database gets no window larger than itself (a read that comes up short
  // tells the end of the file).
  static size_t window_size(int fd) {
    constexpr size_t kWindow = size_t(1) << 18;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kWindow;
    return std::min(kWindow, size_t(st.st_size) + 1);
  }

  static constexpr size_t kPrefix = 40;
  int fd_;
  std::vector<char> buf_;
  std::string prefix_;
  long start_ = 0;
  size_t len_ = 0;
  bool eof_ = false, failed_ = false;
};

// An entry the search takes from the file directly: the PIR reader would
// read it through without a message (a header of ten fields whose type is
// not a structure, then sequence lines up to one that ends with "*", the
// first of them holding a residue). Its residues are the characters of the
// sequence lines, without blanks at the ends of the lines and without the
// closing "*", that are not gaps.
struct DirectEntry {
  int length = -1;   // positions, gaps included; -1: the PIR reader reads it
  int kept = 0;      // residues (characters that are not gaps)
  long end = 0;      // where the line after its "*" starts
  long first_sequence_line = 0;
};

// How often c occurs in the text (rarely, as gaps in a database: found by
// jumps).
int count_of(std::string_view text, char c) {
  int n = 0;
  for (const char *p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, c, size_t(end - p)))) != nullptr; ++p)
    ++n;
  return n;
}

// The characters of a sequence line that the reader takes (blanks at its
// end and a closing "*" left out); whether the "*" was there.
std::string_view sequence_text(std::string_view line, bool& ended) {
  line = rtrim(line);
  ended = !line.empty() && line.back() == '*';
  if (ended) line.remove_suffix(1);
  return line;
}

// True when the header line is one the reader takes without a message and
// without looking at an atom file.
bool direct_header(std::string_view h) {
  h = rtrim(h);
  if (std::count(h.begin(), h.end(), ':') != 9) return false;
  const std::string_view type = h.substr(0, h.find(':'));
  constexpr std::string_view kStructure = "structure";  // in any case
  const auto same = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
  return std::search(type.begin(), type.end(), kStructure.begin(), kStructure.end(), same) == type.end();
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
// alone) is measured by the reader before it is stored. And each notes
// whether it can be taken directly, with its length and number of residues.
struct EntryIndex {
  std::vector<long> starts;
  std::vector<unsigned char> plain;   // by entry
  std::vector<DirectEntry> direct;    // by entry
  long file_size = 0;
  // The codes of the entries, one after another: entry i's is
  // code_text[code_at[i], code_at[i + 1]).
  std::string code_text;
  std::vector<size_t> code_at{0};
  // The entries with a code, ordered by code and, within a code, by place
  // in the file: a code's entries are one run of this list. Made when a
  // chain first needs it.
  mutable std::vector<int> by_code;
  mutable bool sorted = false;

  std::string_view code(int i) const {
    return std::string_view(code_text).substr(code_at[size_t(i)], code_at[size_t(i) + 1] - code_at[size_t(i)]);
  }

  // Reads the whole file once, with room made at once for `expected`
  // entries (the chains listed, as a rule one entry each); false on a read
  // error. A large file is read in parts on up to `threads` threads, each
  // part from an entry's start line to the next part's, and the parts'
  // entries are joined in file order.
  bool build(std::FILE* fp, const AlnCodes& rc, int expected, const SeqDbReading& reading) {
    const size_t n = size_t(std::max(expected, 0)) + 1;
    struct stat st;
    const long size = ::fstat(fileno(fp), &st) == 0 ? long(st.st_size) : 0;
    const std::vector<long> cuts = part_starts(fp, size, reading);
    const int parts = static_cast<int>(cuts.size()) - 1;
    std::vector<EntryIndex> part_index(static_cast<size_t>(parts));
    std::vector<char> failed(static_cast<size_t>(parts), 0);
    for_each_batch(parts, reading.threads, [&](int, int t) {
      FileWindow w(fp);
      part_index[size_t(t)].scan(w, rc, cuts[size_t(t)], cuts[size_t(t) + 1], t + 1 == parts, n / size_t(parts) + 1);
      failed[size_t(t)] = w.failed();
    });
    starts.reserve(n);
    plain.reserve(n);
    direct.reserve(n);
    code_at.reserve(n + 1);
    for (EntryIndex& part : part_index) join(part);
    std::rewind(fp);
    return std::none_of(failed.begin(), failed.end(), [](char f) { return f != 0; });
  }

  // The bytes of the entries that are not taken directly: room for the
  // residues the PIR reader keeps of them, unless some sequence comes from
  // an atom file.
  size_t bytes_read_by_reader() const {
    size_t n = 0;
    for (size_t i = 0; i < starts.size(); ++i)
      if (direct[i].length <= 0) n += size_t((i + 1 < starts.size() ? starts[i + 1] : file_size) - starts[i]);
    return n;
  }

  // The entry at `at` when it is taken directly, else null.
  const DirectEntry* direct_at(long at) const {
    const auto it = std::lower_bound(starts.begin(), starts.end(), at);
    if (it == starts.end() || *it != at) return nullptr;
    const DirectEntry& d = direct[size_t(it - starts.begin())];
    return d.length > 0 ? &d : nullptr;
  }

  // The bytes of the entry that starts at `at` (up to the next entry), or
  // -1 when the reader may need more than them.
  long plain_size(long at) const {
    const auto it = std::lower_bound(starts.begin(), starts.end(), at);
    if (it == starts.end() || *it != at || !plain[size_t(it - starts.begin())]) return -1;
    return (it + 1 == starts.end() ? file_size : *(it + 1)) - at;
  }

  // The first entry of the code at or after pos; -1 when there is none.
  long first_of(std::string_view word, long pos) const {
    if (!sorted) {
      for (int i = 0; i < int(starts.size()); ++i)
        if (!code(i).empty()) by_code.push_back(i);
      std::stable_sort(by_code.begin(), by_code.end(), [&](int a, int b) { return code(a) < code(b); });
      sorted = true;
    }
    const auto [lo, hi] = std::equal_range(
        by_code.begin(), by_code.end(), word, Less{this});
    const auto it = std::lower_bound(lo, hi, pos, [&](int i, long p) { return starts[size_t(i)] < p; });
    return it == hi ? -1L : starts[size_t(*it)];
  }

  // The first entry of the chain at or after pos; -1 when there is none.
  long find(std::string_view chain, long pos) const {
    const auto next = std::lower_bound(starts.begin(), starts.end(), pos);
    if (next == starts.end()) return -1;
    if (has_all(chain)) return *next;
    const std::string_view text = rtrim(chain);
    // A chain list as a rule follows the file: the chain's entry is then the
    // very next one.
    if (const std::string_view c = code(int(next - starts.begin())); !c.empty() && holds_run(text, c))
      return *next;
    long best = -1;
    for (size_t b = 0; b < text.size(); ++b) {
      if (text[b] == ' ' || (b > 0 && text[b - 1] != ' ')) continue;  // word starts only
      for (size_t e = b + 1; e <= text.size(); ++e) {
        if (e < text.size() && text[e] != ' ') continue;  // word ends only
        if (text[e - 1] == ' ') continue;
        const long at = first_of(text.substr(b, e - b), pos);
        if (at >= 0 && (best < 0 || at < best)) best = at;
      }
    }
    return best;
  }

 private:
  // The lines that start in [from, to) (`from` a line start, `to` the start
  // of an entry's start line or the end of the file); `last`: the part that
  // ends the file.
  void scan(FileWindow& w, const AlnCodes& rc, long from, long to, bool last, size_t room) {
    starts.reserve(room);
    plain.reserve(room);
    direct.reserve(room);
    code_at.reserve(room + 1);
    // Lines since the last entry start (1: its header, 2: its first
    // sequence line).
    int after = 3;
    // The direct reading of the current entry: 0 header, 1 sequence lines,
    // 2 done or not direct.
    int stage = 2;
    bool residue_seen = false;
    DirectEntry d;
    auto close_entry = [&] {
      if (!direct.empty() && stage != 2) direct.back() = DirectEntry{};
      stage = 2;
    };
    const auto is_residue = [&](char c) {
      return c != '*' && !std::isspace(static_cast<unsigned char>(c)) && rc.is_residue(c);
    };
    // What a line says of the entry before it, in its first lines.
    auto check_previous = [&](const FileWindow::Line& l, bool start) {
      const std::string_view line = l.text;
      if (after == 1 && start) plain.back() = 0;  // a start line alone
      if (after == 2) {
        // A residue the reader counts whatever the line's end holds.
        if (std::none_of(line.begin(), line.end(), is_residue) || line.starts_with("*") || l.too_long)
          plain.back() = 0;
      }
    };
    long at = from;
    while (at < to) {
      const FileWindow::Line l = w.line_at(at);
      if (l.next == at) break;  // the end of the file
      const std::string_view line = l.text;
      const bool start = line.starts_with(">P1;");
      check_previous(l, start);
      if (start) {
        close_entry();
        starts.push_back(at);
        plain.push_back(1);
        direct.emplace_back();
        code_text += trim(line.substr(4).substr(0, 32));
        code_at.push_back(code_text.size());
        after = 0;
        stage = 0;
        residue_seen = false;
        d = DirectEntry{};
        d.length = 0;
      } else if (stage == 0) {
        stage = !l.too_long && direct_header(line) ? 1 : 2;
        d.first_sequence_line = l.next;
      } else if (stage == 1) {
        // Blanks and tabs within a line are layout the reader drops: such an
        // entry is left to it.
        // (Looked for one character at a time: a search for either of a set
        // calls the library for each character of each line.)
        const std::string_view body = rtrim(line);
        const bool blank_inside = body.find(' ') != std::string_view::npos ||
                                  body.find('\t') != std::string_view::npos;
        if (l.too_long || (line.starts_with("*") && !residue_seen) || blank_inside) {
          close_entry();
        } else {
          bool ended = false;
          const std::string_view text = sequence_text(line, ended);
          d.length += int(text.size());
          d.kept += int(text.size()) - count_of(text, rc.gap);
          if (!residue_seen)
            residue_seen = std::any_of(text.begin(), text.end(), [&](char c) { return rc.is_residue(c); });
          if (ended) {
            d.end = l.next;
            if (d.length > 0) direct.back() = d;
            else close_entry();
            stage = 2;
          }
        }
      }
      ++after;
      at = l.next;
    }
    if (!last) {
      // The next part's start line, as the reading of the whole file meets it.
      check_previous(w.line_at(to), true);
      close_entry();
      return;
    }
    close_entry();  // no closing "*"
    // An entry cut off before its first sequence line is not plain.
    if (!plain.empty() && after <= 2) plain.back() = 0;
    file_size = at;
  }

  // The entries of a later part of the file after these.
  void join(EntryIndex& part) {
    starts.insert(starts.end(), part.starts.begin(), part.starts.end());
    plain.insert(plain.end(), part.plain.begin(), part.plain.end());
    direct.insert(direct.end(), part.direct.begin(), part.direct.end());
    const size_t shift = code_text.size();
    code_text += part.code_text;
    for (size_t i = 1; i < part.code_at.size(); ++i) code_at.push_back(part.code_at[i] + shift);
    file_size = part.file_size;
  }

  // Where the parts of a file of `size` bytes start, then its size: parts of
  // at least reading.part_bytes, one per thread at most, each from a line
  // that starts an entry.
  static std::vector<long> part_starts(std::FILE* fp, long size, const SeqDbReading& reading) {
    std::vector<long> cuts = {0};
    const long parts = std::clamp<long>(size / std::max<long>(reading.part_bytes, 1), 1, std::max(reading.threads, 1));
    std::optional<FileWindow> window;
    if (parts > 1) window.emplace(fp);
    for (long t = 1; t < parts; ++t) {
      FileWindow& w = *window;
      // The first start line from the t-th share of the bytes on.
      long at = std::max(size / parts * t, cuts.back() + 1);
      if (at >= size) break;
      FileWindow::Line l = w.line_at(at - 1);  // the line that holds the byte before
      at = l.next;
      for (;; at = l.next) {
        l = w.line_at(at);
        if (l.next == at || l.text.starts_with(">P1;")) break;
      }
      if (l.next == at) break;  // no entry starts after it
      cuts.push_back(at);
    }
    cuts.push_back(size);
    return cuts;
  }

  // Whether the code is a run of whole words of the text (the code has no
  // blank at either end).
  static bool holds_run(std::string_view text, std::string_view code) {
    for (size_t b = text.find(code); b != std::string_view::npos; b = text.find(code, b + 1))
      if ((b == 0 || text[b - 1] == ' ') && (b + code.size() == text.size() || text[b + code.size()] == ' '))
        return true;
    return false;
  }

  // Entries against codes, by code.
  struct Less {
    const EntryIndex* x;
    bool operator()(int i, std::string_view c) const { return x->code(i) < c; }
    bool operator()(std::string_view c, int i) const { return c < x->code(i); }
  };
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
  // Only an error of this reading stops it, not one recorded before it.
  const ErrorsSince failed;
  const int nchn = std::min({db.nchn, db.codep.extent(1), db.iseqdb.extent(1), db.nseqdb.extent(1)});
  out.chains = nchn;
  out.read = 0;
  out.missing.assign(size_t(std::max(nchn, 0)), 0);
  out.kept.assign(size_t(std::max(nchn, 0)), 0);
  out.first.assign(size_t(std::max(nchn, 0)), 0);
  out.end.assign(size_t(std::max(nchn, 0)), 0);
  out.direct.assign(size_t(std::max(nchn, 0)), 0);
  out.unit = -1;
  out.residues.clear();
  UnitFile* f = open_reader(db_file.unit, db_file.file, 1);
  if (!f) {
    out.chains = 0;
    return false;
  }
  EntryIndex index;
  bool ok = true;
  if (nchn > 0) {
    if (!index.build(f->fp, *db_file.codes, nchn, db_file.reading)) {
      wrtmsg(270, "read_sequence_db", {.S = {db_file.file}});
      ok = false;
    }
    out.residues.reserve(index.bytes_read_by_reader());
    // A file in which no listed chain has an entry (another format, or the
    // list of another database) is said once, not chain by chain.
    bool any = false;
    for (int k = 1; k <= nchn && ok && !any; ++k) any = index.find(db.codep(k).view(), 0) >= 0;
    if (ok && !any) {
      wrtmsg(371, "read_sequence_db", {.I = {nchn}, .S = {db_file.file}});
      close_reader(db_file.unit);
      return false;
    }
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
  opt.database = true;
  const char gap = db_file.codes->gap;
  long pos = 0;  // where the reading stands
  // Reads one entry of the code with the PIR reader, starting at `at`, with
  // room for n positions; the characters that are not gaps go to the kept
  // residues.
  auto read_at = [&](std::string_view code, long at, int n, bool countonly) {
    if (n > work.maxres) work.size(std::max(n, 2 * work.maxres), 1);
    work.codes[0] = std::string(code);
    work.ncodes = 1;
    work.nseq = 0;
    work.naln = 0;
    AlnView v = work.view();
    v.maxres = std::max(n, 1);
    opt.countonly = countonly;
    std::fseek(f->fp, at, SEEK_SET);
    rdpir(v, *db_file.codes, opt);
    pos = std::ftell(f->fp);
    if (!countonly) {
      const char* c = work.caln.data();
      for (int p = 0; p < work.naln; ++p)
        if (c[p] != gap) out.residues.push_back(c[p]);
    }
    return work.naln;
  };
  // Reads the chain's entry from `from` on (the reader starts at the entry
  // itself, found through the index, rather than reading through the
  // entries before it) and keeps its residues; its length, 0 when there is
  // none.
  auto read_entry = [&](int k, std::string_view code, long from) {
    const long at = index.find(code, from);
    if (at < 0) {
      pos = index.file_size;
      return 0;
    }
    // A chain whose code holds "all" has the reader read on past its entry.
    if (!has_all(code))
      if (const DirectEntry* d = index.direct_at(at)) {
        out.first[size_t(k - 1)] = d->first_sequence_line;
        out.end[size_t(k - 1)] = d->end;
        out.direct[size_t(k - 1)] = 1;
        out.kept[size_t(k - 1)] = d->kept;
        pos = d->end;
        return d->length;
      }
    // A plain entry is read once, with room for its bytes; any other is
    // measured first and then read with room for its length.
    long size = index.plain_size(at);
    if (size < 0 || size > INT_MAX) {
      const int n = read_at(code, at, 1, true);
      if (n <= 0 || failed()) return n;  // the caller asks again
      size = n;
    }
    return read_at(code, at, int(size), false);
  };

  for (int k = 1; k <= nchn && ok; ++k) {
    const std::string_view code = db.codep(k).view();
    out.first[size_t(k - 1)] = out.residues.size();
    int n = read_entry(k, code, pos);
    if (failed()) {
      ok = false;
      break;
    }
    if (n <= 0 && k > 1) {
      n = read_entry(k, code, 0);
      if (failed()) {
        ok = false;
        break;
      }
    }
    if (n <= 0) wrtmsg(367, "read_sequence_db", {.S = {rtrim(code)}});
    out.missing[size_t(k - 1)] = n <= 0;
    // The raw length (gaps included) sizes the arrays; the residues without
    // gap characters are kept until they are stored.
    db.nseqdb(k) = std::max(n, 0);
    if (!out.direct[size_t(k - 1)])
      out.kept[size_t(k - 1)] = static_cast<int>(out.residues.size() - out.first[size_t(k - 1)]);
    out.read = k;
  }
  // The residues of the entries taken directly are read from the file
  // when they are stored: it stays open until then.
  if (std::find(out.direct.begin(), out.direct.end(), 1) != out.direct.end()) {
    out.unit = db_file.unit;
    out.gap = gap;
  } else {
    close_reader(db_file.unit);
  }
  return ok;
}

namespace {

// Copies the residues of the sequence lines [from, end) of an entry taken
// directly to dst, at most `kept` of them (a file changed since they were
// counted gives what it still holds); the number copied.
int copy_direct(FileWindow& window, long from, long end, char gap, int kept, char* dst) {
  int got = 0;
  for (long at = from; at < end && got < kept;) {
    const FileWindow::Line l = window.line_at(at);
    if (l.next == at) break;
    bool ended = false;
    std::string_view text = sequence_text(l.text, ended);
    // The runs between gap characters, each in one copy.
    while (!text.empty() && got < kept) {
      const size_t run = std::min(std::min(text.find(gap), text.size()), size_t(kept - got));
      std::memcpy(dst + got, text.data(), run);
      got += int(run);
      text.remove_prefix(std::min(run + 1, text.size()));
    }
    at = l.next;
  }
  return got;
}

}  // namespace

bool store_sequence_db(SeqDbEntries& in, seqsearch_common& db, int mresdb, const SeqDbReading& reading) {
  // The database file, when it was left open for the entries taken directly.
  UnitFile* file = in.unit >= 0 ? unit_file(in.unit) : nullptr;
  struct Close {
    int unit;
    ~Close() {
      if (unit >= 0) close_reader(unit);
    }
  } close{file ? in.unit : -1};
  in.unit = -1;

  const int nchn = std::min({in.chains, db.nchn, db.iseqdb.extent(1), db.nseqdb.extent(1)});
  const int room = std::min(mresdb, db.seqdb.extent(1));
  char* cells = db.seqdb.data();
  // The cells after the last chain stored hold blanks (the array is not
  // filled when it is made).
  auto blank_from = [&](int first) {
    if (first <= room) std::memset(cells + (first - 1), ' ', size_t(room - first + 1));
  };
  if (nchn < 1) {
    blank_from(1);
    return true;
  }
  // Chains after an error that stopped the reading take no room.
  auto counted = [&](int k) { return k <= in.read ? in.kept[size_t(k - 1)] : 0; };
  // Each chain's place, the chains one after the other, up to the first
  // one that finds no room (full).
  int full = 0;
  db.iseqdb(1) = 1;
  for (int k = 1; k <= nchn; ++k) {
    const int first = db.iseqdb(k), kept = counted(k);
    if (kept > 0 && std::int64_t{first} + kept - 1 > room) {
      full = k;
      break;
    }
    if (k < nchn) db.iseqdb(k + 1) = first + kept;
  }
  const int stored = full > 0 ? full - 1 : nchn;

  // The residues, copied in runs of chains on several threads; each chain
  // gives what it still holds (a file changed since its residues were
  // counted may give fewer).
  std::vector<int> got(size_t(stored), 0);
  std::vector<int> run_start = {1};
  {
    std::int64_t total = 0;
    for (int k = 1; k <= stored; ++k) total += counted(k);
    const std::int64_t per_run = std::max<std::int64_t>(total / (4 * std::max(reading.threads, 1)) + 1, 1 << 18);
    std::int64_t sum = 0;
    for (int k = 1; k <= stored; ++k) {
      sum += counted(k);
      if (sum >= per_run && k < stored) {
        run_start.push_back(k + 1);
        sum = 0;
      }
    }
    run_start.push_back(stored + 1);
  }
  const int runs = static_cast<int>(run_start.size()) - 1;
  std::vector<std::optional<FileWindow>> windows(size_t(std::clamp(reading.threads, 1, std::max(runs, 1))));
  for_each_batch(runs, reading.threads, [&](int t, int r) {
    std::optional<FileWindow>& window = windows[size_t(t)];
    for (int k = run_start[size_t(r)]; k < run_start[size_t(r) + 1]; ++k) {
      const int kept = counted(k);
      if (kept <= 0) continue;
      char* dst = cells + (db.iseqdb(k) - 1);
      if (!in.direct[size_t(k - 1)]) {
        std::memcpy(dst, in.residues.data() + in.first[size_t(k - 1)], size_t(kept));
        got[size_t(k - 1)] = kept;
      } else if (file) {
        // The sequence lines again, as they were counted.
        if (!window) window.emplace(file->fp);
        got[size_t(k - 1)] = copy_direct(*window, long(in.first[size_t(k - 1)]), in.end[size_t(k - 1)], in.gap, kept, dst);
      }
    }
  });
  // Chains that gave fewer residues than counted: the chains after them
  // move up, so that they still follow each other without holes.
  for (int k = 1; k < stored; ++k) {
    const int next = db.iseqdb(k) + got[size_t(k - 1)];
    if (db.iseqdb(k + 1) == next) continue;
    std::memmove(cells + (next - 1), cells + (db.iseqdb(k + 1) - 1), size_t(got[size_t(k)]));
    db.iseqdb(k + 1) = next;
  }
  if (full > 1) db.iseqdb(full) = db.iseqdb(full - 1) + got[size_t(full - 2)];
  blank_from(stored >= 1 ? db.iseqdb(stored) + got[size_t(stored - 1)] : 1);

  // The messages of the chains in their order.
  for (int k = 1; k <= nchn; ++k) {
    const std::string_view code = db.codep(k).view();
    if (k <= in.read && in.missing[size_t(k - 1)]) wrtmsg(367, "read_sequence_db", {.S = {rtrim(code)}});
    if (k == full) {
      wrtmsg(223, "sequence_search", {.I = {db.iseqdb(k) + counted(k) - 1, mresdb}, .S = {"MRESDB"}});
      for (int j = k; j <= nchn; ++j) db.nseqdb(j) = 0;
      return false;
    }
    const int kept = got[size_t(k - 1)];
    db.nseqdb(k) = kept;
    if (k <= in.read && kept <= 0) wrtmsg(368, "read_sequence_db", {.S = {rtrim(code)}});
  }
  return true;
}

bool load_sequence_db(Run& run, const std::string& chain_list, const std::string& database,
                      const SeqDbReading& reading) {
  lib_common& lib = run.lib;
  if (rtrim(chain_list) == rtrim(lib.lastchnfil) && rtrim(database) == rtrim(lib.lastdbfil) &&
      same_file_text(chain_list, lib.lastchnstamp) && same_file_text(database, lib.lastdbstamp))
    return true;
  // (Stamped before the reading: a file written while it is read is read
  // again by the next search.)
  const FileStamp list_stamp = file_stamp(chain_list), db_stamp = file_stamp(database);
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
  const AlnCodes& rc = aln_codes(run.residues);
  SeqDbFile file{INPUT_UNIT, ATOM_UNIT, database, &rc, &run.pdbnam, reading};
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
  ok = store_sequence_db(entries, db, run.dynamic_allocation.mresdb, reading) && ok;
  if (ok) {
    lib.lastchnfil = chain_list;
    lib.lastdbfil = database;
    lib.lastchnstamp = list_stamp;
    lib.lastdbstamp = db_stamp;
  }
  return ok;
}

void addgrp(Run& run, std::string_view hit, const std::string& group_file,
            const std::string& database) {
  top_common& top = run.top;
  const ErrorsSince failed;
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
    const AlnCodes& rc = aln_codes(run.residues);
    const int old_length = run.align.naln;
    const AlnView v = aln_view(run.align, top);
    rdpir(v, rc, opt);
    // A code the database lacks would leave its column empty and the codes
    // after it beyond the count: the codes found are kept, in their order,
    // and read once more so that codes and columns agree.
    if (*v.nseq < ncodes && !failed()) {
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
