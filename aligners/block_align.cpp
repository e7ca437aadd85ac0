#include "aligners/block_align.h"

#include <algorithm>
#include <string>

#include "aligners/chain_breaks.h"
#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_text.h"
#include "foundation/convert.h"
#include "foundation/files.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "residues/library_file.h"
#include "residues/residue_types.h"

MetricTypes metric_types(const residues_common& res) { return {res.igap, res.igly}; }

CleanedEntries::CleanedEntries(const residues_common& res, const AlnView& a, int nseq) : a_(a) {
  const int maxres = a.maxres;
  std::vector<int> types;
  std::string letters;
  for (int s = 1; s <= nseq; ++s) {
    const int nres = std::clamp(a.nresn(s), 0, maxres);
    types.assign(&a.irestypn(1, s), &a.irestypn(1, s) + nres);
    letters.assign(&a.ccaln(1, s), size_t(nres));
    fixseq(res, std::span(&a.irestypn(1, s), size_t(maxres)), nres, std::span(&a.invaln(1, s), size_t(maxres)),
           std::clamp(*a.naln, 0, maxres), std::span(a.caln_col(s), size_t(maxres)),
           std::span(&a.ccaln(1, s), size_t(maxres)));
    for (int r = 1; r <= nres; ++r)
      if (a.irestypn(r, s) != types[size_t(r - 1)] || a.ccaln(r, s) != letters[size_t(r - 1)])
        changed_.push_back({r, s, types[size_t(r - 1)], letters[size_t(r - 1)]});
  }
}

CleanedEntries::~CleanedEntries() {
  // Every way out of an aligner leaves each residue's position in the text
  // current: rebuilt with the text, or untouched with it.
  for (const Changed& c : changed_) {
    a_.irestypn(c.residue, c.entry) = c.type;
    a_.ccaln(c.residue, c.entry) = c.letter;
    const int p = a_.invaln(c.residue, c.entry);
    if (p >= 1 && p <= a_.maxres) a_.caln(p, c.entry) = c.letter;
  }
}

HeldEntries::HeldEntries(const AlnView& a, int nseq)
    : nseq_(std::clamp(nseq, 0, a.maxseq)), naln_(std::clamp(*a.naln, 0, a.maxres)) {
  for (int s = 1; s <= nseq_; ++s) {
    ialn_.insert(ialn_.end(), a.ialn_col(s), a.ialn_col(s) + naln_);
    caln_.insert(caln_.end(), a.caln_col(s), a.caln_col(s) + naln_);
  }
}

void HeldEntries::put_back(const AlnView& a) const {
  for (int s = 1; s <= nseq_; ++s) {
    const size_t from = size_t(s - 1) * size_t(naln_);
    std::copy_n(ialn_.begin() + from, naln_, a.ialn_col(s));
    std::fill(a.ialn_col(s) + naln_, a.ialn_col(s) + a.maxres, 0);
    std::copy_n(caln_.begin() + from, naln_, a.caln_col(s));
  }
  *a.naln = naln_;
  ninvaln(a, nseq_);
}

float hydrophobicity(int t) {
  // The consensus scale of Eisenberg, Schwarz, Komaromy and Wall (J. Mol.
  // Biol. 179, 125-142, 1984), which has mean 0 and standard deviation about
  // 1 over the 20 residues.
  static constexpr float kScale[20] = {0.62f,  0.29f,  -0.90f, -0.74f, 1.19f, 0.48f,  -0.40f,
                                       1.38f,  -1.50f, 1.06f,  0.64f,  -0.78f, 0.12f, -0.85f,
                                       -2.53f, -0.18f, -0.05f, 1.08f,  0.81f,  0.26f};
  return t >= 1 && t <= 20 ? kScale[t - 1] : 0.0f;
}

