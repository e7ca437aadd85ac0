#include "aligners/seqsearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "aligners/dp_kernel.h"
#include "aligners/search_kernel.h"
#include "aligners/search_threads.h"
#include "aligners/seqdb.h"
#include "aligners/significance.h"
#include "aligners/work_alignment.h"
#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/aln_write.h"
#include "alignment/pir_read.h"
#include "foundation/files.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/threads.h"
#include "foundation/units.h"
#include "foundation/words.h"
#include "residues/residue_types.h"
#include "residues/rr_matrix.h"
#include "state/run.h"

using alntext::pad;
using alntext::rtrim;

namespace {

// Whether the user named a group file: GROUP_FILE's default 'DEFAULT' (or a
// blank) names none, unless a file of that name is there.
bool group_file_named(const std::string& group_file) {
  const std::string_view name = rtrim(group_file);
  if (name.empty()) return false;
  if (name != "DEFAULT") return true;
  struct stat st;
  return ::stat(std::string(name).c_str(), &st) == 0;
}

constexpr int STRING = 3;  // kind of the STRING variables
constexpr int LOG_UNIT = 6, INPUT_UNIT = 11, ATOM_UNIT = 13, DATA_UNIT = 14;
constexpr const char* kDataFile = "seqsearch.dat";

// Percent identity: identities over the longer length (over_longer) or the
// shorter one, a length below 1 counting as 1.
float percent(bool over_longer, int nid, int a, int b) {
  int d = over_longer ? std::max(a, b) : std::min(a, b);
  if (d < 1) d = 1;
  return 100.0f * float(nid) / float(d);
}

// One row of the result table. The fields after the chain code follow each
// other without blanks; a number that fills its field is set off by one
// (put_spaced), so that a five-digit length never runs into the code or the
// next column.
//  ....,....1....,....2....,....3....,....4....,....5....,....6....,....7....,....8
//     1 4HHB:A     1A6M      141  151  42  28.0  29.8     162.    0.0 -999.0 -999.0
std::string table_row(int j, std::string_view target, std::string_view chain, int t, int c,
                      int nid, float other, float pid, float score, float signi, float signi2,
                      float signi3) {
  // A rank of five digits or more is written in full, and the columns after
  // it stand further to the right.
  std::string row = fmt_line("(a,1x,a10,1x,a7)", fmt_i_full(j, 4), target, chain);
  put_spaced(row, fmt_i(t, 5));
  put_spaced(row, fmt_i(c, 5));
  put_spaced(row, fmt_i(nid, 4));
  put_spaced(row, fmt_f(other, 6, 1));
  put_spaced(row, fmt_f(pid, 6, 1));
  put_spaced(row, fmt_f(score, 9, 0));
  for (float v : {signi, signi2, signi3}) put_spaced(row, fmt_f(v, 7, 1));
  return row;
}

// Letters that no residue type has (lower case among them) score 0 against
// every residue and are identical to none: a sequence that holds them is
// named once (message 972), with their number and the first of them.
struct Untyped {
  int n = 0;
  char first = ' ';
};

Untyped untyped_letters(std::string_view letters, const std::array<unsigned char, 256>& type_of) {
  Untyped u;
  for (char c : letters)
    if (type_of[static_cast<unsigned char>(c)] == 0 && u.n++ == 0) u.first = c;
  return u;
}

void warn_untyped(std::string_view code, std::string_view file, Untyped u) {
  if (u.n > 0) wrtmsg(972, "sequence_search", {.I = {u.n}, .S = {code, std::string_view(&u.first, 1), file}});
}

// Writes the table to the fixed output name as every output file is
// written: whole or not at all, through a symbolic link to the file it
// names, and a file that cannot be written reported by name.
void write_data_file(const std::string& text) {
  Units& units = *log_state().units;
  int compressed = 0;
  if (openf4(units, DATA_UNIT, kDataFile, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1, compressed, true) !=
      kOpened)
    return;
  units.get(DATA_UNIT)->write_text(text);
  close_written(units, DATA_UNIT, "sequence_search");
}

// The report before the table.
void write_report(const SearchOptions& o, int nchn) {
  log_line(fmt_join(fmt_lines(
      "(///2a//2(2a/),a,i8/2a/a,2f8.2/a,i8/a,i8/a,2f8.2/a,i8/a/a//)",
      "Searching a list of chains for similarity with a given ", "sequence:",
      "   Target sequence       : ", rtrim(o.file), "   List of test chains   : ",
      rtrim(o.chain_list), "   Number of test chains : ", nchn, "   Residue-residue metric: ",
      rtrim(o.metric_file), "   Gap penalties U, V    : ", o.u, o.v,
      "   Randomizations        : ", o.randomizations, "   +/- range for sig2&3  : ", kSigRange,
      "   SIGNIF_CUTOFF         : ", o.signif_cutoff[0], o.signif_cutoff[1],
      "   Top chains are listed : ", o.chains_listed,
      "   (see the corresponding $TESINSTALL/teslib/seqfilt_*.grp ",
      "    file for more related PDB codes)")));
  std::vector<FmtValue> head = {"RELATED_SEQUENCES", "#", "CODE_1    ", "CODE_2", "LEN1", "LEN2",
                                "NID", "%ID", "%ID", "SCORE", "SIGNI", "SIGNI2", "SIGNI3"};
  head.insert(head.end(), 80, FmtValue("-"));
  log_line(fmt_join(fmt_lines("(a//a4,1x,a10,1x,a7,2a5,a4,2a6,a9,3a7/9999a1)", head)));
}

}  // namespace

