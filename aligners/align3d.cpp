#include "aligners/align3d.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "aligners/chain_breaks.h"
#include "aligners/dp_kernel.h"
#include "aligners/framework.h"
#include "aligners/pair_scores.h"
#include "aligners/tm_search.h"
#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/least_squares.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/undefined.h"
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
// (both residues with a representative atom); structure 2 is moved. The DRMS
// values are left at 0 (see distances_before).
Fit2Result superpose(const AlnView& a, Pair& pr, float cutoff) {
  qfx_entry& s1 = *pr.s1;
  qfx_entry& s2 = *pr.s2;
  return fit2xyz(coords(s1.xn, s1.natm), coords(s1.yn, s1.natm), coords(s1.zn, s1.natm),
                 coords(s2.xn, s2.natm), coords(s2.yn, s2.natm), coords(s2.zn, s2.natm), reps(s1),
                 reps(s2), s2.natm, pr.n1, pr.n2, {a.ialn_col(1), std::size_t(*a.naln)},
                 {a.ialn_col(2), std::size_t(*a.naln)}, *a.naln, cutoff, false);
}

// The coordinates of structure 2 before a superposition moves it, kept for
// the DRMS values of that superposition, which only a report needs.
struct Before {
  std::vector<float> x, y, z;
  void keep(const qfx_entry& s) {
    x.assign(s.xn.data(), s.xn.data() + s.natm);
    y.assign(s.yn.data(), s.yn.data() + s.natm);
    z.assign(s.zn.data(), s.zn.data() + s.natm);
  }
};

// The DRMS values of the last superposition into st: structure 2 as kept
// before it, with the alignment it was made on.
void distances_before(FitStats& st, const AlnView& a, const Pair& pr, const Before& b, float cutoff) {
  const qfx_entry& s1 = *pr.s1;
  const qfx_entry& s2 = *pr.s2;
  fit2_distances(st, {s1.xn.data(), std::size_t(s1.natm)}, {s1.yn.data(), std::size_t(s1.natm)},
                 {s1.zn.data(), std::size_t(s1.natm)}, b.x, b.y, b.z, reps(s1), reps(s2), s2.natm,
                 pr.n1, pr.n2, {a.ialn_col(1), std::size_t(*a.naln)},
                 {a.ialn_col(2), std::size_t(*a.naln)}, *a.naln, cutoff);
}

// The representative atoms of structure 1, side by side.
struct RepPoints {
  std::vector<float> x, y, z;
  std::vector<unsigned char> has;
};

