#include "aligners/align2d.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "aligners/block_align.h"
#include "aligners/chain_breaks.h"
#include "aligners/framework.h"
#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "features/derived_data.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "residues/atom_specs.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int STRING = 3;  // kind of the STRING variables
constexpr int INPUT_UNIT = 11, OUTPUT_UNIT = 14;
constexpr std::string_view kRoutine = "align2d";
constexpr std::string_view kPseudoEntry = "_fix_pos";
constexpr float kUnmeasured = 15.0f;  // CA-CA distance of a position pair no template measures
constexpr int kAccessibilityValue = 8;  // percentage accessibility of the whole side chain

bool accepted(const qfx_dat_common& dat, int k) {
  return k >= 1 && k <= dat.accepts.extent(1) && dat.accepts(k);
}

// The residue of template k at position p, when its structure holds it.
int residue_at(const AlnView& a, const qfx_dat_common& dat, int p, int k) {
  const int r = a.ialn(p, k);
  return r >= 1 && r <= dat.entry(k).nres ? r : 0;
}

// The FIX_OFFSETS element selected by a pseudo-entry letter: blank 1, "1" to
// "3" 2 to 4, "4" to "9" 5; any other letter 1.
int offset_index(char c) {
  if (c >= '1' && c <= '9') return std::min(c - '0' + 1, 5);
  return 1;
}

// The chain breaks put back into the entries, with a blank profile row
// (-1) for each column put in.
void restore_breaks_and_profile(const AlnView& a, const AlnCodes& rc, const ChainBreaks& breaks) {
  if (!breaks.any()) return;
  int rows = *a.naln;
  const std::vector<int> old_of = restore_chain_breaks(a, rc, breaks);
  if (!old_of.empty()) disperse2(old_of, a.prof_, *a.naln, a.maxres, 4, rows);
}

}  // namespace

bool sstyp(std::span<const int> cls, int r, int t) {
  const int n = static_cast<int>(cls.size());
  if (r < 1 || r > n) return false;
  auto c = [&](int i) { return cls[static_cast<std::size_t>(i - 1)]; };
  if (c(r) == t) return true;
  if (r >= 2 && c(r - 1) == t && (c(r) == -1 || c(r) == -2)) return true;
  return r < n && c(r) == -2 && c(r + 1) == t;
}

void structural_profile(const AlnView& a, const qfx_dat_common& dat, int t, int l1) {
  for (int p = 1; p <= l1; ++p) {
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    int m = 0;
    for (int k = 1; k <= t; ++k) {
      if (!accepted(dat, k)) continue;
      const int r = residue_at(a, dat, p, k);
      if (r == 0) continue;
      const qfx_entry& s = dat.entry(k);
      ++m;
      if (s.isstruc.allocated()) {
        const std::span<const int> cls(s.isstruc.data(), static_cast<std::size_t>(s.nres));
        if (sstyp(cls, r, 2)) v[0] += 1.0;
        if (sstyp(cls, r, 1)) v[1] += 1.0;
      }
      const float acc = s.acc.allocated() ? std::clamp(s.acc(r), 0.0f, 100.0f) : 0.0f;
      const float curv = s.curvn.allocated() ? std::clamp(s.curvn(r), 0.0f, 180.0f) : 0.0f;
      v[2] += 1.0 - acc / 100.0;
      v[3] += 1.0 - curv / 180.0;
    }
    for (int c = 0; c < 4; ++c) a.prof(p, c + 1) = static_cast<float>(v[c] / std::max(m, 1));
  }
}

