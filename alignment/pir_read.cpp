#include "alignment/pir_read.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "alignment/aln_io.h"
#include "alignment/aln_text.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "residues/atom_specs.h"
#include "residues/pdb_read.h"
#include "state/file_names.h"
#include "state/pdbnam_common.h"

using alntext::blank;
using alntext::ltrim;
using alntext::pad;
using alntext::rtrim;
using alntext::trim;

std::string find_atom_file(const std::string& dirs, const std::string& name,
                           const pdbnam_common* list, int err) {
  static const pdbnam_common no_list;
  const AtomFile found = pdbnam(dirs, trim(name), err, 0, list ? *list : no_list);
  return found.found == 1 ? std::string() : found.name;
}

std::string range_end_id(const PdbSeq& seq, int e) {
  const bool earlier = range_end_met_earlier(
      e, [&](int r) -> std::string_view { return seq.resid[size_t(r)]; },
      [&](int r) { return seq.chain[size_t(r)]; });
  return earlier ? "X" : seq.resid[size_t(e)];
}

int rdseqpdb(const AlnCodes& rc, int unit, const std::string& file, int maxres, PdbSeq& out,
             const std::string range[2], const char chains[2], bool water, bool hetatm,
             bool hydrogen, bool countonly) {
  out.n = 0;
  out.breaks = 0;
  if (file.empty()) return SEQPDB_NOFILE;  // not found by the atom-file search
  UnitFile* fp = open_reader(unit, file, 0);
  if (!fp) return SEQPDB_NOFILE;
  if (!countonly) {
    out.code.assign(size_t(maxres), ' ');
    out.resid.assign(size_t(maxres), std::string());
    out.chain.assign(size_t(maxres), ' ');
  }
  // A blank first identifier reads as "@" (from the first residue), a blank
  // last one as "X" (to the end).
  const std::string first = pad(blank(range[0]) ? "@" : range[0], 5);
  const std::string last = pad(blank(range[1]) ? "X" : range[1], 5);
  const bool dot_start = first == pad(".", 5);
  // A blank chain is any chain.
  const char chain1 = chains[0] == ' ' ? '@' : chains[0];
  const char chain2 = chains[1] == ' ' ? '@' : chains[1];
  // A named end chain: the read runs from the first residue through every
  // chain up to the end residue, and ends where the end chain does.
  const bool end_chain_named = chain2 != 'X' && chain2 != '@';
  bool in_end_chain = false;
  std::string prev_id = "%%%%%", prev_name = "%%%";
  char prev_chain = '%';
  bool started = false;
  const AtomSwitches switches{.water = water, .hetatm = hetatm, .hydrogen = hydrogen};
  // The residue types of the library as the line filter asks for them.
  struct {
    const AlnCodes& rc;
    int type(std::string_view res) const {
      auto it = rc.type_of_name.find(std::string(trim(res)));
      return it == rc.type_of_name.end() ? 0 : it->second;
    }
    std::string name3(int t) const {
      for (std::size_t c = 0; c < rc.type.size(); ++c)
        if (rc.type[c] == t) return rc.str3[c];
      return {};
    }
    int water() const { return rc.ihoh; }
  } types{rc};
  std::string line;
  int status = SEQPDB_OK;
  AltLocations alternates;
  EndedChains ended;
  bool seen_model = false;
  while (read_line(fp, line)) {
    line.resize(80, ' ');
    // The first model only (a file may leave out its ENDMDL records).
    if (line.compare(0, 6, "ENDMDL") == 0) break;
    if (line.compare(0, 6, "MODEL ") == 0) {
      if (seen_model) break;
      seen_model = true;
      continue;
    }
    ended.see(line);
    if (!pdblin_with(line.data(), line.size(), switches, types, ended.ended(line[21])) ||
        !alternates.keep(line))
      continue;
    const std::string name = line.substr(17, 3), id = line.substr(22, 5);
    const char chain = line[21];
    if (!started) {
      started = countonly ||
                (dot_start && (chain1 == chain || chain1 == '@')) ||
                reseqv1(trim(id), chain, trim(first), chain1);
      if (!started) continue;
    }
    // A change of number, insertion code, name or chain starts a residue.
    if (id == prev_id && name == prev_name && chain == prev_chain) continue;
    if (!countonly) {
      if (end_chain_named && in_end_chain && chain != chain2) break;
      if (out.n > 0 && reseqv1(trim(prev_id), prev_chain, trim(last), chain2)) break;
    }
    const bool new_chain = out.n > 0 && chain != prev_chain;
    prev_id = id;
    prev_name = name;
    prev_chain = chain;
    in_end_chain = in_end_chain || chain == chain2;
    ++out.n;
    if (countonly) {
      out.breaks += new_chain;
      continue;
    }
    if (out.n > maxres) {
      wrtmsg(223, "rdseqpdb", {.I = {out.n, maxres}, .S = {"MAXRES"}});
      status = SEQPDB_MAXRES;
      out.n = maxres;
      if (recover(1)) break;
      continue;
    }
    out.code[out.n - 1] = rc.str2chr(trim(name));
    out.resid[out.n - 1] = id;
    out.chain[out.n - 1] = chain;
    out.breaks += new_chain;
  }
  // A read that never came to its end chain (a chain the file lacks, or
  // one that comes before the first residue) holds no part of the range.
  if (!countonly && end_chain_named && !in_end_chain) out.n = out.breaks = 0;
  if (std::ferror(fp->fp)) status = SEQPDB_READ;
  close_reader(unit);
  return status;
}