namespace {

// Type of entry s at alignment position p, as the metric scores it.
inline int type_at(const AlnView& a, const MetricTypes& mt, int p, int s) {
  return mt.of(a.ialn(p, s), &a.irestypn(1, s));
}

// The residue types of positions 1..l of entry s, as the metric scores them.
std::vector<int> entry_types(const AlnView& a, const MetricTypes& mt, int l, int s) {
  std::vector<int> t(size_t(std::max(l, 0)));
  for (int i = 1; i <= l; ++i) t[size_t(i - 1)] = type_at(a, mt, i, s);
  return t;
}

// The entries whose pair alone gives every position score of the mode, or
// {0, 0}: the single entry of each block (the mean over one pair is its
// value), the first entries when either block has one (the paired entries
// are then those two), and the last entries.
std::pair<int, int> single_pair(int mode, int nb1, int nseq) {
  const int nb2 = nseq - nb1;
  if (mode == 1 && nb1 == 1 && nb2 == 1) return {1, 2};
  if (mode == 2 && nb1 >= 1 && nb2 >= 1 && std::min(nb1, nb2) == 1) return {1, nb1 + 1};
  if (mode == 3 && nb1 >= 1 && nb2 >= 1) return {nb1, nseq};
  return {0, 0};
}

// Position scores of entry e1 against entry e2 for every pair of positions,
// without the per-cell look-ups: the metric's values of their types.
void direct_scores(const AlnView& a, const MetricTypes& mt, int e1, int e2, int l1, int l2,
                   const ResidueMatrix& rr, const float* offsets, float* sc, int ld) {
  const std::vector<int> t1 = entry_types(a, mt, l1, e1);
  for (int j = 1; j <= l2; ++j) {
    const int t2 = type_at(a, mt, j, e2);
    float* col = sc + size_t(j - 1) * size_t(ld);
    if (t2 < 1 || t2 > ResidueMatrix::N) {
      std::fill(col, col + l1, 0.0f);
    } else {
      // rr(t, t2) for t = 1..N is one contiguous column of the matrix.
      const float* rcol = rr.v.data() + size_t(t2 - 1) * ResidueMatrix::N;
      for (int i = 0; i < l1; ++i) {
        const int t = t1[size_t(i)];
        col[i] = (t >= 1 && t <= ResidueMatrix::N) ? rcol[t - 1] : 0.0f;
      }
    }
    if (offsets) {
      const float* off = offsets + size_t(j - 1) * size_t(a.maxres);
      for (int i = 0; i < l1; ++i) col[i] += off[i];
    }
  }
}

// Adds weight x burial[i - 1] x h(j) to the score of block-1 position i
// against block-2 position j, h(j) the mean hydrophobicity of the residues of
// entries nb1 + 1 .. nseq at j (0 where all of them have a gap): a buried
// template position favours a hydrophobic residue, an exposed one a polar
// residue.
void add_burial_term(const AlnView& a, const MetricTypes& mt, int nb1, int nseq, int l1, int l2,
                     const float* burial, float weight, float* sc, int ld) {
  for (int j = 1; j <= l2; ++j) {
    double sum = 0.0;
    int m = 0;
    for (int s = nb1 + 1; s <= nseq; ++s) {
      if (a.ialn(j, s) <= 0) continue;
      sum += hydrophobicity(type_at(a, mt, j, s));
      ++m;
    }
    if (m == 0) continue;
    const float h = weight * static_cast<float>(sum / m);
    float* col = sc + size_t(j - 1) * size_t(ld);
    for (int i = 0; i < l1; ++i) col[i] += h * burial[i];
  }
}

}  // namespace

float distseq2(const AlnView& a, const MetricTypes& mt, int b1first, int b1last, int b2first, int b2last,
               int i, int j, const ResidueMatrix& rr) {
  const int pairs = std::max(0, b1last - b1first + 1) * std::max(0, b2last - b2first + 1);
  if (pairs == 0) return 0.0f;
  double sum = 0.0;
  for (int s1 = b1first; s1 <= b1last; ++s1) {
    const int t1 = type_at(a, mt, i, s1);
    for (int s2 = b2first; s2 <= b2last; ++s2) sum += rr_value(rr, t1, type_at(a, mt, j, s2));
  }
  return static_cast<float>(sum / pairs);
}

float distseq3(const AlnView& a, const MetricTypes& mt, int b1first, int b1last, int b2first, int b2last,
               int i, int j, const ResidueMatrix& rr) {
  // Only pairs whose both entries exist: a smaller second block pairs fewer.
  const int pairs = std::min(b1last - b1first + 1, b2last - b2first + 1);
  if (pairs <= 0) return 0.0f;
  double sum = 0.0;
  for (int k = 0; k < pairs; ++k)
    sum += rr_value(rr, type_at(a, mt, i, b1first + k), type_at(a, mt, j, b2first + k));
  return static_cast<float>(sum / pairs);
}