void gap_weights(const AlnView& a, const qfx_dat_common& dat, int t, int l1, const GapWeights2d& w,
                 float* gp, int ldg) {
  auto g = [&](int k, int i) -> float& { return gp[std::size_t(k) + std::size_t(i) * std::size_t(ldg)]; };
  // The CA of every accepted template at every position, gathered once:
  // xyz[(k * l1 + p - 1) * 3], with has[] telling whether it exists.
  std::vector<int> used;
  for (int k = 1; k <= t; ++k)
    if (accepted(dat, k)) used.push_back(k);
  const std::size_t nt = used.size();
  std::vector<float> xyz(nt * std::size_t(l1) * 3);
  std::vector<char> has(nt * std::size_t(l1), 0);
  for (std::size_t u = 0; u < nt; ++u) {
    const int k = used[u];
    const qfx_entry& s = dat.entry(k);
    for (int p = 1; p <= l1; ++p) {
      const int r = residue_at(a, dat, p, k);
      const int at = r > 0 && s.idsta1.allocated() ? s.idsta1(r) : 0;
      if (at <= 0 || at > s.natm) continue;
      const std::size_t q = u * std::size_t(l1) + std::size_t(p - 1);
      has[q] = 1;
      xyz[3 * q] = s.xn(at), xyz[3 * q + 1] = s.yn(at), xyz[3 * q + 2] = s.zn(at);
    }
  }

  // The window statistics grow with j for a fixed start i: running minima of
  // the helix and strand fractions, running sums of buriedness and
  // straightness, the same values as a window computed afresh.
  const bool distance_term = w[4] != 0.0f;  // a zero weight adds nothing (also for an infinite term)
  for (int i = 1; i <= l1; ++i) {
    float hmin = a.prof(i, 1), smin = a.prof(i, 2);
    double bsum = 0.0, csum = 0.0;
    for (int j = i; j <= l1; ++j) {
      hmin = std::min(hmin, a.prof(j, 1));
      smin = std::min(smin, a.prof(j, 2));
      bsum += a.prof(j, 3);
      csum += a.prof(j, 4);
      const double len = j - i + 1;
      double value = 1.0 + double(w[0]) * hmin + double(w[1]) * smin + double(w[2]) * (bsum / len) +
                     double(w[3]) * (csum / len);
      if (distance_term) {
        double sum = 0.0;
        int m = 0;
        for (std::size_t u = 0; u < nt; ++u) {
          const std::size_t qi = u * std::size_t(l1) + std::size_t(i - 1);
          const std::size_t qj = u * std::size_t(l1) + std::size_t(j - 1);
          if (!has[qi] || !has[qj]) continue;
          const float dx = xyz[3 * qi] - xyz[3 * qj], dy = xyz[3 * qi + 1] - xyz[3 * qj + 1],
                      dz = xyz[3 * qi + 2] - xyz[3 * qj + 2];
          sum += std::sqrt(dx * dx + dy * dy + dz * dz);
          ++m;
        }
        const float d = m > 0 ? static_cast<float>(sum / m) : kUnmeasured;
        value += double(w[4]) * std::pow(std::max(d - w[5], 0.0f), w[6]);
      }
      g(i, j) = static_cast<float>(value);
    }
  }
  // Gaps that reach the start or the end of the block: no secondary
  // structure or distance term, and no dependence on the gap's length.
  const float first = l1 > 0 ? 1.0f + w[2] * a.prof(1, 3) + w[3] * a.prof(1, 4) : 1.0f;
  const float last = l1 > 0 ? 1.0f + w[2] * a.prof(l1, 3) + w[3] * a.prof(l1, 4) : 1.0f;
  g(0, 0) = 0.0f;
  for (int j = 1; j <= l1 + 1; ++j) g(0, j) = first;
  for (int i = 1; i <= l1 + 1; ++i) g(i, l1 + 1) = last;
}

std::vector<float> position_burial(const AlnView& a, const qfx_dat_common& dat, int t, int l1) {
  constexpr float kRadius2 = 10.0f * 10.0f;
  std::vector<double> sum(std::size_t(std::max(l1, 0)), 0.0);
  std::vector<int> count(sum.size(), 0);
  std::vector<float> x, y, z;  // reused from template to template
  for (int k = 1; k <= t; ++k) {
    if (!accepted(dat, k)) continue;
    const qfx_entry& s = dat.entry(k);
    if (!s.idsta1.allocated()) continue;
    const std::vector<int> cb = fndatmi(structure_of(s).lookup(), "CB");
    // The residues with an atom to count from, and their coordinates.
    std::vector<int> index(std::size_t(s.nres), -1);
    x.clear(), y.clear(), z.clear();
    for (int r = 1; r <= s.nres; ++r) {
      int at = r <= int(cb.size()) ? cb[std::size_t(r - 1)] : 0;
      if (at <= 0 || at > s.natm) at = s.idsta1(r);
      if (at <= 0 || at > s.natm) continue;
      index[std::size_t(r - 1)] = int(x.size());
      x.push_back(s.xn(at)), y.push_back(s.yn(at)), z.push_back(s.zn(at));
    }
    const std::size_t n = x.size();
    if (n < 2) continue;
    std::vector<int> neighbours(n, 0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        const float dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
        if (dx * dx + dy * dy + dz * dz < kRadius2) ++neighbours[i], ++neighbours[j];
      }
    double mean = 0.0, var = 0.0;
    for (int v : neighbours) mean += v;
    mean /= double(n);
    for (int v : neighbours) var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / double(n));
    if (sd <= 0.0) continue;
    for (int p = 1; p <= l1; ++p) {
      const int r = residue_at(a, dat, p, k);
      if (r <= 0 || r > s.nres || index[std::size_t(r - 1)] < 0) continue;
      sum[std::size_t(p - 1)] += (neighbours[std::size_t(index[std::size_t(r - 1)])] - mean) / sd;
      ++count[std::size_t(p - 1)];
    }
  }
  std::vector<float> burial(sum.size(), 0.0f);
  for (std::size_t p = 0; p < sum.size(); ++p)
    if (count[p] > 0) burial[p] = static_cast<float>(sum[p] / count[p]);
  return burial;
}

