#include "aligners/align3d.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "aligners/chain_breaks.h"
#include "aligners/dp_kernel.h"
#include "aligners/framework.h"
#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/least_squares.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "residues/residue_types.h"
#include "state/growth.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int ATOM_UNIT = 11;
constexpr std::string_view kRoutine = "align3d";
constexpr int kMaxCycles = 30;

// The two structures of the run and their representative atoms.
struct Pair {
  qfx_entry* s1;
  qfx_entry* s2;
  int n1, n2;
};

std::span<float> coords(RealArray<1>& c, int n) { return {c.data(), std::size_t(n)}; }
std::span<const int> reps(const qfx_entry& s) { return {s.idsta1.data(), std::size_t(s.nres)}; }

// Superposes structure 2 on structure 1 through the pairs of the alignment
// (both residues with a representative atom); structure 2 is moved.
Fit2Result superpose(const AlnView& a, Pair& pr, float cutoff) {
  qfx_entry& s1 = *pr.s1;
  qfx_entry& s2 = *pr.s2;
  return fit2xyz(coords(s1.xn, s1.natm), coords(s1.yn, s1.natm), coords(s1.zn, s1.natm),
                 coords(s2.xn, s2.natm), coords(s2.yn, s2.natm), coords(s2.zn, s2.natm), reps(s1),
                 reps(s2), s2.natm, pr.n1, pr.n2, {a.ialn_col(1), std::size_t(*a.naln)},
                 {a.ialn_col(2), std::size_t(*a.naln)}, *a.naln, cutoff);
}

// Positions where both entries have a residue, and those where both
// residues also have a representative atom.
void count_pairs(const AlnView& a, const Pair& pr, int& aligned, int& fitted) {
  aligned = fitted = 0;
  for (int p = 1; p <= *a.naln; ++p) {
    const int r1 = a.ialn(p, 1), r2 = a.ialn(p, 2);
    if (r1 <= 0 || r2 <= 0) continue;
    ++aligned;
    if (r1 <= pr.n1 && r2 <= pr.n2 && pr.s1->idsta1(r1) > 0 && pr.s2->idsta1(r2) > 0) ++fitted;
  }
}

void report(const Align3dOptions& opt, const Pair& pr, const Align3dRun& r, const FitStats& st,
            float cutoff) {
  const int f = st.n;
  log_line("");
  log_line("");
  log_line("Least-squares dynamic programming alignment: ");
  log_line("");
  log_line("     FIT_ATOMS atoms for alignment    : " + std::string(alntext::trim(opt.fit_atom)));
  log_line(fmt_line("(a,2i9)", "     Numb of residues/atoms in STR1   : ", pr.n1, pr.s1->natm));
  log_line(fmt_line("(a,2i9)", "     Numb of residues/atoms in STR2   : ", pr.n2, pr.s2->natm));
  log_line(fmt_line("(a,f9.4)", "     Maximal distance for equivalence : ", cutoff));
  log_line(fmt_line("(a,f9.4)", "     Gap introduction penalty         : ", opt.gap_open));
  log_line(fmt_line("(a,f9.4)", "     Gap extension penalty            : ", opt.gap_extend));
  log_line(fmt_line("(a,f12.4)", "     Alignment score                  : ", r.score));
  log_line(fmt_line("(a,i9)", "     Numb of aligned residues         : ", r.aligned));
  log_line(fmt_line("(a,2i9)", "     Numb of aligned atoms            : ", st.n_cut_rms, f));
  log_line(fmt_line("(a,2i9)", "     Numb of aligned atom-atom distanc: ", st.n_cut_drms,
                    (long long)f * (f - 1) / 2));
  log_line(fmt_line("(a,2f9.4)", "     RMS after superposition          : ", st.cut_rms, st.rms_after));
  log_line(fmt_line("(a,2f9.4)", "     DRMS                             : ", st.cut_drms, st.drms));
  log_line("");
  log_line("");
}

}  // namespace

bool initaln(const AlnView& a, int n1, int n2, int s1, int s2) {
  const int naln = std::max(s1 + n1 - 1, s2 + n2 - 1);
  if (naln > a.maxres || s1 < 1 || s2 < 1) {
    wrtmsg(223, "initaln", {.I = {naln, a.maxres}, .S = {"MAXRES"}});
    return false;
  }
  *a.naln = naln;
  for (int p = 1; p <= naln; ++p) {
    a.ialn(p, 1) = p >= s1 && p < s1 + n1 ? p - s1 + 1 : 0;
    a.ialn(p, 2) = p >= s2 && p < s2 + n2 ? p - s2 + 1 : 0;
  }
  return true;
}

