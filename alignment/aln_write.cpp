#include "alignment/aln_write.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_io.h"
#include "alignment/aln_text.h"
#include "alignment/pir_read.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "state/file_names.h"
#include "state/pdbnam_common.h"

void wrpir(int out_unit, int log_unit, const std::string& file, const AlnView& a, int nseq,
           bool fasta) {
  if (!open_writer(out_unit, log_unit, file)) return;
  using alntext::rtrim;
  using alntext::trim;
  std::string out;
  if (!fasta)
    for (int k = 1; k <= *a.ncomment; ++k) (out += trim(a.comment(k))) += '\n';
  const int naln = *a.naln;
  for (int s = 1; s <= nseq; ++s) {
    // FASTA readers take ">P1;" for a PIR entry start, with a header line to come.
    ((out += fasta ? ">" : ">P1;") += trim(a.code(s))) += '\n';
    if (!fasta) {
      // type:file:begin id:chain:end id:chain:name:source:resolution:R-factor
      out += trim(a.prottyp(s));
      out += ':';
      out += trim(a.atom_file(s));
      out += ':';
      out += a.range(1, s).view();
      out += ':';
      out += a.alnchn(1, s);
      out += ':';
      out += a.range(2, s).view();
      out += ':';
      out += a.alnchn(2, s);
      out += ':';
      out += trim(a.name(s));
      out += ':';
      out += trim(a.source(s));
      out += ':';
      out += fmt_f(a.resol(s), 5, 2);
      out += ':';
      out += fmt_f(a.rfactr(s), 5, 2);
      out += '\n';
    }
    const char* ca = a.caln_col(s);
    for (int p = 0; p < naln; p += 75) {
      out.append(ca + p, std::min(75, naln - p));
      if (!fasta && p + 75 >= naln) out += '*';
      out += '\n';
    }
    // An entry without positions is closed by a "*" line alone: without it,
    // readers take the next entry's lines for this one's sequence.
    if (!fasta && naln == 0) out += "*\n";
    if (out.size() > (1u << 16)) emit(out_unit, log_unit, out);
  }
  emit(out_unit, log_unit, out);
  close_writer(out_unit, log_unit, "wrpir");
}

char newsegnam(char chain, std::string_view segid) {
  if (!alntext::blank(segid)) return segid[0];
  return chain != ' ' ? '@' : ' ';
}

// Reads, on in_unit, the residues of the file `path` within the header range
// of entry s: residue index r of the entry is the r-th residue read.
static int read_entry_residues(int in_unit, const std::string& path, const AlnView& a,
                               const AlnCodes& rc, int s, const WriteAlnOptions& opt, int maxres,
                               PdbSeq& seq, bool countonly = false) {
  const std::string rng[2] = {std::string(a.range(1, s).view()), std::string(a.range(2, s).view())};
  const char chn[2] = {a.alnchn(1, s), a.alnchn(2, s)};
  return rdseqpdb(rc, in_unit, path, maxres, seq, rng, chn, opt.water, opt.hetatm, opt.hydrogen,
                  countonly);
}

static bool is_structure(const AlnView& a, int s) {
  return a.prottyp(s).view().find("structure") != std::string::npos;
}

// The residue ids of structure entry s as its atom file gives them, left-
// adjusted in 5 characters, residue r at r - 1. Empty, after message 953,
// when the file is not found or not read, or gives fewer residues in the
// entry's range than the entry has.
static std::vector<std::string> structure_ids(int in_unit, const AlnView& a, const AlnCodes& rc,
                                              int s, const WriteAlnOptions& opt) {
  static const pdbnam_common no_list;
  const AtomFile found = pdbnam(opt.atom_files_directory, alntext::trim(a.atom_file(s)), 0, 0,
                                opt.pdb_list ? *opt.pdb_list : no_list, false);
  int nres = 0;
  for (int p = 1; p <= *a.naln; ++p) nres = std::max(nres, a.ialn(p, s));
  PdbSeq seq;
  // Counting first sizes the read to the file, so that no range is too long for it.
  if (found.found != 1 &&
      read_entry_residues(in_unit, found.name, a, rc, s, opt, 0, seq, true) == SEQPDB_OK &&
      read_entry_residues(in_unit, found.name, a, rc, s, opt, std::max(seq.n, 1), seq) == SEQPDB_OK &&
      seq.n >= nres) {
    std::vector<std::string> ids;
    for (int r = 0; r < nres; ++r) ids.push_back(alntext::pad(alntext::ltrim(seq.resid[size_t(r)]), 5));
    return ids;
  }
  wrtmsg(953, "wrqnt", {.I = {s}, .S = {alntext::trim(a.atom_file(s))}});
  return {};
}