void disperse2(std::span<const int> v, float* A, int m, int ld, int ncol, int& r) {
  m = std::min(m, static_cast<int>(v.size()));
  for (int i = 1; i <= m; ++i) {
    if (v[std::size_t(i - 1)] != 0) continue;
    // Rows at the end of the storage are not moved beyond it; the count then
    // differs and says so.
    const int last = std::min(r, ld - 1);
    for (int c = 0; c < ncol; ++c) {
      float* col = A + std::size_t(c) * std::size_t(ld);
      for (int p = last; p >= i; --p) col[p] = col[p - 1];
      if (i <= ld) col[i - 1] = -1.0f;
    }
    r = std::min(r + 1, ld);
  }
  if (r != m) wrtmsg(247, "disperse2", {.I = {m, r}});
}

void align2d(Run& run, Align2dOptions& opt) {
  top_common& top = run.top;
  int& ncodes = top.len(STRING, topvar::ALIGN_CODES);
  bool pseudo = false;
  {
    const AlnView entries = aln_view(run.align, top);
    // A last entry "_fix_pos" marks pairs with offsets; it leaves the entries
    // for good, its letters are read below from the column after them.
    pseudo = ncodes >= 1 && ncodes <= entries.codes_capacity &&
             alntext::rtrim(entries.code(ncodes)) == kPseudoEntry;
    if (pseudo) --ncodes;
  }
  const int n = ncodes;
  int& block = top.i(topvar::ALIGN_BLOCK);
  if (block < 1 || block >= n) {
    block = 1;
    wrtmsg(276, kRoutine);
  }
  const int t = block;
  if (n < 1) return;

  const AlnView entries = aln_view(run.align, top);
  const AlnCodes& rc = aln_codes(run.residues);
  const bool from_alignment = entries_from_alignment(entries, rc, run.align.noaln == 0, n);

  // The templates' structures and what the gap penalties need of them, each
  // cached per structure (the accessibility key holds the value kept).
  TemplateSource src = template_source(top, INPUT_UNIT);
  src.n = t;
  src.check_sequence = from_alignment;
  rdabrk(src, run.align, run.qfx_dat, run.mem, run.residues, run.pdbnam);
  const DerivedRecords rec = derived_records(run);
  mkass(rec, t, run.sstruc);
  AccessibilitySettings acc;
  acc.type = 1, acc.probe = 1.4f, acc.step = 0.1f, acc.value = kAccessibilityValue;
  mkapsa(rec, t, run.topol, run.radii, acc);
  mkamcc(rec, t);
  const AlnView a = aln_view(run.align, top);  // after the reader
  if (!from_alignment) alignment_of_structures(a, run.qfx_dat, run.residues, t);

  const int maxres = a.maxres;
  pseudo = pseudo && n + 1 <= a.maxseq;
  // Each block without its all-gap positions; how the second block lay
  // against the templates is kept only for the pseudo-entry's offsets.
  const int naln_in = *a.naln;
  const ChainBreaks breaks = chain_breaks(a, rc, n);  // put back after the blocks are laid out
  int l1 = naln_in, l2 = naln_in;
  std::vector<int> map_a(std::size_t(maxres), 0), map_b(std::size_t(maxres), 0);
  rm3empty(a.ialn_col(1), maxres, t, l1, map_a);
  if (n > t) rm3empty(a.ialn_col(t + 1), maxres, n - t, l2, map_b);
  else l2 = 0;

  std::vector<float> offsets;
  if (pseudo) {
    offsets.assign(std::size_t(maxres) * std::size_t(maxres), 0.0f);
    for (int q = 1; q <= naln_in; ++q) {
      const int pa = map_a[std::size_t(q - 1)], pb = map_b[std::size_t(q - 1)];
      if (pa > 0 && pb > 0)
        offsets[std::size_t(pa - 1) + std::size_t(pb - 1) * std::size_t(maxres)] =
            opt.fix_offsets[std::size_t(offset_index(a.caln(q, n + 1)) - 1)];
    }
  }
  *a.naln = std::max(l1, l2);
  structural_profile(a, run.qfx_dat, t, l1);
  if (!opt.fit) {
    // Nothing is aligned; the letters follow the compacted blocks, and the
    // positions past the template block hold no template residue.
    rstaln(a, rc, n);
    for (int p = l1 + 1; p <= *a.naln; ++p)
      for (int c = 1; c <= 4; ++c) a.prof(p, c) = -1.0f;
    restore_breaks_and_profile(a, rc, breaks);
    return;
  }

  for (int k = 1; k <= t; ++k)
    if (accepted(run.qfx_dat, k) && !representative_atoms(run.qfx_dat.entry(k), "CA")) return;
  // Gp(k, i) for the columns the kernel can reach: the block's own l1 + 2,
  // or all of MAXRES + 2 when the position scores come from a file.
  const int ldg = maxres + 2;
  const int columns = opt.read_matrix ? ldg : l1 + 2;
  std::vector<float> gp(std::size_t(ldg) * std::size_t(columns), 0.0f);
  gap_weights(a, run.qfx_dat, t, l1, opt.w, gp.data(), ldg);

  BlockOptions bo;
  bo.metric_file = opt.metric_file;
  bo.nb1 = t;
  bo.dp = opt.dp;
  bo.c = opt.gap_diagonal;
  bo.mode = "BLOCK";
  bo.maxgap = opt.max_gap;
  bo.read_matrix = opt.read_matrix;
  bo.write_matrix = opt.write_matrix;
  bo.matrix_input = opt.matrix_input;
  bo.matrix_output = opt.matrix_output;
  bo.gp = gp.data();
  bo.offsets = pseudo ? offsets.data() : nullptr;
  std::vector<float> burial;
  if (opt.burial_weight != 0.0f) {
    burial = position_burial(a, run.qfx_dat, t, l1);
    bo.burial = burial.data();
    bo.burial_weight = opt.burial_weight;
  }
  bo.keep_breaks = false;  // put back below, where the profile follows them
  std::fill(map_a.begin(), map_a.end(), 0);
  std::fill(map_b.begin(), map_b.end(), 0);
  const BlockResult r = alnseq(run.units, INPUT_UNIT, OUTPUT_UNIT, run.residues, a, rc, n, run.align.noaln,
                               bo, map_a, map_b);
  opt.dp.overhang = bo.dp.overhang;

  int rows = l1;
  disperse2(map_a, a.prof_, *a.naln, maxres, 4, rows);
  if (r.aligned) restore_breaks_and_profile(a, rc, breaks);

  log_line("");
  log_line("Pairwise dynamic programming alignment (ALIGN2D):");
  log_line("  Residue-residue metric   : " + std::string(alntext::trim(opt.metric_file)));
  log_line("  Diagonal                 : " + fmt_i(opt.dp.diagonal, 12));
  log_line("  Overhang                 : " + fmt_i(opt.dp.overhang, 12));
  log_line("  Maximal gap length       : " + fmt_i(opt.max_gap, 12));
  log_line("  Local alignment          : " + fmt_l(opt.dp.local, 12));
  log_line("  MATRIX_OFFSET (local aln): " + fmt_f(opt.dp.cutoff, 12, 4));
  std::string line = "  FIX_OFFSETS              : ";
  for (float f : opt.fix_offsets) put_f(line, f, 8, 1);
  log_line(line);
  log_line("  Alignment block          : " + fmt_i(t, 12));
  log_line("  Gap introduction penalty : " + fmt_f(opt.dp.u, 12, 4));
  log_line("  Gap extension penalty    : " + fmt_f(opt.dp.v, 12, 4));
  log_line("  Gap diagonal penalty     : " + fmt_f(opt.gap_diagonal, 12, 4));
  line = "  Structure gap penalties  : ";
  for (float w : opt.w) put_f(line, w, 8, 3);
  log_line(line);
  log_line("  Length of alignment      : " + fmt_i(*a.naln, 12));
  log_line("  Score                    : " + fmt_f(r.score, 12, 4));
}