namespace {

constexpr size_t MAXCODE = 32;  // characters of an entry code that are kept

// One PIR read: the state that the steps of the reader share.
struct PirReader {
  PirReader(const AlnView& av, const AlnCodes& rcv, const PirReadOptions& o) : a(av), rc(rcv), opt(o) {}
  const AlnView& a;
  const AlnCodes& rc;
  const PirReadOptions& opt;
  UnitFile* fp = nullptr;
  int taken = 0;         // entries taken so far (i)
  bool all = false;
  std::unordered_map<std::string, int> slot_taken;  // the slot of each code taken by this read
  std::unordered_set<int> filled;        // slots filled by this read
  int first_slot = 1;                    // the first slot this read may fill
  PdbSeq work;
  std::string line;

  bool next(std::string& l) { return read_line(fp, l); }
  void read_error() { wrtmsg(270, "rdpir", {.S = {opt.file}}); }
  void finish_counts() {
    if (all) *a.ncodes = taken;
    *a.nseq = taken;
  }
  // The atom file and range of the entry being read, as its header gives
  // them (the counting pass stores no header in the record).
  std::string atom_file;
  std::string rng[2];
  char chn[2] = {' ', ' '};
  // Resolves the open range of a structure entry from its atom file.
  void resolve_range(int slot, int nres, int& length);
  // Takes the sequence of an entry written as "*" from its atom file.
  bool sequence_from_file(const std::string& code, int slot);
  bool run();
  // The code of an entry start line: the rest of the line after ">P1;",
  // left-adjusted and cut to the 32 characters a code keeps. `report`: a
  // code that is cut is reported, since it no longer names its entry.
  std::string entry_code(const std::string& start, bool report) const {
    const std::string_view full = trim(std::string_view(start).substr(4));
    if (report && full.size() > MAXCODE)
      wrtmsg(788, "rdpir", {.I = {int(full.size()), int(MAXCODE)}, .S = {full, opt.file}});
    return std::string(trim(full.substr(0, MAXCODE)));
  }
  // The first 80 characters of a comment line or header field, which is
  // what the record keeps; a cut that loses more than blanks is reported,
  // unless the file is read one entry at a time (open mode 1: a sequence
  // database, of which only the residues are used).
  std::string kept(std::string_view text, const char* field) const {
    constexpr size_t KEPT = 80;
    const std::string_view t = rtrim(text);
    if (t.size() > KEPT && opt.open_mode == 0)
      wrtmsg(954, "rdpir", {.I = {int(t.size()), int(KEPT)}, .S = {field, opt.file, t.substr(KEPT)}});
    return std::string(text.substr(0, KEPT));
  }
  // The slot of an entry's code; 0 when the entry is not requested.
  int slot_of(const std::string& code) const;
};

void PirReader::resolve_range(int slot, int nres, int& length) {
  std::string rng[2] = {pad(this->rng[0], 5), pad(this->rng[1], 5)};
  char chn[2] = {this->chn[0], this->chn[1]};
  bool changed = false;
  for (int k = 0; k < 2; ++k) {
    if (rng[k][0] == '.' || blank(rng[k])) {
      rng[k] = pad(k == 0 ? "@" : "X", 5);
      changed = true;
    }
    if (chn[k] == '.') {
      chn[k] = k == 0 ? '@' : 'X';
      changed = true;
    }
  }
  if (!changed) return;
  const std::string path = find_atom_file(opt.atom_files_directory, atom_file, opt.pdb_list);
  // The counting pass counts every residue of the file's first model, which
  // leaves room for any part of it.
  const int status = rdseqpdb(rc, opt.atom_unit, path, std::max(a.maxres, 1), work, rng, chn,
                              opt.water, opt.hetatm, opt.hydrogen, opt.countonly);
  if (opt.countonly) {
    length = std::max(length, work.n);
    return;
  }
  std::string seq;
  seq.reserve(size_t(nres));
  for (int p = 1; p <= a.maxres && int(seq.size()) < nres; ++p)
    if (a.ialn(p, slot) > 0) seq += a.caln(p, slot);
  const int n = int(seq.size());
  if (status == SEQPDB_OK || status == SEQPDB_MAXRES)
    for (int b = 0; n > 0 && b + n <= work.n; ++b) {
      if (!std::equal(seq.begin(), seq.end(), work.code.begin() + b)) continue;
      a.range(1, slot) = work.resid[size_t(b)];
      a.alnchn(1, slot) = work.chain[size_t(b)];
      // The read ran to the end of the file: the last residue may need the
      // open end to be read again.
      a.range(2, slot) = b + n == work.n ? range_end_id(work, b + n - 1) : work.resid[size_t(b + n - 1)];
      a.alnchn(2, slot) = work.chain[size_t(b + n - 1)];
      return;
    }
  wrtmsg(648, "rdpir", {.I = {slot}, .S = {path.empty() ? trim(atom_file) : path}});
}

bool PirReader::sequence_from_file(const std::string& code, int slot) {
  const ErrorsSince failed;
  // In a sequence database the search's own error names the entry and the
  // database; the atom-file search then only says where it looked.
  const std::string path =
      find_atom_file(opt.atom_files_directory, atom_file, opt.pdb_list, opt.database ? 0 : 1);
  if (opt.database && path.empty()) {
    wrtmsg(973, "rdpir", {.S = {code, trim(atom_file), opt.file}});
    return false;
  }
  const int status = rdseqpdb(rc, opt.atom_unit, path, std::max(a.maxres, 1), work, rng, chn,
                              opt.water, opt.hetatm, opt.hydrogen, opt.countonly);
  if (failed()) return false;  // an error of this entry's file
  if (status > 0) wrtmsg(378, "rdpir", {.I = {status}});
  // A chain break stands between residues of different chains, as in the
  // entry the model of the same range makes; the counting pass, which reads
  // the whole file, counts every change of chain in it.
  const int length = work.n + work.breaks;
  if (opt.countonly) {
    *a.naln = std::max(*a.naln, length);
    return true;
  }
  if (length > a.maxres) {
    wrtmsg(223, "rdpir", {.err = 0, .I = {length, a.maxres}, .S = {"MAXRES"}});
    recover(1);
    return false;
  }
  int p = 0, segment = 1;
  for (int k = 1; k <= work.n; ++k) {
    const char chain = work.chain[size_t(k - 1)];
    if (k > 1 && chain != work.chain[size_t(k - 2)]) {
      ++p;
      a.caln(p, slot) = rc.brk;
      a.ialn(p, slot) = 0;
      // Each later segment is named by its own chain, as the first is by
      // the range's first chain, so that its residues are written with the
      // letter of the file (QUANTA).
      if (++segment <= AlnView::MAXSEG) a.segidn(segment, slot) = std::string_view(&chain, 1);
    }
    ++p;
    a.caln(p, slot) = work.code[size_t(k - 1)];
    a.ialn(p, slot) = k;
  }
  *a.naln = std::max(*a.naln, p);
  a.codein(slot) = true;
  return true;
}

bool PirReader::run() {
  const int ncodes = *a.ncodes;
  for (int k = taken + 1; k <= ncodes && !all; ++k) all = alntext::has_word(a.code(k), "all", true);
  if (!opt.countonly)
    for (int s = taken + 1; s <= a.maxseq; ++s) a.codein(s) = false;

  // A line that ended an entry without its closing "*" is the next entry's
  // start line, read already.
  bool pending = false;
  auto entry_start = [](const std::string& l) { return l.compare(0, 4, ">P1;") == 0; };
  while (pending || next(line)) {
    pending = false;
    if (line.compare(0, 2, "C;") == 0 || line.compare(0, 2, "R;") == 0) {
      if (opt.countonly) continue;
      if (*a.ncomment < opt.comment_limit) {
        ++*a.ncomment;
      } else {
        wrtmsg(223, "rdpir", {.err = 0, .I = {*a.ncomment + 1, opt.comment_limit}, .S = {"MCOMMENT"}});
      }
      if (*a.ncomment > 0) a.comment(*a.ncomment) = kept(line, "comment");
      continue;
    }
    if (!entry_start(line)) continue;

    const std::string code = entry_code(line, !opt.countonly);
    // A later entry with the code of one read already takes its slot: the
    // earlier one is read no more, and the entries taken stay as many.
    int slot = 0;
    if (const auto earlier = slot_taken.find(code); earlier != slot_taken.end()) {
      slot = earlier->second;
      if (!opt.countonly) {
        wrtmsg(781, "rdpir", {.S = {code, opt.file}});
        a.codein(slot) = false;
      }
      --taken;
    } else {
      slot = slot_of(code);
      if (slot == 0) continue;
      if (slot > a.codes_capacity) {
        // The code list cannot take another entry.
        wrtmsg(223, "rdpir", {.I = {slot, a.codes_capacity}, .S = {"ALIGN_CODES"}});
        break;
      }
      if (!opt.countonly && slot > a.maxseq) {
        wrtmsg(223, "rdpir", {.I = {slot, a.maxseq}, .S = {"MAXSEQ"}});
        continue;
      }
    }

    // Header: type:file:first id:chain:last id:chain:name:source:resolution:R-factor
    std::string header;
    if (!next(header)) {
      read_error();
      finish_counts();
      return false;
    }
    if (entry_start(header)) {
      // An entry of its start line alone: the next one starts here.
      if (!opt.countonly) wrtmsg(854, "rdpir", {.S = {code, opt.file}});
      line.swap(header);
      pending = true;
      continue;
    }
    std::vector<std::string> fields;
    {
      std::string_view h = rtrim(header);
      size_t b = 0;
      while (true) {
        size_t e = h.find(':', b);
        fields.emplace_back(ltrim(h.substr(b, e == std::string_view::npos ? e : e - b)));
        if (e == std::string_view::npos) break;
        b = e + 1;
      }
    }
    const int nfields = int(fields.size());
    // The line taken as the header may be a sequence line of an entry that
    // lacks its header: the messages name the entry and the file.
    if (!opt.countonly && nfields < 10)
      wrtmsg(376, "rdpir", {.I = {nfields, 10}, .S = {header, code, opt.file}});
    if (!opt.countonly && nfields > 10)
      wrtmsg(377, "rdpir", {.I = {nfields, 10}, .S = {header, code, opt.file}});
    fields.resize(std::max<size_t>(fields.size(), 10));
    auto real_of = [](const std::string& f) {
      char* end = nullptr;
      std::string t(trim(f));
      if (t.empty() || std::string_view("nNdDeEiI,/").find(t[0]) != std::string_view::npos) return -1.0f;
      float v = std::strtof(t.c_str(), &end);
      return end == t.c_str() ? -1.0f : v;
    };
    atom_file = fields[1].substr(0, 80);
    rng[0] = fields[2].substr(0, 5);
    rng[1] = fields[4].substr(0, 5);
    chn[0] = fields[3].empty() ? ' ' : fields[3][0];
    chn[1] = fields[5].empty() ? ' ' : fields[5][0];
    if (!opt.countonly) {
      a.prottyp(slot) = kept(fields[0], "type");
      a.atom_file(slot) = kept(fields[1], "atom file");
      a.range(1, slot) = fields[2];
      a.alnchn(1, slot) = fields[3].empty() ? ' ' : fields[3][0];
      a.range(2, slot) = fields[4];
      a.alnchn(2, slot) = fields[5].empty() ? ' ' : fields[5][0];
      a.name(slot) = kept(fields[6], "name");
      a.source(slot) = kept(fields[7], "source");
      a.resol(slot) = real_of(fields[8]);
      a.rfactr(slot) = real_of(fields[9]);
      int* ia = a.ialn_col(slot);
      char* ca = a.caln_col(slot);
      std::fill(ia, ia + a.maxres, 0);
      std::fill(ca, ca + a.maxres, rc.gap);
    }
    const std::string type(trim(fields[0]));
    if (opt.alncodes.find('@') == std::string::npos && !alntext::has_word(opt.alncodes, type))
      continue;  // an entry type the filter does not accept
    if (!opt.countonly) {
      if (alntext::has_word(type, "structure", true) && blank(fields[1]))
        wrtmsg(372, "rdpir", {.S = {code, header}});
      a.code(slot) = code;
    }
    slot_taken.emplace(code, slot);
    filled.insert(slot);
    ++taken;

    // Sequence lines up to the one that ends with "*".
    int length = 0, nres = 0;
    bool ended = false;
    while (!ended) {
      if (!next(line)) {
        // The entry is incomplete: it is not counted, those before it are.
        read_error();
        --taken;
        finish_counts();
        return false;
      }
      if (entry_start(line)) {
        // The entry lacks its closing "*": it ends here, as read so far, and
        // this line starts the next entry.
        if (!opt.countonly) wrtmsg(854, "rdpir", {.S = {code, opt.file}});
        pending = true;
        break;
      }
      // "*" first on a line before any character of the entry: the
      // sequence is the atom file's. An entry of gaps alone has characters.
      if (line[0] == '*' && length == 0) {
        if (!sequence_from_file(code, slot)) {
          // The read ends at this entry, which is not counted; those before
          // it are, as for an entry cut short.
          --taken;
          finish_counts();
          return false;
        }
        length = -1;
        break;
      }
      std::string_view text = line;
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      if (!text.empty() && text.back() == '*') {
        text.remove_suffix(1);
        ended = true;
      }
      for (char c : text) {
        // Blanks and tabs lay a line out in groups; they are no positions.
        if (c == ' ' || c == '\t') continue;
        ++length;
        if (!opt.countonly) {
          if (length > a.maxres) {
            wrtmsg(223, "rdpir", {.err = 0, .I = {length, a.maxres}, .S = {"MAXRES"}});
            recover(1);
            --taken;
            finish_counts();
            return false;
          }
          a.caln(length, slot) = c;
        }
        if (rc.is_residue(c)) {
          ++nres;
          if (!opt.countonly) a.ialn(length, slot) = nres;
        }
      }
    }
    if (length < 0) continue;  // the sequence came from the atom file
    if (nres > 0 && type.find("structure") != std::string::npos) resolve_range(slot, nres, length);
    *a.naln = std::max(*a.naln, length);
    if (!opt.countonly) a.codein(slot) = true;
    // Every requested entry is read. The rest of a file read whole is still
    // searched for later entries of the codes read, which take their slots;
    // a file read one entry at a time (open mode 1) is left where it is.
    if (!all && taken == *a.ncodes && opt.open_mode != 0) break;
  }
  return true;
}

int PirReader::slot_of(const std::string& code) const {
  // The entries of the file may come in any order: the first element of the
  // list after the entries already present that names the code and has not
  // been filled by this read.
  for (int from = first_slot - 1; from < *a.ncodes;) {
    const int k = alntext::find_in_list(code, a.codes_ + from, *a.ncodes - from);
    if (k == 0) break;
    if (!filled.count(from + k)) return from + k;
    from += k;
  }
  if (!all) return 0;
  int s = first_slot;
  while (filled.count(s)) ++s;
  return s;
}

}  // namespace

void rdpir(const AlnView& a, const AlnCodes& rc, const PirReadOptions& opt) {
  if (!opt.append) {
    *a.nseq = 0;
    *a.naln = 0;
    if (!opt.countonly) *a.ncomment = 0;
  }
  PirReader r{a, rc, opt};
  r.taken = *a.nseq;
  r.first_slot = r.taken + 1;
  if (opt.open_mode == 0) {
    r.fp = open_reader(opt.unit, opt.file, 1);
    if (!r.fp) return;  // nothing can be read; the opener has reported it
  } else {
    r.fp = unit_file(opt.unit);
    if (!r.fp) return;
  }
  const bool done = r.run();
  if (opt.open_mode == 0) close_reader(opt.unit);
  if (done) r.finish_counts();
}