void wrqnt(int in_unit, int out_unit, int log_unit, const std::string& file, const AlnView& a,
           const AlnCodes& rc, int nseq, const WriteAlnOptions& opt) {
  if (!open_writer(out_unit, log_unit, file)) return;
  std::vector<int> seg(nseq + 1, 1), begin(nseq + 1, 1);
  std::vector<char> letter(nseq + 1, ' ');
  std::vector<std::vector<std::string>> ids(size_t(nseq) + 1);
  std::string out;
  for (int s = 1; s <= nseq; ++s) {
    ((out += "MOL  ") += alntext::trim(a.atom_file(s))) += ".msf\n";
    if (is_structure(a, s)) ids[size_t(s)] = structure_ids(in_unit, a, rc, s, opt);
    letter[s] = newsegnam(a.alnchn(1, s), a.segidn(1, s).view());
    // The begin number is the integer in the first 4 characters of the begin id.
    std::string head(a.range(1, s).view().substr(0, 4));
    int n = 0;
    if (std::sscanf(head.c_str(), "%d", &n) == 1) {
      begin[s] = n;
    } else {
      wrtmsg(314, "wrqnt", {.S = {a.range(1, s).view()}});
      begin[s] = 1;
    }
  }
  const int naln = *a.naln;
  std::string line;
  for (int p = 1; p <= naln; ++p) {
    for (int g = 1; g <= nseq; g += 4) {
      line.assign(80, ' ');
      line.replace(0, 4, fmt_i(p, 4));
      for (int s = g; s <= std::min(nseq, g + 3); ++s) {
        const size_t col = 7 + size_t(s - g) * 18;
        const int r = a.ialn(p, s);
        std::string cell;
        if (r == 0) {
          cell = "*   *";
        } else {
          std::string id;
          if (!ids[size_t(s)].empty()) id = ids[size_t(s)][size_t(r - 1)];
          else if (r == 1) id = a.range(1, s).view();
          else if (r == a.iress2n(std::clamp(a.nsegmn(s), 1, AlnView::MAXSEG), s)) id = a.range(2, s).view();
          // An end of a range left blank (a sequence entry's) is counted like the rest.
          if (alntext::blank(id)) id = fmt_i(begin[s] + r - 1, 5);
          id = alntext::pad(alntext::ltrim(id), 5);
          if (seg[s] < AlnView::MAXSEG && r > a.iress2n(seg[s], s)) {
            ++seg[s];
            letter[s] = newsegnam(a.alnchn(1, s), a.segidn(seg[s], s).view());
          }
          cell = rc.name3(a.caln(p, s));
          cell += ' ';
          if (letter[s] != ' ') cell += letter[s];
          cell += ':';
          cell += id;
        }
        line.replace(col, cell.size(), cell);
      }
      (out += alntext::trim(line)) += '\n';
    }
    if (out.size() > (1u << 16)) emit(out_unit, log_unit, out);
  }
  emit(out_unit, log_unit, out);
  close_writer(out_unit, log_unit, "wrqnt");
}

// The residue id `id` moved by `by` residues, for an entry with no atom
// file to take ids from: a number moves, a symbol for an end of the file
// ("@", "X", ".") or a blank stays, and any other id (one with an
// insertion code) cannot be counted on and becomes blank.
static std::string moved_id(std::string_view id, int by) {
  const std::string t(alntext::trim(id));
  if (by == 0 || t.empty() || t == "@" || t == "X" || t == ".") return std::string(id);
  char* end = nullptr;
  const long n = std::strtol(t.c_str(), &end, 10);
  if (end == t.c_str() || *end != '\0') return "";
  return std::to_string(n + by);
}

