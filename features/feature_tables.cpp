/*
 * Reads the three inputs of a feature table into the shared records q and rd: rdini the
 * definitions, rdbin the bins and their labels, rdqfx the table itself, as text or as unformatted
 * records. Rows and records are taken strictly in sequence, so surplus ones that a fixed array
 * cannot hold are still read and then dropped. rdbin relies on the decimals, nmnchcls and mnchsym
 * already in q. False means a file that could not be read or, from rdqfx, also a table whose sizes
 * or ids the records cannot hold.
 */
#include "features/feature_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/convert.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "residues/library_file.h"
#include "residues/residue_types.h"
#include "state/qfx_qfx_common.h"
#include "state/qfx_rd_common.h"

namespace {

using Q = qfx_qfx_common;
// The same width pads the headings that rdqfx compares, so both sides of that comparison have
// equal length.
constexpr std::size_t kWidth = 80;  // the three files are read 80 columns wide

// An integer field of fixed columns: blank reads 0; false for anything else
// that is not a number.
bool int_field(std::string_view line, int first, int last, int& value) {
  const std::string f = field(line, first, last);
  if (trim_both(f).empty()) {
    value = 0;
    return true;
  }
  int ierr = 0;
  str_i(trim_both(f), value, ierr);
  return ierr == 0;
}

// Blank columns count as 0 here as well, so a header line with an omitted value still reads; other
// text that is no number gives false.
bool real_field(std::string_view line, int first, int last, float& value) {
  const std::string f = field(line, first, last);
  if (trim_both(f).empty()) {
    value = 0.0f;
    return true;
  }
  int ierr = 0;
  str_r(trim_both(f), value, ierr);
  return ierr == 0;
}

// Free-format integers, continued over lines as needed.
bool read_ints(LineCursor& cur, int n, std::vector<int>& out) {
  // The numbers pass through float and are rounded, so whole numbers above 16777216 may not come
  // back exactly.
  std::vector<float> v;
  if (!read_record(cur, n, v)) return false;
  out.resize(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) out[k] = nearest_int(v[k]);
  return true;
}

// A label: the text left-adjusted and cut or padded to 5 characters.
std::string label5(std::string_view text) { return padded(trim_both(text), 5); }

std::string number_label(int k) { return label5(std::to_string(k)); }

// Integer-class bins 1..n-1 (labels k, bounds k-1 and k) and the undefined
// bin n (label "U", bounds n-1 and n).
void integer_classes(Q& q, int id, int n) {
  // With n = 4 the labels are 1, 2, 3, U and the bounds 0-1, 1-2, 2-3, 3-4. Callers keep n within
  // MAXRNG; beyond it the U would fall outside the loop.
  for (int k = 1; k <= n && k <= Q::MAXRNG; ++k) {
    const bool last = k == n;
    q.fbinlab1[id][k] = q.fbinlab2[id][k] = last ? label5("U") : number_label(k);
    q.fbinlo[id][k] = static_cast<float>(k - 1);
    q.fbinhi[id][k] = static_cast<float>(k);
  }
}

// The decimals of the labels of equal widths w: the divisions by 10 that
// take 1.0 to w or below (at most 3, so that a point stays in the label).
int width_decimals(float w) {
  // A width of 0.5 gives 1, 0.05 gives 2, and 1 or more gives 0. The limit of 3 also ends the loop
  // for a width of 0 or less.
  int d = 0;
  for (float x = 1.0f; x > w && d < 3; x /= 10.0f) ++d;
  return d;
}

// The two widths add up to 4, which leaves one of the 5 characters for the point.
std::string bound_label(float x, int d) {
  std::string s(5, ' ');
  r_str(x, s, 4 - d, d);
  return label5(s);
}

// The fixed features, whatever the file said of them.
void fixed_features(Q& q, const residues_common& rt, int ngroups) {
  // Only labels are set for these ids; their counts and bounds stay as they were.
  for (int id : {1, 2, 66, 67, 68, 69}) {
    for (int k = 1; k <= 21; ++k) q.fbinlab1[id][k] = q.fbinlab2[id][k] = label5(std::string(1, int2chr(rt, k)));
    q.fbinlab1[id][22] = q.fbinlab2[id][22] = label5("u");
  }
  // One less than MAXRNG leaves room for the undefined bin: 5 groups give 6 bins, the sixth
  // labelled U.
  const int g = std::clamp(ngroups, 0, Q::MAXRNG - 1);
  for (int id : {71, 72}) {
    q.fnbins[id] = g + 1;
    integer_classes(q, id, g + 1);
  }
  const int m = std::clamp(q.nmnchcls, 0, Q::MAXRNG - 1);
  for (int id : {43, 44}) {
    q.fnbins[id] = m + 1;
    integer_classes(q, id, m + 1);
    // The numbers from integer_classes give way to the class symbols, or to a blank where mnchsym
    // is too short. Bin m + 1 keeps its U.
    for (int k = 1; k <= m; ++k) {
      const char c = k <= static_cast<int>(q.mnchsym.size()) ? q.mnchsym[static_cast<std::size_t>(k - 1)] : ' ';
      q.fbinlab1[id][k] = q.fbinlab2[id][k] = label5(std::string(1, c));
    }
  }
}

// One feature block as read, stored only when its id has a slot.
struct BinBlock {
  int id = 0;
  std::string name;
  // n includes the undefined last bin and is cut to MAXRNG when the file gives more.
  int n = 0, kind = 0;
  std::vector<std::string> lab1, lab2;  // bins 1..n (index 0 unused)
  std::vector<float> lo, hi;
  bool bounds = false;    // lo and hi set
  bool labels = false;    // lab1 and lab2 set
  int decimals = -1;      // decimals found for equal widths (-1: keep)
};

// When an id appears twice in the file, the later block replaces the name, count and kind. Labels
// and bounds that a block of a kind other than 0 does not supply are left as they were.
void store_block(Q& q, const BinBlock& b) {
  const int id = b.id;
  q.featname[id] = padded(b.name, 50);
  q.fnbins[id] = b.n;
  q.fbinkind[id] = b.kind;
  if (b.decimals >= 0) q.fdecimals[id] = b.decimals;
  const int stored = std::min(b.n, Q::MAXRNG);
  for (int k = 1; k <= stored; ++k) {
    if (b.labels) q.fbinlab1[id][k] = b.lab1[static_cast<std::size_t>(k)], q.fbinlab2[id][k] = b.lab2[static_cast<std::size_t>(k)];
    // The undefined bin b.n gets no bounds from the block, so its slots are not touched here.
    if (b.bounds && k < b.n) q.fbinlo[id][k] = b.lo[static_cast<std::size_t>(k)], q.fbinhi[id][k] = b.hi[static_cast<std::size_t>(k)];
  }
  if (b.kind == 0 && b.n >= 1) integer_classes(q, id, stored);
}

// Reads the rest of a block whose "FEATURE" line has been read. False when
// the file ends or a line cannot be read.
bool read_block(LineCursor& cur, BinBlock& b, int decimals_before) {
  std::string line;
  if (!cur.next(line)) return false;
  b.name = field(line, 1, 50);
  std::vector<int> counts;
  if (!read_ints(cur, 2, counts)) return false;
  b.n = counts[0], b.kind = counts[1];
  // The vectors stay empty in this case; store_block copies nothing from them because its loop
  // starts at 1.
  if (b.n < 1) return true;
  if (b.n > Q::MAXRNG) {
    wrtmsg(223, "rdbin", {.I = {b.n, Q::MAXRNG}, .S = {"MAXRNG"}});
    b.n = Q::MAXRNG;  // the first 37 bins are kept, the last of them undefined
  }
  const std::size_t size = static_cast<std::size_t>(b.n) + 1;
  b.lab1.assign(size, label5("")), b.lab2.assign(size, label5(""));
  b.lo.assign(size, 0.0f), b.hi.assign(size, 0.0f);
  switch (b.kind) {
    case 0:
      return true;
    case 1:
    case 2:
      b.labels = true;
      b.bounds = b.kind == 2;
      for (int k = 1; k <= counts[0]; ++k) {
        if (!cur.next(line)) return false;
        if (k > b.n) continue;  // rows beyond the room are read past
        b.lab1[static_cast<std::size_t>(k)] = label5(field(line, 21, 25));
        b.lab2[static_cast<std::size_t>(k)] = label5(field(line, 31, 35));
        // The last row is the undefined bin and supplies labels only; whatever stands in place of
        // its bounds is not parsed and cannot fail the block.
        if (b.kind == 2 && k < b.n) {
          float x[2] = {0.0f, 0.0f};
          int ierr = 0;
          str_rn(line, x, ierr);
          if (ierr != 0) return false;
          b.lo[static_cast<std::size_t>(k)] = x[0], b.hi[static_cast<std::size_t>(k)] = x[1];
        }
      }
      return true;
    case 3: {
      std::vector<float> sw;
      if (!read_record(cur, 2, sw)) return false;
      b.bounds = b.labels = true;
      const float s = sw[0], w = sw[1];
      // 0 stands for not yet settled, so the width decides; decimals kept from an earlier block of
      // the same feature are used again.
      const int d = decimals_before == 0 ? width_decimals(w) : decimals_before;
      b.decimals = d;
      for (int k = 1; k < b.n; ++k) {
        // Counted from the start and not from the previous bin, so rounding does not build up: s =
        // 2 and w = 0.5 give 2-2.5, 2.5-3 and so on.
        const float lo = s + static_cast<float>(k - 1) * w;
        b.lo[static_cast<std::size_t>(k)] = lo, b.hi[static_cast<std::size_t>(k)] = lo + w;
        b.lab1[static_cast<std::size_t>(k)] = bound_label(lo, d);
        b.lab2[static_cast<std::size_t>(k)] = bound_label(lo + w, d);
      }
      b.lab1[static_cast<std::size_t>(b.n)] = b.lab2[static_cast<std::size_t>(b.n)] = label5("U");
      return true;
    }
    default:
      return true;  // any other kind defines no bins
  }
}

// The records of a sequential unformatted file, one at a time.
class RecordReader {
 public:
  explicit RecordReader(std::FILE* fp) : fp_(fp) {
    // The bytes the file holds from here on, so that a damaged record length
    // is refused before any room is made for it.
    const long here = fp_ ? std::ftell(fp_) : -1;
    // If the size cannot be told, left_ stays -1 and next does without that test. The file is put
    // back where it was, ready for the first record.
    if (here >= 0 && std::fseek(fp_, 0, SEEK_END) == 0) {
      const long end = std::ftell(fp_);
      if (end >= here) left_ = end - here;
      std::fseek(fp_, here, SEEK_SET);
    }
  }
  // The next record whole; false at the end or for a damaged frame.
  bool next() {
    std::int32_t head = 0, tail = 0;
    // A record is a 4-byte length, its bytes and the same length again. The limit of 1 << 28 bytes
    // holds even when the file size is unknown.
    if (std::fread(&head, 4, 1, fp_) != 1 || head < 0 || head > (1 << 28)) return false;
    if (left_ >= 0) {
      // With 100 bytes left a record can have at most 92; with fewer than 8 left even an empty one
      // is refused.
      if (head > left_ - 8) return false;  // the record and its two length words
      left_ -= head + 8;
    }
    rec_.resize(static_cast<std::size_t>(head));
    if (head > 0 && std::fread(rec_.data(), 1, rec_.size(), fp_) != rec_.size()) return false;
    if (std::fread(&tail, 4, 1, fp_) != 1 || tail != head) return false;
    // Reading starts at the front of the new record; values not taken from the previous one are
    // dropped.
    pos_ = 0;
    return true;
  }
  bool get(std::int32_t& v) { return take(&v, 4); }
  bool get(float& v) { return take(&v, 4); }
  bool get(std::string& s, std::size_t n) {
    s.assign(n, ' ');
    return take(s.data(), n);
  }
  // Values the record still holds, of 4 bytes each.
  std::size_t left4() const { return (rec_.size() - pos_) / 4; }