float distseq4(const AlnView& a, const MetricTypes& mt, int nb1, int nseq, int i, int j,
               const ResidueMatrix& rr) {
  if (nb1 < 1 || nseq <= nb1) return 0.0f;
  return rr_value(rr, type_at(a, mt, i, nb1), type_at(a, mt, j, nseq));
}

void disperse(std::span<const int> v, int m, int* block, int maxres, int k, int& r) {
  m = std::min(m, static_cast<int>(v.size()));
  for (int i = 1; i <= m; ++i) {
    if (v[i - 1] != 0) continue;
    // A gap column at position i of every entry of the block; a block at the
    // end of its storage loses nothing beyond it, as the count then differs.
    const int last = std::min(r, maxres - 1);
    for (int e = 0; e < k; ++e) {
      int* col = block + size_t(e) * size_t(maxres);
      for (int p = last; p >= i; --p) col[p] = col[p - 1];
      if (i <= maxres) col[i - 1] = 0;
    }
    r = std::min(r + 1, maxres);
  }
  if (r != m) wrtmsg(247, "disperse", {.I = {m, r}});
}

void write_score_matrix(Units& units, int unit, const std::string& file, const float* sc, int ld,
                        int l1, int l2) {
  int compressed = 0;
  if (openf4(units, unit, file, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1, compressed, true) != kOpened)
    return;
  UnitFile* f = units.get(unit);
  std::string line = fmt_i(l1, 6) + fmt_i(l2, 6);
  f->write_line(line);
  for (int i = 1; i <= l1; ++i) {
    line.clear();
    for (int j = 1; j <= l2; ++j) put_f(line, sc[(i - 1) + size_t(j - 1) * size_t(ld)], 8, 2);
    f->write_line(line);
  }
  close_written(units, unit, "alnseq");
}

bool read_score_matrix(int unit, const std::string& file, int maxres, std::vector<float>& sc, int& l1,
                       int& l2) {
  constexpr std::string_view routine = "alnseq";
  const LibraryText text = read_library_file(unit, file);
  if (!text.opened) return false;
  LineCursor cur(text);
  std::vector<float> row;
  if (!read_record(cur, 2, row)) {
    wrtmsg(270, routine, {.S = {text.path}});
    return false;
  }
  l1 = nearest_int(row[0]);
  l2 = nearest_int(row[1]);
  for (int l : {l1, l2})
    if (l < 0 || l > maxres) {
      wrtmsg(223, routine, {.I = {l, maxres}, .S = {"MAXRES"}});
      return false;
    }
  const int ld = std::max(l1, 1);
  sc.assign(size_t(ld) * size_t(l2), 0.0f);
  for (int i = 1; i <= l1; ++i) {
    if (!read_record(cur, l2, row)) {
      wrtmsg(270, routine, {.S = {text.path}});
      return false;
    }
    for (int j = 1; j <= l2; ++j) sc[(i - 1) + size_t(j - 1) * size_t(ld)] = row[j - 1];
  }
  return true;
}