// Cuts the overhanging ends, renumbers every entry from 1 and takes each
// structure entry's range afresh from the residues of its atom file; the
// range of any other entry moves with the residues cut from its ends.
static void reread_ranges(int in_unit, const AlnView& a, const AlnCodes& rc, int nseq,
                          const WriteAlnOptions& opt) {
  const int naln = *a.naln;
  int first = 0, last = 0;
  bool any = false;
  for (int s = 1; s <= nseq; ++s) {
    const int* ia = a.ialn_col(s);
    int f = 0, l = 0;
    for (int p = 1; p <= naln; ++p)
      if (ia[p - 1] > 0) {
        if (!f) f = p;
        l = p;
      }
    if (!f) continue;
    first = any ? std::max(first, f) : f;
    last = any ? std::min(last, l) : l;
    any = true;
  }
  if (!any) {
    first = 1;
    last = naln;
  }
  const int keep1 = std::max(1, first - opt.overhang);
  const int keep2 = std::min(naln, last + opt.overhang);
  std::vector<int> last_residue(size_t(nseq) + 1, 0);  // before the cut
  for (int s = 1; s <= nseq; ++s)
    for (int p = 1; p <= naln; ++p) last_residue[size_t(s)] = std::max(last_residue[size_t(s)], a.ialn(p, s));
  for (int s = 1; s <= nseq; ++s)
    for (int p = 1; p <= naln; ++p)
      if (p < keep1 || p > keep2) {
        a.ialn(p, s) = 0;
        a.caln(p, s) = rc.gap;
      }

  PdbSeq seq;
  for (int s = 1; s <= nseq; ++s) {
    int f = 0, l = 0;
    for (int p = 1; p <= naln; ++p)
      if (a.ialn(p, s) > 0) {
        if (!f) f = p;
        l = p;
      }
    if (!f) continue;  // no residue left: the range stays
    const int r1 = a.ialn(f, s), r2 = a.ialn(l, s);
    if (is_structure(a, s)) {
      const std::string path = find_atom_file(opt.atom_files_directory, a.atom_file(s), opt.pdb_list);
      const int status = read_entry_residues(in_unit, path, a, rc, s, opt, a.maxres, seq);
      // A file that cannot be read, or holds too few residues, leaves the range as it was.
      if (status == 0 && r2 <= seq.n) {
        a.range(1, s) = seq.resid[r1 - 1];
        a.alnchn(1, s) = seq.chain[r1 - 1];
        a.range(2, s) = r2 == seq.n ? range_end_id(seq, r2 - 1) : seq.resid[r2 - 1];
        a.alnchn(2, s) = seq.chain[r2 - 1];
      }
    } else {
      a.range(1, s) = moved_id(a.range(1, s).view(), r1 - 1);
      a.range(2, s) = moved_id(a.range(2, s).view(), r2 - last_residue[size_t(s)]);
    }
    const int shift = r1 - 1;
    for (int p = 1; p <= naln; ++p)
      if (a.ialn(p, s) > 0) a.ialn(p, s) -= shift;
  }
  defseg(a, rc, nseq);
  rmempty(a, rc, nseq);
  ninvtyp(a, rc, nseq);
}

void write_alignment(int in_unit, int out_unit, int log_unit, const std::string& file,
                     const AlnView& a, const AlnCodes& rc, int nseq, const WriteAlnOptions& opt) {
  if (opt.reread_ranges) {
    reread_ranges(in_unit, a, rc, nseq, opt);
    wrtmsg(313, "write_alignment");
  }
  using alntext::has_word;
  const std::string& f = opt.formats;
  const bool fasta = has_word(f, "FASTA", true);
  if (has_word(f, "PIR", true) || fasta) wrpir(out_unit, log_unit, file, a, nseq, fasta);
  if (has_word(f, "QUANTA", true)) wrqnt(in_unit, out_unit, log_unit, file, a, rc, nseq, opt);
  if (has_word(f, "PAP", true) || has_word(f, "INSIGHT", true)) {
    PapOptions pap = opt.pap;
    pap.insight = has_word(f, "INSIGHT", true);
    wrpap(out_unit, log_unit, file, a, rc, nseq, pap);
  }
}