int search_threads_of(bool report) { return thread_count("sequence_search", report); }

SearchOptions search_options(Run& run) {
  top_common& top = run.top;
  SearchOptions o;
  o.file = top.s(topvar::FILE);
  o.metric_file = top.s(topvar::METRIC_FILE);
  o.chain_list = top.s(topvar::CHAIN_LIST_FILE);
  o.group_file = top.s(topvar::GROUP_FILE);
  o.database = top.s(topvar::SEQUENCE_DATABASE);
  o.u = top.r(topvar::GAP_PENALTIES_UV, 1);
  o.v = top.r(topvar::GAP_PENALTIES_UV, 2);
  o.diagonal = top.i(topvar::DIAGONAL);
  o.overhang = top.i(topvar::OVERHANG);
  o.local = top.l(topvar::LOCAL_ALIGNMENT) != 0;
  o.cutoff = top.r(topvar::MATRIX_OFFSET);
  o.randomizations = top.i(topvar::RANDOMIZATIONS);
  o.length_significance = top.l(topvar::LENGTH_SIGNIFICANCE) != 0;
  o.randomize_cutoff = top.r(topvar::RANDOMIZE_CUTOFF);
  o.chains_listed = top.i(topvar::CHAINS_LISTED);
  o.signif_cutoff[0] = top.r(topvar::SIGNIF_CUTOFF, 1);
  o.signif_cutoff[1] = top.r(topvar::SIGNIF_CUTOFF, 2);
  // Only the first value of the option variables is searched for words.
  o.shorter = strgin(top.s(topvar::SEARCH_OPTION), "SHORTER");
  o.long_output = strgin(top.s(topvar::OUTPUT), "LONG");
  o.very_long = strgin(top.s(topvar::OUTPUT), "VERY_LONG");
  o.alignment_features = top.s(topvar::ALIGNMENT_FEATURES);
  o.search_data_file = top.l(topvar::SEARCH_DATA_FILE) != 0;
  o.atom_files_directory = top.s(topvar::ATOM_FILES_DIRECTORY);
  o.water = top.l(topvar::WATER_IO) != 0;
  o.hetatm = top.l(topvar::HETATM_IO) != 0;
  o.hydrogen = top.l(topvar::HYDROGEN_IO) != 0;
  return o;
}