// The score matrix of the dynamic programming (column by column, leading
// dimension n1) from the representative atoms in the current superposition:
// their distance, or its similarity; 0 for a residue without one.
void pair_scores(const Pair& pr, bool similarity, std::vector<float>& s, RepPoints& p1) {
  const qfx_entry& s1 = *pr.s1;
  const qfx_entry& s2 = *pr.s2;
  const std::size_t n1 = std::size_t(pr.n1);
  p1.x.resize(n1), p1.y.resize(n1), p1.z.resize(n1), p1.has.resize(n1);
  for (int r1 = 1; r1 <= pr.n1; ++r1) {
    const int at = s1.idsta1(r1);
    const std::size_t k = std::size_t(r1 - 1);
    p1.has[k] = at > 0;
    p1.x[k] = at > 0 ? s1.xn(at) : 0.0f;
    p1.y[k] = at > 0 ? s1.yn(at) : 0.0f;
    p1.z[k] = at > 0 ? s1.zn(at) : 0.0f;
  }
  for (int r2 = 1; r2 <= pr.n2; ++r2) {
    float* col = s.data() + std::size_t(r2 - 1) * n1;
    const int b = s2.idsta1(r2);
    if (b > 0)
      distance_score_column(p1.x.data(), p1.y.data(), p1.z.data(), p1.has.data(), pr.n1, s2.xn(b),
                            s2.yn(b), s2.zn(b), similarity, col);
    else
      std::fill(col, col + n1, 0.0f);
  }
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
// With kept_score the alignment is kept (superposed and reported, as with FIT
// off) and reported with that score.
Align3dRun inialign3d(Run& run, Align3dOptions& opt, Pair& pr, int f, bool report_on, bool table_on,
                      const ErrorsSince& failed, std::optional<float> kept_score = {}) {
  Align3dRun r;
  const AlnView a = aln_view(run.align, run.top);
  const float cutoff = opt.similarity ? 999.0f : 2.0f * opt.gap_extend;
  Fit2Result fit = superpose(a, pr, cutoff);
  if (!fit.done || failed()) return r;
  r.done = true;
  mkfrw(run.qfx_dat, run.mem, a, run.align, f, 2, allhere);

  const bool realign = opt.fit && !kept_score;
  std::vector<float> s(realign ? std::size_t(pr.n1) * std::size_t(std::max(pr.n2, 1)) : 0);
  RepPoints points;
  DpWork work;
  Before before;
  for (int cycle = 1; cycle <= kMaxCycles; ++cycle) {
    const int e0 = fit.stats.n_cut_rms;
    const Mat3 r0 = fit.stats.motion.r;
    if (realign) {
      pair_scores(pr, opt.similarity, s, points);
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
    if (report_on) before.keep(*pr.s2);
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
  if (kept_score) r.score = *kept_score;
  if (report_on) {
    distances_before(fit.stats, a, pr, before, cutoff);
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

// The alignment of entries 1 and 2 as the residue of structure 2 paired with
// each residue of structure 1.
TmMatch match_of(const AlnView& a, const Pair& pr) {
  TmMatch m(std::size_t(pr.n1) + 1, 0);
  for (int p = 1; p <= *a.naln; ++p) {
    const int r1 = a.ialn(p, 1), r2 = a.ialn(p, 2);
    if (r1 > 0 && r2 > 0 && r1 <= pr.n1 && r2 <= pr.n2) m[std::size_t(r1)] = r2;
  }
  return m;
}

// The representative atoms of a structure as the points of its residues.
TmChain chain_of(const qfx_entry& s, int nres) {
  const std::size_t n = std::size_t(nres);
  std::vector<float> x(n, 0.0f), y(n, 0.0f), z(n, 0.0f);
  std::vector<unsigned char> has(n, 0);
  for (int r = 1; r <= nres; ++r) {
    const int at = s.idsta1(r);
    if (at <= 0 || !defined_xyz(s.xn(at), s.yn(at), s.zn(at))) continue;
    const std::size_t k = std::size_t(r - 1);
    x[k] = s.xn(at), y[k] = s.yn(at), z[k] = s.zn(at);
    has[k] = 1;
  }
  return tm_chain(x, y, z, has);
}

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
  const AlnCodes& rc = aln_codes(run.residues);
  KeptBreaks breaks(a, rc);

  if (!(opt.initial_trials && opt.fit)) {
    const bool report_on = opt.long_output || !opt.initial_trials;
    const bool table_on = opt.very_long || !opt.initial_trials;
    const Align3dRun first = inialign3d(run, opt, pr, f, report_on, table_on, failed);
    wrtmsg(321, kRoutine, {.I = {first.aligned}});
    // A run that ended early or did not report leaves the letters of the
    // alignment behind its residue indices: they are brought in line.
    rstaln(a, rc, 2);
    breaks.put_back(a, rc, f);
    return;
  }

  // The alignment of the highest TM-score, searched from the alignment read,
  // from the three ungapped starts (each refined toward the TM-score) and
  // from starts of the search's own. An error of the command leaves the
  // alignment read, and the starts are not refined.
  // The realignments leave a negative OVERHANG at 0 and warn of one that a
  // local alignment ignores, as the dynamic programming of a run would.
  opt.overhang = std::max(opt.overhang, 0);
  if (opt.local && opt.overhang > 0) wrtmsg(249, "distdp1-a");
  const std::vector<int> given_1(a.ialn_col(1), a.ialn_col(1) + *a.naln);
  const std::vector<int> given_2(a.ialn_col(2), a.ialn_col(2) + *a.naln);
  const TmChain c1 = chain_of(*pr.s1, pr.n1), c2 = chain_of(*pr.s2, pr.n2);
  TmAligner tm(c1, c2, pr.n1, {opt.diagonal, opt.overhang, opt.local, 0.0f});
  auto aligned = [](const TmMatch& m) {
    return int(std::count_if(m.begin() + 1, m.end(), [](int j) { return j > 0; }));
  };
  {
    const TmMatch start = match_of(a, pr);
    wrtmsg(321, kRoutine, {.I = {aligned(failed() ? start : tm.refine(start))}});
  }
  const int m = std::max(pr.n1, pr.n2);
  const int origins[3][2] = {{1, 1}, {m - pr.n1 + 1, m - pr.n2 + 1}, {(m - pr.n1) / 2 + 1, (m - pr.n2) / 2 + 1}};
  for (int trial = 0; trial < 3; ++trial) {
    if (!initaln(a, pr.n1, pr.n2, origins[trial][0], origins[trial][1])) continue;
    const TmMatch start = match_of(a, pr);
    wrtmsg(322 + trial, kRoutine, {.I = {aligned(failed() ? start : tm.refine(start))}});
  }
  const TmSearchResult best = failed() ? TmSearchResult{} : tm.best();
  const std::vector<int>& col1 = best.found ? best.la : given_1;
  const std::vector<int>& col2 = best.found ? best.lb : given_2;
  *a.naln = int(col1.size());
  for (int p = 1; p <= a.maxres; ++p) {
    a.ialn(p, 1) = p <= *a.naln ? col1[std::size_t(p - 1)] : 0;
    a.ialn(p, 2) = p <= *a.naln ? col2[std::size_t(p - 1)] : 0;
  }
  rstaln(a, rc, 2);
  // The report of that alignment, with its TM-score as the score.
  inialign3d(run, opt, pr, f, true, true, failed, float(best.tm));
  rstaln(a, rc, 2);
  breaks.put_back(a, rc, f);
}
