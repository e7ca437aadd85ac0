/*
 * Turns library classes of a residue's dihedral into one restraint per model residue, with class
 * weights drawn from the aligned templates' feature-table densities. The feature table has to be
 * loaded first, since both the template rows and the count of independent features come from it.
 * Each residue then passes through a fixed chain: template rows, room in the restraint set, the
 * new restraint, pruning, checks and an optional spline. The later steps address the restraint as
 * the last one of the set, so nothing may be appended in between.
 */
#include "restraints/dihedral_restraints.h"

#include <algorithm>
#include <cmath>

#include "features/feature_bins.h"
#include "features/feature_driver.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "restraints/eval.h"
#include "restraints/make_restraints.h"
#include "restraints/omega_checks.h"
#include "restraints/restraint_set.h"
#include "restraints/rsr_checks.h"
#include "restraints/splines.h"
#include "state/run.h"

namespace {
constexpr int kSplineWork = 400;  // work area of the spline conversion
constexpr float kSeparation = 40.0f;
}  // namespace

StatRsrOptions stat_rsr_options(Run& run, const MakeRsrOptions& opt) {
  top_common& top = run.top;
  StatRsrOptions s;
  s.basis_pdf_only = top.l(topvar::BASIS_PDF_ONLY) != 0;
  s.binormal_mode = top.i(topvar::BINORMAL_MODE);
  s.qfx_index = top.i(topvar::QFX_INDEX);
  s.distance_atoms = {top.s(topvar::DISTANCE_ATOMS, 1), top.s(topvar::DISTANCE_ATOMS, 2)};
  // LOCAL alone, in any case; a second word turns it off.
  s.local = upper_copy(trim_both(opt.restraint_option)) == "LOCAL";
  return s;
}

bool prepare_table(Run& run, int code, int nseq, const StatRsrOptions& s, const MakeRsrOptions& opt) {
  if (nseq < 1) {
    wrtmsg(584, "make_restraints");
    return false;
  }
  QfxOptions q;
  q.distance_atoms = {s.distance_atoms[0], s.distance_atoms[1]};
  q.qfx_index = s.qfx_index;
  q.accessibility_type = opt.accessibility_type;
  q.neighbours = s.local;
  return qfxrsr(run, code, nseq, q);
}

int template_rows(Run& run, int i, int p, int nseq, std::span<const float> prior,
                  TemplateTables& t) {
  const align_common& aln = run.align;
  run.qfx_dat.rrwght.pending.ready();
  const BinRecords rec{run.qfx_qfx, run.qfx_dat, run.align, run.residues, run.resgrp, run.top.i(topvar::QFX_INDEX)};
  const FeatureTableView view = table_view(run.qfx_qfx);
  t.bins.assign(static_cast<std::size_t>(std::max(run.qfx_qfx.nfeatw, 1)), 0);
  int m = 0;
  for (int j = 1; j <= nseq - 1; ++j) {
    // Zero covers a gap in template j as well as a position p outside the alignment.
    const int u = p >= 1 && p <= aln.ialn.extent(1) && j <= aln.ialn.extent(2) ? aln.ialn(p, j) : 0;
    if (u < 1) continue;
    // Rows are packed: if only templates 1 and 3 have a residue here, they fill rows 1 and 2, and
    // the density rows use the same numbering.
    ++m;
    TemplateRow& row = t.rows[static_cast<std::size_t>(m - 1)];
    // The tables are reused from residue to residue, so the old row is cleared; value, access and
    // gap then stay zero.
    row = TemplateRow{};
    row.identity = run.qfx_dat.fractglsim(j, nseq);
    const FeatureContext c{.e1 = j, .e2 = nseq, .i1 = u, .i2 = i, .q1 = p};
    getpdf(view, prior, t.bins,
           [&](std::span<int> bins) { return indices(rec, c, run.qfx_qfx.nindep, bins); }, t.dens, m);
    row.local = simloc(rec, u, j, nseq);
  }
  return m;
}