bool sequence_search(Run& run, SearchOptions& o) {
  top_common& top = run.top;
  // Only an error of this search stops it: one recorded before the command
  // (a run that goes on after it) does not.
  const ErrorsSince failed;
  seqsearch_common& db = run.seqsearch;
  const AlnCodes& rc = aln_codes(run.residues);
  const int margin = std::max(run.dynamic_allocation.mresdb_extra, 1);  // E
  const int nchn = std::min({db.nchn, db.codep.extent(1), db.nseqdb.extent(1), db.iseqdb.extent(1)});

  // The substitution matrix and its sense.
  ResidueMatrix m;
  float sense = -1.0f;
  rdrrwght(run.residues, INPUT_UNIT, o.metric_file, m, sense);

  // The target: its header and comments become the current alignment's
  // first entry, its letters go into a work column of E positions.
  WorkAlignment target_work;
  target_work.size(margin, 1);
  AlnView tv = target_work.view();
  {
    const AlnView cur = aln_view(run.align, top);
    tv.prottyp_ = cur.prottyp_;
    tv.range_ = cur.range_;
    tv.alnchn_ = cur.alnchn_;
    tv.name_ = cur.name_;
    tv.source_ = cur.source_;
    tv.resol_ = cur.resol_;
    tv.rfactr_ = cur.rfactr_;
    tv.comment_ = cur.comment_;
    tv.ncomment = cur.ncomment;
    tv.naln = cur.naln;
    tv.codes_ = cur.codes_;
    tv.ncodes = cur.ncodes;
    tv.atom_files_ = cur.atom_files_;
    tv.codes_capacity = cur.codes_capacity;
  }
  PirReadOptions popt;
  popt.unit = INPUT_UNIT;
  popt.atom_unit = ATOM_UNIT;
  popt.file = o.file;
  popt.alncodes = "@";
  popt.atom_files_directory = o.atom_files_directory;
  popt.water = o.water;
  popt.hetatm = o.hetatm;
  popt.hydrogen = o.hydrogen;
  popt.pdb_list = &run.pdbnam;
  rdpir(tv, rc, popt);
  if (failed()) return false;
  if (*tv.nseq < 1) {
    // No entry of the file has the target's code: there is nothing to search.
    std::string codes;
    for (int s = 1; s <= *tv.ncodes; ++s) {
      if (!codes.empty()) codes += ' ';
      codes += alntext::trim(tv.code(s));
    }
    wrtmsg(971, "sequence_search", {.S = {codes, rtrim(o.file)}});
    return false;
  }

  std::string tchars;
  for (int p = 1; p <= std::min(run.align.naln, margin); ++p)
    if (tv.caln(p, 1) != rc.gap) tchars += tv.caln(p, 1);
  const int t = static_cast<int>(tchars.size());
  // The residues are read through a table of the types of the 256
  // characters (the types of the library are below 256); the chains' where
  // they are stored.
  std::array<unsigned char, 256> type_of{};
  for (int c = 0; c < 256; ++c)
    type_of[size_t(c)] = static_cast<unsigned char>(ichr2int(run.residues, static_cast<char>(c)));
  std::vector<int> ttypes(static_cast<size_t>(t));
  for (int i = 0; i < t; ++i) ttypes[size_t(i)] = type_of[static_cast<unsigned char>(tchars[size_t(i)])];
  if (t < 1) wrtmsg(366, "sequence_search");
  warn_untyped(alntext::trim(top.s(topvar::ALIGN_CODES, 1)), rtrim(o.file), untyped_letters(tchars, type_of));
  std::vector<ChainTypes> chains(static_cast<size_t>(nchn));
  for (int k = 1; k <= nchn; ++k) {
    ChainTypes& ch = chains[size_t(k - 1)];
    ch.n = std::max(db.nseqdb(k), 0);
    ch.bytes = reinterpret_cast<const unsigned char*>(db.seqdb.data() + (db.iseqdb(k) - 1));
    ch.type_of = type_of.data();
  }
  {
    // The chains' letters are looked at on the search's threads (the
    // thread count is reported below); the messages come in chain order.
    constexpr int kPerBatch = 512;
    std::vector<Untyped> untyped(static_cast<size_t>(nchn));
    for_each_batch((nchn + kPerBatch - 1) / kPerBatch, search_threads_of(false), [&](int, int b) {
      for (int k = b * kPerBatch; k < std::min(nchn, (b + 1) * kPerBatch); ++k) {
        const ChainTypes& ch = chains[size_t(k)];
        untyped[size_t(k)] = untyped_letters(std::string_view(reinterpret_cast<const char*>(ch.bytes), size_t(ch.n)), type_of);
      }
    });
    for (int k = 1; k <= nchn; ++k) warn_untyped(rtrim(db.codep(k).view()), rtrim(o.database), untyped[size_t(k - 1)]);
  }
  // Chain k's types as integers, in a buffer of the caller's.
  auto chain_span = [&](int k, std::vector<int>& buf) {
    const ChainTypes& ch = chains[size_t(k - 1)];
    buf.resize(size_t(ch.n));
    for (int j = 0; j < ch.n; ++j) buf[size_t(j)] = ch.type(j);
    return std::span<const int>(buf);
  };

  // The kernel's options; a negative overhang is used, and kept, as 0.
  DpOptions dopt{o.u, o.v, o.diagonal, sense, std::max(o.overhang, 0), o.local, o.cutoff};
  if (o.overhang < 0) top.i(topvar::OVERHANG) = o.overhang = 0;

  // Every chain's score, and the identities where they are needed: all of
  // them when the neighbour estimate ranks by them; else those of the chains
  // the table lists, the ones ranked first (by shuffles, or by score when no
  // significance is estimated), counted after the ranking, with (when the
  // table shows SIGNI2) those of their neighbour windows.
  const int nlisted = std::min(o.chains_listed, nchn);
  // The chains spread over TESSARIN_THREADS threads, or every usable core.
  const int threads = search_threads_of(true);
  const bool shuffle_rank = o.randomizations >= 6;
  const bool count_all = o.length_significance && !shuffle_rank;
  const bool later_pid = o.length_significance && shuffle_rank && !o.long_output;
  std::vector<ChainResult> res(static_cast<size_t>(nchn));
  if (!o.long_output)
    align_chains(ttypes, chains, m.v.data(), ResidueMatrix::N, dopt, res, count_all, LaneSet::best, threads);

  ChainScores v;
  v.score.assign(size_t(nchn), 0.0f);
  v.pid.assign(size_t(nchn), 0.0f);
  v.nid.assign(size_t(nchn), -1);
  v.length.assign(size_t(nchn), 0);
  v.signi.assign(size_t(nchn), 0.0f);
  v.signi2.assign(size_t(nchn), -999.0f);
  v.signi3.assign(size_t(nchn), -999.0f);

  // The chains in list order, with the messages and the listings align5
  // gives each of them. The alignment lists hold every position of both
  // sequences, so no alignment is too long for them (a local alignment
  // lists all positions, aligned or not).
  int longest = 0;
  for (const ChainTypes& ch : chains) longest = std::max(longest, ch.n);
  const size_t capacity = size_t(t) + size_t(longest) + 1;
  std::vector<int> la(capacity), lb(capacity);
  DpWork work;
  WorkAlignment listing;
  if (o.long_output) listing.size(static_cast<int>(capacity), 2);
  std::vector<int> chain_buf;
  for (int k = 1; k <= nchn; ++k) {
    const int c = chains[size_t(k - 1)].n;
    ChainResult r = res[size_t(k - 1)];
    DpPath path{la, lb};
    if (o.long_output || !r.done) {
      // The chain's types, needed here only.
      const std::span<const int> ct = chain_span(k, chain_buf);
      DpOptions o5 = dopt;
      r.score = align5(ttypes, ct, m.v.data(), ResidueMatrix::N, t, c, o5, path, work);
      if (failed()) return false;
      r.nid = nidc2(la.data(), lb.data(), ttypes.data(), ct.data(), path.count);
    } else {
      if (dopt.local && dopt.overhang > 0) wrtmsg(249, "distdp1-a");
      if (r.no_end) wrtmsg(251, "distdp3", {.R = {dopt.cutoff}});
      if (failed()) return false;
    }
    v.score[size_t(k - 1)] = r.score;
    v.length[size_t(k - 1)] = c;
    v.nid[size_t(k - 1)] = r.nid;
    if (r.nid >= 0) v.pid[size_t(k - 1)] = percent(o.shorter, r.nid, t, c);

    if (o.long_output) {
      const std::string target_code = pad(top.s(topvar::ALIGN_CODES, 1), top_common::SLEN);
      const std::string code(db.codep(k).view());
      std::string counts;
      for (int n : {t, c, r.nid}) put_spaced(counts, fmt_i(n, 5));
      log_line(fmt_join(fmt_lines("(//a,a,2x,a6,1x,a6,a,2f8.2,f11.2/)", "seqsearc_> ", fmt_i_full(k, 4),
                                  target_code, code, counts, percent(!o.shorter, r.nid, t, c),
                                  v.pid[size_t(k - 1)], r.score)));
      top.s(topvar::ALIGN_CODES, 2) = code;
      const AlnView lv = listing.view();
      listing.codes[0] = top.s(topvar::ALIGN_CODES, 1);
      listing.codes[1] = code;
      listing.ncodes = 2;
      for (int i = 1; i <= t; ++i) lv.ccaln(i, 1) = tchars[size_t(i - 1)];
      const char* cells = db.seqdb.data() + (db.iseqdb(k) - 1);
      for (int j = 1; j <= c; ++j) lv.ccaln(j, 2) = cells[j - 1];
      for (int p = 1; p <= path.count; ++p) {
        lv.ialn(p, 1) = la[size_t(p - 1)];
        lv.ialn(p, 2) = lb[size_t(p - 1)];
      }
      listing.naln = path.count;
      rstaln(lv, rc, 2);
      PapOptions pap;
      pap.features = o.alignment_features;
      wrpap(LOG_UNIT, LOG_UNIT, "dummy", lv, rc, 2, pap);
    }
  }

  // Significances, then the ranking.
  if (o.length_significance) neighbour_significance(v, !later_pid);
  if (o.randomizations > 1) {
    ShuffleInput in;
    in.target = ttypes;
    in.chains = chains;
    // The chains' codes are needed only to list every shuffled score.
    std::vector<std::string_view> codes;
    if (o.very_long) {
      codes.reserve(size_t(nchn));
      for (int k = 1; k <= nchn; ++k) codes.push_back(db.codep(k).view());
    }
    in.codes = codes;
    const std::string target_code = pad(top.s(topvar::ALIGN_CODES, 1), top_common::SLEN);
    in.target_code = target_code;
    in.m = m.v.data();
    in.opt = dopt;
    in.randomizations = o.randomizations;
    in.length_significance = o.length_significance;
    in.randomize_cutoff = o.randomize_cutoff;
    in.very_long = o.very_long;
    in.threads = threads;
    shuffle_significance(in, v, top.i(topvar::RAND_SEED));
  }
  // Ranked by SIGNI when the shuffles estimate it, else by SIGNI2; without
  // the neighbour estimate SIGNI2 is -999 for every chain and tells nothing,
  // so the chains are ranked by their score, the best first.
  const int key = shuffle_rank ? 1 : 2;
  const std::vector<int> rank = shuffle_rank || o.length_significance
                                    ? sortlist(nlisted, nchn, key, v)
                                    : rank_by_score(nlisted, nchn, sense, v);
  auto key_of = [&](int c) { return key == 1 ? v.signi[size_t(c - 1)] : v.signi2[size_t(c - 1)]; };

  // The listed chains whose identities were not counted (those the
  // shuffles ranked first), and the chains of their windows when SIGNI2 is
  // still to be computed: the kernel with counts, which writes no message
  // (the messages of their alignments were written above), or else align5.
  std::vector<int> need;
  for (int j = 1; j <= nlisted; ++j) {
    const int c = rank[size_t(j - 1)];
    need.push_back(c);
    if (!later_pid || !(v.score[size_t(c - 1)] > 0.0f)) continue;
    const NeighbourWindow w = neighbour_window(c, nchn);
    for (int k = std::max(w.lo, 1); k <= std::min(w.hi, nchn); ++k) need.push_back(k);
  }
  std::sort(need.begin(), need.end());
  need.erase(std::unique(need.begin(), need.end()), need.end());
  {
    std::vector<int> pick;
    std::vector<ChainTypes> sub;
    for (int c : need) {
      if (v.nid[size_t(c - 1)] >= 0) continue;
      pick.push_back(c);
      sub.push_back(chains[size_t(c - 1)]);
    }
    std::vector<ChainResult> subres(sub.size());
    if (!sub.empty())
      align_chains(ttypes, sub, m.v.data(), ResidueMatrix::N, dopt, subres, true, LaneSet::best, threads);
    for (size_t i = 0; i < pick.size(); ++i) {
      if (!subres[i].done) continue;
      const size_t c = size_t(pick[i] - 1);
      v.nid[c] = subres[i].nid;
      v.pid[c] = percent(o.shorter, v.nid[c], t, v.length[c]);
    }
  }
  for (int c : need) {
    if (v.nid[size_t(c - 1)] >= 0) continue;
    DpOptions o5 = dopt;
    DpPath path{la, lb};
    const std::span<const int> ct = chain_span(c, chain_buf);
    align5(ttypes, ct, m.v.data(), ResidueMatrix::N, t, v.length[size_t(c - 1)], o5, path, work);
    v.nid[size_t(c - 1)] = nidc2(la.data(), lb.data(), ttypes.data(), ct.data(), path.count);
    v.pid[size_t(c - 1)] = percent(o.shorter, v.nid[size_t(c - 1)], t, v.length[size_t(c - 1)]);
  }
  if (later_pid) neighbour_pid_significance(v, std::span<const int>(rank.data(), size_t(nlisted)));

  // The report and the table.
  write_report(o, db.nchn);
  std::string rows;
  const std::string target_code = pad(top.s(topvar::ALIGN_CODES, 1), top_common::SLEN);
  for (int j = 1; j <= nlisted; ++j) {
    const int c = rank[size_t(j - 1)];
    const size_t i = size_t(c - 1);
    rows += table_row(j, target_code, db.codep(c).view(), t, v.length[i], v.nid[i],
                      percent(!o.shorter, v.nid[i], t, v.length[i]), v.pid[i], v.score[i],
                      v.signi[i], v.signi2[i], v.signi3[i]);
    rows += '\n';
  }
  if (!rows.empty()) log_line(std::string_view(rows).substr(0, rows.size() - 1));
  log_line(fmt_join(fmt_lines("(//)")));
  if (o.search_data_file) write_data_file(rows);

  // The chains related to the significant hits replace the alignment. A
  // hit is selected when its key is above the first cutoff and within the
  // second cutoff of the best-ranked chain's key.
  // The alignment is emptied first: it will hold the related chains, or
  // else the target.
  const std::string target_code_value = top.s(topvar::ALIGN_CODES, 1);
  int& ncodes = top.len(STRING, topvar::ALIGN_CODES);
  ncodes = 0;
  run.align.naln = 0;
  const float reference = nlisted >= 1 ? key_of(rank[0]) : 0.0f;
  const bool have_groups = group_file_named(o.group_file);
  for (int j = 1; j <= nlisted; ++j) {
    const int c = rank[size_t(j - 1)];
    const float k = key_of(c);
    if (!(k > o.signif_cutoff[0] && reference - k < o.signif_cutoff[1])) continue;
    if (!have_groups) {
      // Significant hits but no group file: nothing to add, said once.
      wrtmsg(970, "sequence_search");
      break;
    }
    addgrp(run, db.codep(c).view(), o.group_file, o.database);
  }

  // Without related chains the alignment is the target alone, ungapped.
  AlnView cur = aln_view(run.align, top);
  if (ncodes == 0) {
    ncodes = 1;
    top.s(topvar::ALIGN_CODES, 1) = target_code_value;
    const int n = std::min(t, cur.maxres);
    int* ia = cur.ialn_col(1);
    char* ca = cur.caln_col(1);
    std::fill(ia, ia + cur.maxres, 0);
    std::fill(ca, ca + cur.maxres, rc.gap);
    int r = 0;
    for (int p = 1; p <= n; ++p) {
      ca[p - 1] = tchars[size_t(p - 1)];
      if (rc.is_residue(tchars[size_t(p - 1)])) ia[p - 1] = ++r;
    }
    run.align.naln = n;
  }
  *cur.nseq = ncodes;
  ninvtyp(cur, rc, ncodes);
  defseg(cur, rc, ncodes);
  run.align.noaln = 0;
  return true;
}