BlockResult alnseq(Units& units, int input_unit, int output_unit, const residues_common& res,
                   const AlnView& a, const AlnCodes& rc, int nseq, int& noaln, BlockOptions& opt,
                   std::span<int> la, std::span<int> lb) {
  BlockResult out;
  const ErrorsSince failed;  // an earlier error is not this alignment's
  const int maxres = a.maxres;
  nseq = std::clamp(nseq, 0, a.maxseq);
  // Block 1 never reaches beyond the entries.
  const int nb1 = std::clamp(opt.nb1, 0, nseq), nb2 = nseq - nb1;
  if (opt.dp.overhang >= opt.dp.diagonal)
    wrtmsg(248, "alnseq", {.I = {opt.dp.diagonal, opt.dp.overhang}});

  ResidueMatrix rr;
  float sense = -1.0f;
  rdrrwght(res, input_unit, opt.metric_file, rr, sense);
  opt.dp.sign = sense;

  const bool last = alntext::has_word(opt.mode, "LAST", true);
  out.mode = last ? 3 : alntext::has_word(opt.mode, "ALIGNMENT", true) ? 2 : 1;
  // The chain breaks, which the cleaning turns into gaps, for the merged entries.
  const ChainBreaks breaks = opt.keep_breaks && out.mode != 2 ? chain_breaks(a, rc, nseq) : ChainBreaks{};
  int& naln = *a.naln;
  const CleanedEntries cleaned(res, a, nseq);
  int l1 = naln, l2 = naln;
  if (nb1 > 0) rm3empty(a.ialn_col(1), maxres, nb1, l1);
  else l1 = 0;
  if (nb2 > 0) rm3empty(a.ialn_col(nb1 + 1), maxres, nb2, l2);
  else l2 = 0;

  const MetricTypes mt = metric_types(res);
  const auto [e1, e2] = single_pair(out.mode, nb1, nseq);
  DpPath path{la, lb};
  if (!opt.read_matrix && out.mode == 2 && nb1 != nb2) wrtmsg(235, "alnseq", {.I = {nb1, nb2}});
  if (e1 > 0 && !opt.read_matrix && !opt.write_matrix && !opt.gp && !(out.mode == 1 && opt.offsets)) {
    // One entry against one: the kernel reads the metric through the
    // residue types, with no matrix of position scores.
    const std::vector<int> t1 = entry_types(a, mt, l1, e1), t2 = entry_types(a, mt, l2, e2);
    out.score = align5(t1, t2, rr.v.data(), ResidueMatrix::N, l1, l2, opt.dp, path);
  } else {
    std::vector<float> sc;
    if (opt.read_matrix) {
      // Nothing is aligned on a matrix that could not be read.
      if (!read_score_matrix(input_unit, opt.matrix_input, maxres, sc, l1, l2)) return out;
    } else {
      const int ld = std::max(l1, 1);
      sc.assign(size_t(ld) * size_t(l2), 0.0f);
      if (e1 > 0) {
        direct_scores(a, mt, e1, e2, l1, l2, rr, out.mode == 1 ? opt.offsets : nullptr, sc.data(), ld);
      } else {
        for (int j = 1; j <= l2; ++j)
          for (int i = 1; i <= l1; ++i) {
            float v = 0.0f;
            if (out.mode == 1) {
              v = distseq2(a, mt, 1, nb1, nb1 + 1, nseq, i, j, rr);
              if (opt.offsets) v += opt.offsets[(i - 1) + size_t(j - 1) * size_t(maxres)];
            } else if (out.mode == 2) {
              v = distseq3(a, mt, 1, nb1, nb1 + 1, nseq, i, j, rr);
            } else {
              v = distseq4(a, mt, nb1, nseq, i, j, rr);
            }
            sc[(i - 1) + size_t(j - 1) * size_t(ld)] = v;
          }
      }
    }
    const int ld = std::max(l1, 1);
    if (!opt.read_matrix && out.mode == 1 && opt.burial && opt.burial_weight != 0.0f)
      add_burial_term(a, mt, nb1, nseq, l1, l2, opt.burial, -opt.dp.sign * opt.burial_weight, sc.data(), ld);
    if (opt.write_matrix) write_score_matrix(units, output_unit, opt.matrix_output, sc.data(), ld, l1, l2);
    const ScoreView view{sc.data(), ld};
    if (opt.gp)
      out.score = align10(view, l1, l2, opt.dp, opt.c, {opt.gp, maxres + 2}, opt.maxgap, maxres, path);
    else
      out.score = align9(view, l1, l2, opt.dp, path);
  }
  // An abandoned alignment leaves the compacted blocks as they lie.
  naln = path.complete ? path.count : std::max(l1, l2);
  out.complete = path.complete;
  out.aligned = path.complete && !failed();
  if (!out.aligned || out.mode == 2) return out;

  int r1 = l1, r2 = l2;
  if (nb1 > 0) disperse(la, naln, a.ialn_col(1), maxres, nb1, r1);
  if (nb2 > 0) disperse(lb, naln, a.ialn_col(nb1 + 1), maxres, nb2, r2);
  rstaln(a, rc, nseq);
  if (breaks.any()) restore_chain_breaks(a, rc, breaks);
  noaln = 0;
  return out;
}