 private:
  // A request past the end of the record copies nothing and leaves pos_ where it was, so a short
  // record shows up as a missing value.
  bool take(void* out, std::size_t n) {
    if (pos_ + n > rec_.size()) return false;
    std::memcpy(out, rec_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  std::FILE* fp_;
  std::vector<char> rec_;
  std::size_t pos_ = 0;
  long left_ = -1;  // bytes still in the file; -1 when it cannot be told
};

// The records come in a fixed order: the fake flag, the feature count n, n feature rows, n range
// rows, the header counts with two totals, the element count, the values, and the PDF flag. False
// means the file itself cannot be read; usable is cleared when it reads well but does not fit.
bool read_record_form(RecordReader& in, qfx_qfx_common& q, qfx_rd_common& rd, bool& usable) {
  std::int32_t fake = 0, n = 0, v[4];
  if (!in.next() || !in.get(fake) || !in.next() || !in.get(n)) return false;
  if (n > Q::MFEATCORR) {
    wrtmsg(223, "rdqfx", {.I = {n, Q::MFEATCORR}, .S = {"MFEATCORR"}});
    usable = false;
  }
  rd.nfeat = std::clamp<int>(n, 0, Q::MFEATCORR);
  for (int i = 1; i <= std::max(n, 0); ++i) {
    std::string name;
    if (!in.next() || !in.get(v[0]) || !in.get(v[1]) || !in.get(v[2]) || !in.get(name, 50)) return false;
    // Surplus rows are still consumed, one record each, so that the range rows after them are met
    // in step.
    if (i > Q::MFEATCORR) continue;
    rd.ifeat[i] = v[1], rd.nbins[i] = v[2], rd.featnam[i] = name;
    if (v[1] < 1 || v[1] > Q::NFEATID) {
      wrtmsg(413, "rdqfx", {.I = {v[1]}});
      usable = false;
    }
  }
  for (int i = 1; i <= std::max(n, 0); ++i) {
    if (!in.next() || !in.get(v[0]) || !in.get(v[1]) || !in.get(v[2]) || !in.get(v[3])) return false;
    if (i <= Q::MFEATCORR) q.istart[i] = v[1], q.iend[i] = v[2], q.istep[i] = v[3];
  }
  float r1 = 0.0f, r2 = 0.0f;
  if (!in.next() || !in.get(v[0]) || !in.get(v[1]) || !in.get(v[2]) || !in.get(r1) || !in.get(r2)) return false;
  q.nalns = v[0], q.nprot = v[1], q.nhdr3 = v[2], q.hdrtotal = r1;
  if (r1 != r2) wrtmsg(415, "rdqfx", {.R = {r1, r2}});
  if (!in.next() || !in.get(v[0])) return false;
  rd.nelems = std::max<int>(v[0], 0);
  // No value record is expected for a fake table; reading one would swallow the PDF flag that
  // comes next.
  if (fake) {
    std::fill(q.tabval.begin(), q.tabval.end(), 0.0f);
  } else {
    if (rd.nelems > Q::MAXELEMS) {
      wrtmsg(223, "rdqfx", {.I = {rd.nelems, Q::MAXELEMS}, .S = {"MAXELEMS"}});
      usable = false;
    }
    // The record must hold the full announced count, tested before the cut to MAXELEMS. With that
    // known, the reads below cannot run short.
    if (!in.next() || in.left4() < static_cast<std::size_t>(rd.nelems)) return false;
    rd.nelems = std::min(rd.nelems, Q::MAXELEMS);
    for (int k = 1; k <= rd.nelems; ++k) in.get(q.tabval[static_cast<std::size_t>(k)]);
  }
  std::int32_t pdf = 0;
  if (!in.next() || !in.get(pdf)) return false;
  rd.pdfflag = pdf != 0;
  return true;
}

}  // namespace

bool rdini(int unit, std::string_view file, qfx_qfx_common& q) {
  const LibraryText text = read_library_file(unit, file, kWidth);
  if (!text.opened) return false;
  LineCursor cur(text);
  std::string line;
  auto fail = [&] {
    wrtmsg(270, "rdini", {.S = {text.path}});
    return false;
  };
  // The introduction is skipped up to a line that begins with ten dashes; a file without one
  // fails.
  do {
    if (!cur.next(line)) return fail();
  } while (line.compare(0, 10, "----------") != 0);
  // The ids are not taken from the file: blocks are counted, so they must stand in id order with
  // none left out. Each has one line that is read past, five integers and, when the first is
  // positive, that many data kinds.
  for (int id = 1; id <= Q::NFEATID; ++id) {
    std::vector<int> v;
    if (!cur.next(line) || !read_ints(cur, 5, v)) return fail();
    q.fndata[id] = v[0], q.fprecalc[id] = v[1], q.fcateg[id] = v[2], q.fini4[id] = v[3], q.fini5[id] = v[4];
    if (v[0] <= 0) continue;
    if (!read_ints(cur, v[0], v)) return fail();
    // All the kinds have been read by now, so cutting the count drops the surplus without
    // disturbing the next block.
    if (q.fndata[id] > Q::NDATAKIND) {
      wrtmsg(223, "rdini", {.I = {q.fndata[id], Q::NDATAKIND}, .S = {"NDATAKIND"}});
      q.fndata[id] = Q::NDATAKIND;
    }
    for (int k = 1; k <= q.fndata[id]; ++k) q.fdatakind[id][k] = v[static_cast<std::size_t>(k - 1)];
  }
  return true;
}

bool rdbin(int unit, std::string_view file, qfx_qfx_common& q, const residues_common& rt,
           int ngroups) {
  const LibraryText text = read_library_file(unit, file, kWidth);
  if (!text.opened) return false;
  LineCursor cur(text);
  std::string line;
  // Lines outside a block are skipped, and a file without an END line is simply read to its end.
  while (cur.next(line)) {
    if (line.compare(0, 3, "END") == 0) break;
    if (line.compare(0, 7, "FEATURE") != 0) continue;
    BinBlock b;
    int ierr = 0;
    str_i(line.size() > 7 ? std::string_view(line).substr(7) : std::string_view(), b.id, ierr);
    // A block whose id has no slot is reported but still read through, starting from decimals of
    // 0, and then dropped.
    const bool slot = b.id >= 1 && b.id <= Q::NFEATID;
    if (!slot) wrtmsg(413, "rdbin", {.I = {b.id}});
    if (!read_block(cur, b, slot ? q.fdecimals[b.id] : 0)) {
      wrtmsg(270, "rdbin", {.S = {text.path}});
      return false;
    }
    if (slot) store_block(q, b);
  }
  // Has to follow the loop, so that it overrides what the blocks stored for the same ids.
  fixed_features(q, rt, ngroups);
  return true;
}

bool rdqfx(int unit, std::string_view file, qfx_qfx_common& q, qfx_rd_common& rd,
           std::string_view form) {
  constexpr std::string_view routine = "rdqfx";
  // With no range block in the table these zeros remain, and ichkqfx turns them into all bins in
  // steps of 1; otherwise the previous table's ranges would be used.
  for (int i = 1; i <= Q::MFEATCORR; ++i) q.istart[i] = q.iend[i] = q.istep[i] = 0;
  rd.pdfflag = false;  // a table without its end line holds counts
  // Any other form is read as unformatted records; case and surrounding blanks do not matter.
  if (upper_copy(trim_both(form)) != "FORMATTED") {
    Units* units = log_state().units;
    int compressed = 0;
    if (!units || openf4(*units, unit, file, "OLD", "SEQUENTIAL", "UNFORMATTED", 3, 1, compressed) != 0) return false;
    UnitFile* f = units->get(unit);
    bool usable = true;
    RecordReader in(f ? f->fp : nullptr);
    // RecordReader::next does not test the stream, so it is tested here first. The result is kept
    // while the unit is closed and unprepfil runs, so a damaged file takes the same way out as a
    // good one.
    const bool read = f && f->fp && read_record_form(in, q, rd, usable);
    units->close(unit);
    unprepfil(file, compressed);
    if (!read) wrtmsg(270, routine, {.S = {file}});
    return read && usable;
  }
  const LibraryText text = read_library_file(unit, file, kWidth);
  if (!text.opened) return false;
  LineCursor cur(text);
  auto fail = [&] {
    wrtmsg(270, routine, {.S = {text.path}});
    return false;
  };
  bool fake = false, usable = true;
  const std::string feature_head = padded("  #  FEATURE NBINS NAME", kWidth);
  const std::string range_head = padded("  # ISTART   IEND  ISTEP  NBINS", kWidth);
  std::string line;
  while (cur.next(line)) {
    // Padding both sides makes trailing blanks irrelevant, while any other difference from the
    // heading counts.
    const std::string whole = padded(line, kWidth);
    // This line has to come before the values, because the value block looks at fake to know
    // whether any follow.
    if (line.find("OUTPUT OF PROGRAM:") != std::string::npos) fake = line.find("FAKE") != std::string::npos;
    if (whole == feature_head) {
      rd.nfeat = 0;
      while (true) {
        if (!cur.next(line)) return fail();
        // Blank columns 1 to 6 end the block. The text in them is not used otherwise: the rows are
        // numbered by counting.
        if (trim_both(field(line, 1, 6)).empty()) break;
        if (rd.nfeat == Q::MFEATCORR) {
          wrtmsg(223, routine, {.I = {rd.nfeat + 1, Q::MFEATCORR}, .S = {"MFEATCORR"}});
          usable = false;
          continue;  // no room: the row is read past
        }
        const int i = ++rd.nfeat;
        if (!int_field(line, 7, 12, rd.ifeat[i]) || !int_field(line, 13, 18, rd.nbins[i])) return fail();
        rd.featnam[i] = field(line, 30, 79);
        if (rd.ifeat[i] < 1 || rd.ifeat[i] > Q::NFEATID) {
          wrtmsg(413, routine, {.I = {rd.ifeat[i]}});
          usable = false;
        }
      }
      continue;  // the line that ended the block is not tested further
    }
    if (whole == range_head) {
      // Depends on the feature block having come first, since one row is read for each of its
      // nfeat features. The first number of a row is not used.
      for (int i = 1; i <= rd.nfeat; ++i) {
        std::vector<int> v;
        if (!read_ints(cur, 4, v)) return fail();
        q.istart[i] = v[1], q.iend[i] = v[2], q.istep[i] = v[3];
      }
    }
    // The first count stands on this line in columns 45 to 54, the other four values on the next
    // four lines in columns 46 to 55. Two differing totals are only reported, and the first is
    // kept.
    if (line.find("Number of alignments") != std::string::npos) {
      float r1 = 0.0f, r2 = 0.0f;
      std::string h[4];
      if (!int_field(line, 45, 54, q.nalns)) return fail();
      for (auto& l : h)
        if (!cur.next(l)) return fail();
      if (!int_field(h[0], 46, 55, q.nprot) || !int_field(h[1], 46, 55, q.nhdr3) ||
          !real_field(h[2], 46, 55, r1) || !real_field(h[3], 46, 55, r2))
        return fail();
      q.hdrtotal = r1;
      if (r1 != r2) wrtmsg(415, routine, {.R = {r1, r2}});
    }
    if (line.find("QFX TABLE START:") != std::string::npos) {
      // The marker is 16 characters long, so at the start of a line the count follows it directly.
      if (!int_field(line, 17, 25, rd.nelems)) return fail();
      rd.nelems = std::max(rd.nelems, 0);
      if (fake) {
        // A fake table has no values: none of the previous table's remain.
        std::fill(q.tabval.begin(), q.tabval.end(), 0.0f);
      } else {
        if (rd.nelems > Q::MAXELEMS) {
          wrtmsg(223, routine, {.I = {rd.nelems, Q::MAXELEMS}, .S = {"MAXELEMS"}});
          usable = false;
        }
        // One value to a line, with blank lines skipped. The loop runs to the full announced
        // count, so a bad or missing value beyond MAXELEMS still fails the file although it would
        // not be stored.
        for (int k = 1; k <= rd.nelems; ++k) {
          std::string v;
          do {
            if (!cur.next(v)) return fail();
          } while (trim_both(v).empty());
          float x = 0.0f;
          int ierr = 0;
          str_r(v, x, ierr);
          if (ierr != 0) return fail();
          if (k <= Q::MAXELEMS) q.tabval[static_cast<std::size_t>(k)] = x;
        }
        rd.nelems = std::min(rd.nelems, Q::MAXELEMS);
      }
    }
    if (line.find("QFX TABLE END:") != std::string::npos) rd.pdfflag = line.find("PDF") != std::string::npos;
  }
  // A table that is too large or has unknown ids gets here too, so the whole file has been read
  // and its other messages given before it is refused.
  return usable;
}