void make_dihedral_restraints(Run& run, const MakeRsrOptions& opt, int code) {
  const StatRsrOptions s = stat_rsr_options(run, opt);
  const int nseq = opt.nseq;
  if (!prepare_table(run, code, nseq, s, opt)) return;
  const int t = code + 1;
  // Code 8 has its own group constant; the other codes are shifted by 10, so code 3 gives group
  // 13.
  const int group = code == 8 ? GRP_CHI5 : code + 10;
  restr_common& r = run.restr;
  const model_common& m = run.model;
  const dihlib_common& lib = run.dihlib();
  const align_common& aln = run.align;
  // Index of the first restraint this call can add.
  const int first = r.ncsr + 1;
  TemplateTables tt;
  tt.rows.resize(static_cast<std::size_t>(std::max(nseq - 1, 1)));
  tt.dens.resize(std::max(nseq - 1, 1));
  const EvalSettings settings = eval_settings(run);
  // Two values per spline point over a full turn, plus 6: a spacing of 0.1 gives 62 + 3 = 65
  // points and 136 values, unless the minimum point count is larger. The floor of 1e-3 prevents
  // division by zero.
  const int spline_room =
      2 * std::max(opt.spline_min_points, static_cast<int>(6.2832f / std::max(opt.spline_dx, 1e-3f)) + 3) + 6;
  for (int i = 1; i <= m.nres; ++i) {
    if (i > m.idihres.extent(3) || m.idihres(1, t, i) == UNDEFINED_I) continue;
    const int atoms[4] = {m.idihres(1, t, i), m.idihres(2, t, i), m.idihres(3, t, i), m.idihres(4, t, i)};
    const int sel = nselat(atoms, m.picatm, 1, m.natm);
    // Four selected atoms pass even when the option asks for more than four.
    if (sel != 4 && sel < opt.restraint_sel_atoms) continue;
    const int rt = aln.irestypn(i, nseq);
    const int p = aln.invaln(i, nseq);
    if (rt < 1 || rt > dihlib_common::MRESTYP) continue;
    const int n = std::min(lib.ndcls[static_cast<std::size_t>(rt)][static_cast<std::size_t>(t)], dihlib_common::MDIHOPT);
    if (n < 1) continue;  // no class in the library: no restraint
    const auto& w = lib.dclv3[static_cast<std::size_t>(rt)][static_cast<std::size_t>(t)];
    const auto& mu = lib.dclv1[static_cast<std::size_t>(rt)][static_cast<std::size_t>(t)];
    const auto& sd = lib.dclv2[static_cast<std::size_t>(rt)][static_cast<std::size_t>(t)];
    // Library arrays are used from index 1; the prior spans all MDIHOPT slots, not just the n
    // classes in use.
    const std::span<const float> prior(&w[1], dihlib_common::MDIHOPT);
    const int rows = s.basis_pdf_only ? 0 : template_rows(run, i, p, nseq, prior, tt);
    // Three parameters per class are reserved before pruning, when all n are still present.
    ensure_restraint_room(run, 1, 4, 3 * n + (opt.spline_on_site ? spline_room : 0));
    const DihedralClasses classes{std::span<const float>(&w[1], static_cast<std::size_t>(n)),
                                  std::span<const float>(&mu[1], static_cast<std::size_t>(n)),
                                  std::span<const float>(&sd[1], static_cast<std::size_t>(n))};
    if (!addcc1(r, t, group, s.local, classes, run.qfx_qfx.nbindep, m.idihres, i,
                std::span<const TemplateRow>(tt.rows.data(), static_cast<std::size_t>(rows)), tt.dens))
      return;  // the set is full (reported)
    // On false the restraint has already been taken off, so ncsr no longer points to it and the
    // steps below must be skipped.
    if (!rmbasis(r, opt.relative_weight_cut)) continue;
    chk_rsr_mean(r, r.ncsr, kSeparation, "r_dihedral");
    // A restraint pruned to a single component keeps its analytic form.
    if (r.itcsr(2, r.ncsr) >= 2 && opt.spline_on_site)
      splinelast(r, r.ncsr, r.pcsr.extent(1), settings, opt.spline_range, opt.spline_min_points,
                 std::max(kSplineWork, spline_room), opt.spline_dx);
    chk_rsr_consistency(r, r.ncsr, m.natm, "r_dihedral");
  }
  if (code == 3) omgchk(r, m, first - 1);
}
