/*
 * Adds one binormal restraint on the dihedral pair of each target residue that has both dihedrals
 * defined and enough selected atoms. For such a residue the loop gathers template rows, the prior
 * class weights for its type and neighbours, and the means, deviations and correlations of the
 * classes, and hands them all to addcc3. The trimming and checks after it address the last
 * restraint of the set, so they rely on addcc3 having just added one.
 */
#include "restraints/phipsi_restraints.h"

#include <algorithm>
#include <vector>

#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "restraints/densities.h"
#include "restraints/dihedral_restraints.h"
#include "restraints/make_restraints.h"
#include "restraints/restraint_set.h"
#include "restraints/rsr_checks.h"
#include "state/run.h"

namespace {

constexpr int kPhi = 2, kPsi = 3;
constexpr int kTypes = 21;  // residue types of the neighbour-dependent weights

// Prior class weights of residue type t0 with neighbours tp and tn by mode;
// false for a mode outside 1..4. Types the neighbour tables do not cover
// take the weights by residue type alone.
bool prior_weights(const cmpcsr_common& c, int mode, int t0, int tp, int tn, int ncls,
                   std::vector<float>& out) {
  out.assign(static_cast<std::size_t>(ncls), 0.0f);
  // Both neighbours must be in 1..21 even in modes 2 and 3, which read just one of them: with tp =
  // 22, mode 3 also falls back to wght1.
  const bool covered = t0 >= 1 && t0 <= kTypes && tp >= 1 && tp <= kTypes && tn >= 1 && tn <= kTypes;
  for (int k = 1; k <= ncls; ++k) {
    float w = 0.0f;
    switch (mode) {
      case 1: w = c.wght1(k, t0); break;
      case 2: w = covered ? c.wght2(k, t0, tp) : c.wght1(k, t0); break;
      case 3: w = covered ? c.wght3(k, t0, tn) : c.wght1(k, t0); break;
      case 4: w = covered ? c.wght4(k, t0, tp, tn) : c.wght1(k, t0); break;
      default: return false;
    }
    out[static_cast<std::size_t>(k - 1)] = w;
  }
  return true;
}

}  // namespace

void make_phipsi_restraints(Run& run, const MakeRsrOptions& opt) {
  const StatRsrOptions s = stat_rsr_options(run, opt);
  const int nseq = opt.nseq;
  if (!prepare_table(run, 9, nseq, s, opt)) return;
  restr_common& r = run.restr;
  const model_common& m = run.model;
  const align_common& aln = run.align;
  const cmpcsr_common& c = run.cmpcsr;
  c.weights.ready();
  const int ncls = std::clamp(c.ncls, 0, cmpcsr_common::MAXMNCH);
  if (ncls < 1) return;
  TemplateTables tt;
  // One row for each template, the target being sequence nseq; at least one is kept so that the
  // buffers are not empty when there is no template.
  tt.rows.resize(static_cast<std::size_t>(std::max(nseq - 1, 1)));
  tt.dens.resize(std::max(nseq - 1, 1));
  std::vector<float> prior, mean(static_cast<std::size_t>(2 * ncls)), sd(mean.size()), rho(static_cast<std::size_t>(ncls));
  const int nres_target = aln.nresn(nseq);
  for (int i = 1; i <= m.nres; ++i) {
    // The extent is tested first, so that a residue beyond the dihedral table is never looked up
    // in it.
    if (i > m.idihres.extent(3) || m.idihres(1, kPhi, i) == UNDEFINED_I || m.idihres(1, kPsi, i) == UNDEFINED_I)
      continue;
    int atoms[8];
    for (int k = 0; k < 4; ++k) atoms[k] = m.idihres(k + 1, kPhi, i), atoms[4 + k] = m.idihres(k + 1, kPsi, i);
    // The two dihedrals are counted separately, so the atoms they share count twice and 8 means
    // that every atom is selected.
    const int sel = nselat(std::span<const int>(atoms, 4), m.picatm, 1, m.natm) +
                    nselat(std::span<const int>(atoms + 4, 4), m.picatm, 1, m.natm);
    if (sel != 8 && sel < opt.restraint_sel_atoms) continue;
    const int t0 = aln.irestypn(i, nseq);
    // At the chain ends the index is clamped, so residue 1 serves as its own previous neighbour
    // and the last one as its own next.
    const int tp = aln.irestypn(std::max(i - 1, 1), nseq);
    const int tn = aln.irestypn(std::min(nres_target, i + 1), nseq);
    const int p = aln.invaln(i, nseq);
    if (t0 < 1 || t0 > 150) continue;
    int rows = 0;
    if (!s.basis_pdf_only && nseq >= 2)
      rows = template_rows(run, i, p, nseq, std::span<const float>(&c.wght1(1, t0), cmpcsr_common::MAXMNCH), tt);
    if (!prior_weights(c, s.binormal_mode, t0, tp, tn, ncls, prior)) {
      wrtmsg(235, "r_phi_psi_binormal", {.I = {s.binormal_mode}});
      continue;
    }
    for (int k = 1; k <= ncls; ++k) {
      const auto q = static_cast<std::size_t>(k - 1);
      // Two values a class, interleaved: class 3 has q = 2, so its phi mean goes to element 4 and
      // its psi mean to element 5.
      mean[2 * q] = c.mnchtab1(k, 1, t0), mean[2 * q + 1] = c.mnchtab1(k, 2, t0);
      sd[2 * q] = c.mnchtab3(k, 1, t0), sd[2 * q + 1] = c.mnchtab3(k, 2, t0);
      rho[q] = c.mnchtab2(k, t0);
    }
    // Six parameters a class match one weight, two means, two deviations and one correlation.
    ensure_restraint_room(run, 1, 8, 6 * ncls);
    const BinormalClasses classes{prior, mean, sd, rho};
    if (!addcc3(r, kPhi, kPsi, GRP_PHI_PSI_BINORMAL, s.local, classes, run.qfx_qfx.nbindep, m.idihres, i,
                std::span<const TemplateRow>(tt.rows.data(), static_cast<std::size_t>(rows)), tt.dens))
      return;  // the set is full (reported)
    if (!rmbasis(r, opt.relative_weight_cut)) continue;
    chk_rsr_mean(r, r.ncsr, 40.0f, "r_phi_psi_binormal");
    chk_rsr_consistency(r, r.ncsr, m.natm, "r_phi_psi_binormal");
  }
}