namespace {

// One iteration run from the current alignment of entries 1 and 2; it gives
// up on an error of the command (`failed`; an earlier error is not its own).
Align3dRun inialign3d(Run& run, Align3dOptions& opt, Pair& pr, int f, bool report_on, bool table_on,
                      const ErrorsSince& failed) {
  Align3dRun r;
  const AlnView a = aln_view(run.align, run.top);
  const float cutoff = opt.similarity ? 999.0f : 2.0f * opt.gap_extend;
  Fit2Result fit = superpose(a, pr, cutoff);
  if (!fit.done || failed()) return r;
  r.done = true;
  mkfrw(run.qfx_dat, run.mem, a, run.align, f, 2, allhere);

  std::vector<float> s(std::size_t(pr.n1) * std::size_t(std::max(pr.n2, 1)));
  DpWork work;
  for (int cycle = 1; cycle <= kMaxCycles; ++cycle) {
    const int e0 = fit.stats.n_cut_rms;
    const Mat3 r0 = fit.stats.motion.r;
    const qfx_entry& s1 = *pr.s1;
    const qfx_entry& s2 = *pr.s2;
    for (int r2 = 1; r2 <= pr.n2; ++r2) {
      const int b = s2.idsta1(r2);
      for (int r1 = 1; r1 <= pr.n1; ++r1) {
        const int at = s1.idsta1(r1);
        float score = 0.0f;
        if (at > 0 && b > 0) {
          const float dx = s1.xn(at) - s2.xn(b), dy = s1.yn(at) - s2.yn(b), dz = s1.zn(at) - s2.zn(b);
          const float d2 = dx * dx + dy * dy + dz * dz;
          score = opt.similarity ? 20.0f - 20.0f / (d2 * 5.0f + 1.0f) : std::sqrt(d2);
        }
        s[std::size_t(r2 - 1) * std::size_t(pr.n1) + std::size_t(r1 - 1)] = score;
      }
    }
    if (opt.fit) {
      DpOptions dp{opt.gap_open, opt.gap_extend, opt.diagonal, 1.0f, opt.overhang, opt.local,
                   opt.matrix_offset};
      DpPath path{{a.ialn_col(1), std::size_t(a.maxres)}, {a.ialn_col(2), std::size_t(a.maxres)}};
      r.score = align9(ScoreView{s.data(), pr.n1}, pr.n1, pr.n2, dp, path, work);
      opt.overhang = dp.overhang;
      *a.naln = path.count;
      // Positions after the new end hold no residue of either entry.
      for (int p = path.count + 1; p <= a.maxres; ++p) a.ialn(p, 1) = a.ialn(p, 2) = 0;
      if (!path.complete || failed()) {
        r.done = false;
        return r;
      }
    }
    count_pairs(a, pr, r.aligned, r.fitted);
    fit = superpose(a, pr, cutoff);
    if (!fit.done || failed()) {
      r.done = false;
      return r;
    }
    float delta = 0.0f;
    for (int k = 0; k < 3; ++k) delta += (fit.stats.motion.r[std::size_t(k)] - r0[std::size_t(k)]) *
                                         (fit.stats.motion.r[std::size_t(k)] - r0[std::size_t(k)]);
    delta = std::sqrt(delta / 3.0f);
    r.equivalences = fit.stats.n_cut_rms;
    r.rms_eq = fit.stats.cut_rms;
    r.rms_all = fit.stats.rms_after;
    wrtmsg(318, kRoutine, {.I = {cycle, fit.stats.n_cut_rms, fit.stats.n}, .R = {fit.stats.cut_rms, fit.stats.rms_after, delta}});
    if (cycle >= 3 && delta <= 1.0e-4f && fit.stats.n_cut_rms == e0) break;
  }
  if (report_on) {
    report(opt, pr, r, fit.stats, cutoff);
    rstaln(a, aln_codes(run.residues), 2);
    run.align.noaln = 0;
    mkfrw(run.qfx_dat, run.mem, a, run.align, f, 2, allhere);
    if (table_on) wrvertaln(6, 2, f, a, run.qfx_dat);
  }
  return r;
}

// The chain breaks of entries 1 and 2 of an alignment read, put back when
// the command ends: in their own columns when the residues still lie where
// they lay (nothing was realigned), between the same residues otherwise.
class KeptBreaks {
 public:
  KeptBreaks(const AlnView& a, const AlnCodes& rc) : breaks_(chain_breaks(a, rc, 2)) {
    if (!breaks_.any()) return;
    layout_ = layout(a);
    for (int s = 1; s <= 2; ++s)
      for (int p = 1; p <= *a.naln; ++p)
        if (a.ialn(p, s) <= 0 && a.caln(p, s) == rc.brk) columns_.push_back({p, s});
  }
  // Entries up to last (the framework among them) move with the columns put in.
  void put_back(const AlnView& a, const AlnCodes& rc, int last) {
    if (!breaks_.any()) return;
    if (layout(a) == layout_) {
      for (const auto& [p, s] : columns_) a.caln(p, s) = rc.brk;
      return;
    }
    ChainBreaks all = breaks_;
    all.after.resize(std::size_t(std::max(last, 2)));
    restore_chain_breaks(a, rc, all);
  }

 private:
  static std::vector<int> layout(const AlnView& a) {
    std::vector<int> l(a.ialn_col(1), a.ialn_col(1) + *a.naln);
    l.insert(l.end(), a.ialn_col(2), a.ialn_col(2) + *a.naln);
    return l;
  }
  ChainBreaks breaks_;
  std::vector<int> layout_;
  std::vector<std::pair<int, int>> columns_;  // (position, entry) of each break letter
};

}  // namespace

void align3d(Run& run, Align3dOptions& opt) {
  const ErrorsSince failed;  // an earlier error is not this command's
  top_common& top = run.top;
  const AlnView entries = aln_view(run.align, top);
  const int n = *entries.ncodes;
  if (opt.overhang >= opt.diagonal) wrtmsg(316, kRoutine, {.I = {opt.diagonal, opt.overhang}});
  if (opt.similarity && (opt.gap_open != 0.0f || opt.gap_extend != 10.0f))
    wrtmsg(317, kRoutine, {.R = {opt.gap_open, opt.gap_extend}});
  const bool from_alignment =
      entries_from_alignment(entries, aln_codes(run.residues), run.align.noaln == 0, n);
  // Two structures are needed; with more entries only the first two are
  // aligned and the framework goes after the last entry.
  if (n < 2) {
    wrtmsg(956, kRoutine, {.I = {n}});
    return;
  }
  if (n != 2) wrtmsg(319, kRoutine, {.I = {n}});
  const int f = std::max(3, n + 1);
  if (f > entries.maxseq) return;

  TemplateSource src = template_source(top, ATOM_UNIT);
  src.n = 2;
  src.check_sequence = from_alignment;
  rdabrk(src, run.align, run.qfx_dat, run.mem, run.residues, run.pdbnam);
  if (!run.qfx_dat.accepts(1) || !run.qfx_dat.accepts(2)) return;  // the reader said why
  // Room for any alignment of the two structures (their residue counts side
  // by side), which the dynamic programming writes into the alignment.
  const int n1 = run.qfx_dat.entry(1).nres, n2 = run.qfx_dat.entry(2).nres;
  if (n1 + n2 > run.dynamic_allocation.maxres)
    update_maxres_maxatm(run, report_level(top), std::max(top.i(topvar::MIN_RESIDUES), n1 + n2), 0,
                         2.0f);
  const AlnView a = aln_view(run.align, top);  // after the sizing
  if (n1 + n2 > a.maxres) return;  // the sizing has reported it
  if (!from_alignment) alignment_of_structures(a, run.qfx_dat, run.residues, 2);

  Pair pr{&run.qfx_dat.entry(1), &run.qfx_dat.entry(2), 0, 0};
  for (qfx_entry* s : {pr.s1, pr.s2})
    if (!representative_atoms(*s, opt.fit_atom)) return;
  pr.n1 = pr.s1->nres;
  pr.n2 = pr.s2->nres;
  if (!opt.fit) wrtmsg(320, kRoutine);
  const AlnCodes rc = aln_codes(run.residues);
  KeptBreaks breaks(a, rc);

  const bool report_on = opt.long_output || !opt.initial_trials;
  const bool table_on = opt.very_long || !opt.initial_trials;
  const Align3dRun first = inialign3d(run, opt, pr, f, report_on, table_on, failed);
  wrtmsg(321, kRoutine, {.I = {first.aligned}});
  if (!(opt.initial_trials && opt.fit)) {
    // A run that ended early or did not report leaves the letters of the
    // alignment behind its residue indices: they are brought in line.
    rstaln(a, rc, 2);
    breaks.put_back(a, rc, f);
    return;
  }

  // Three ungapped starts; the run that aligns the most residue pairs wins
  // (the earlier one on a tie).
  std::vector<int> best1(a.ialn_col(1), a.ialn_col(1) + *a.naln), best2(a.ialn_col(2), a.ialn_col(2) + *a.naln);
  int best = first.aligned;
  const int m = std::max(pr.n1, pr.n2);
  const int starts[3][2] = {{1, 1}, {m - pr.n1 + 1, m - pr.n2 + 1}, {(m - pr.n1) / 2 + 1, (m - pr.n2) / 2 + 1}};
  for (int trial = 0; trial < 3; ++trial) {
    if (!initaln(a, pr.n1, pr.n2, starts[trial][0], starts[trial][1])) continue;
    rstaln(a, rc, 2);
    const Align3dRun r = inialign3d(run, opt, pr, f, opt.long_output, opt.very_long, failed);
    wrtmsg(322 + trial, kRoutine, {.I = {r.aligned}});
    if (r.aligned > best) {
      best = r.aligned;
      best1.assign(a.ialn_col(1), a.ialn_col(1) + *a.naln);
      best2.assign(a.ialn_col(2), a.ialn_col(2) + *a.naln);
    }
  }
  *a.naln = int(best1.size());
  for (int p = 1; p <= a.maxres; ++p) {
    a.ialn(p, 1) = p <= *a.naln ? best1[std::size_t(p - 1)] : 0;
    a.ialn(p, 2) = p <= *a.naln ? best2[std::size_t(p - 1)] : 0;
  }
  rstaln(a, rc, 2);
  inialign3d(run, opt, pr, f, true, true, failed);
  rstaln(a, rc, 2);
  breaks.put_back(a, rc, f);
}
