/*
 * Tests an alignment, whose last entry is taken as the target, against the structures of the
 * entries before it, and writes two tables to the log. The templates are read first and the CA
 * atom index of each residue is stored in the entry's idsta1 array, which both tables reach
 * through the alignment. The first table superposes the templates pair by pair; the second walks
 * along the target and measures the step between consecutive residues inside each template.
 * Neither table changes the alignment or returns a result.
 */
#include "features/check_alignment.h"

#include <cmath>
#include <memory>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "alignment/aln_records.h"
#include "alignment/least_squares.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr float kFitThreshold = 6.0f;   // CA pairs farther apart after the fit are listed
constexpr float kStepThreshold = 8.0f;  // implied CA(i)-CA(i+1) distances longer are listed
constexpr int ATOM_UNIT = 11;
constexpr std::string_view kRoutine = "check_alignment";

float ca_distance(const qfx_entry& s, int a, int b) {
  const float dx = s.xn(a) - s.xn(b), dy = s.yn(a) - s.yn(b), dz = s.zn(a) - s.zn(b);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::string one(char c) { return std::string(1, c); }

// The residue index of entry s at position p (0 for a gap or no entry).
int residue_at(const AlnView& a, int p, int s) { return p >= 1 && p <= *a.naln ? a.ialn(p, s) : 0; }

}  // namespace

void check_alignment(Run& run) {
  top_common& top = run.top;
  const AlnView a = aln_view(run.align, top);
  const int n = std::min(*a.ncodes, a.maxseq);
  // With no entries or a single one, t is 0: nothing is read, the first table is left out and the
  // second has only its heading.
  const int t = std::max(n - 1, 0);
  qfx_dat_common& dat = run.qfx_dat;

  wrtmsg(343, kRoutine);
  if (run.align.noaln != 0) wrtmsg(335, kRoutine);
  if (n <= 1) wrtmsg(336, kRoutine);

  // The templates only: the target (entry n) need not have a structure.
  TemplateSource src = template_source(top, ATOM_UNIT);
  src.n = t;
  if (t > 0) rdabrk(src, run.align, dat, run.mem, run.residues, run.pdbnam);
  // A template whose structure is not available takes no part in either
  // table (whatever its record holds belongs to no current read).
  std::vector<char> usable(std::size_t(t) + 1, 0);
  for (int k = 1; k <= t; ++k) {
    if (!dat.accepts(k)) {
      wrtmsg(337, kRoutine, {.I = {k}});
      continue;
    }
    qfx_entry& s = dat.entry(k);
    const std::vector<int> ca = fndatmi(structure_of(s).lookup(), "CA");
    // idsta1 is enlarged only when too short for this structure; a longer array from an earlier
    // use is kept, and its first nres elements are overwritten below.
    if (s.idsta1.size() < s.nres) {
      int st = 0;
      alloc1int(s.idsta1, 1, std::max(s.nres, 1), false, st);
      // When the allocation fails, usable stays 0 and the template is passed over in both tables.
      if (st != 0) continue;
    }
    for (int r = 1; r <= s.nres; ++r) s.idsta1(r) = ca[std::size_t(r - 1)];
    usable[std::size_t(k)] = 1;
  }
  // The CA atom of template k's residue at position p, 0 when none.
  auto ca_at = [&](int p, int k) {
    // Index 0 stands for a gap, a position outside the alignment, a residue beyond the structure
    // or a residue without a CA atom, so callers need only one test.
    const int r = residue_at(a, p, k);
    const qfx_entry& s = dat.entry(k);
    return r >= 1 && r <= s.nres && r <= s.idsta1.size() ? s.idsta1(r) : 0;
  };
  // There is no range check here: call it only after ca_at has returned a nonzero index for the
  // same position and template.
  auto rid = [&](int p, int k) { return dat.entry(k).resnumn(residue_at(a, p, k)).view(); };

  if (t >= 2) {
    log_line("");
    log_line("check_ali___> Checking pairwise structural superpositions. ");
    log_line("");
    log_line("Equivalent CA pairs with distance difference larger than " + fmt_f(kFitThreshold, 4, 1) +
             " angstroms:");
    log_line("");
    log_line(fmt_line("(a7,1x,6(a5,1x),a8)", "ALN_POS", "TMPL1", "TMPL2", "RID1", "RID2", "NAM1",
                      "NAM2", "DIST"));
    log_line(std::string(52, '-'));
    // The cutoffs are far beyond any real distance, yet their square, 8.5e37, still fits in a
    // float.
    const float huge = std::sqrt(8.5e37f);
    FitOptions opt;
    opt.cut_rms = opt.cut_drms = opt.local_limit = huge;
    const int naln = *a.naln;
    for (int j = 1; j <= t; ++j) {
      if (!usable[std::size_t(j)]) continue;
      qfx_entry& sj = dat.entry(j);
      // Only the CA atoms of template j take part in the fit.
      const auto mask = std::make_unique<bool[]>(std::size_t(sj.natm));
      for (int r = 1; r <= sj.nres; ++r)
        if (const int c = sj.idsta1(r); c >= 1 && c <= sj.natm) mask[std::size_t(c - 1)] = true;
      const std::span<const bool> use1(mask.get(), std::size_t(sj.natm));
      const StructureView vj = structure_of(sj);
      const FitStructure s1{vj.x, vj.y, vj.z, vj.atmnam, vj.iatmr1, vj.natm, vj.nres};
      // Starting at j + 1 takes each pair once: three templates give 1-2, 1-3 and 2-3.
      for (int m = j + 1; m <= t; ++m) {
        if (!usable[std::size_t(m)]) continue;
        qfx_entry& sm = dat.entry(m);
        // The coordinate spans refer to template m's own record, not to a copy, so coordinates
        // written through them stay changed for later pairs. A rigid move leaves the distances
        // within one template, which the second table uses, as they were.
        MovedStructure s2{span1(sm.xn).first(std::size_t(sm.natm)), span1(sm.yn).first(std::size_t(sm.natm)),
                          span1(sm.zn).first(std::size_t(sm.natm)),
                          span1(std::as_const(sm.atmnamn)).first(std::size_t(sm.natm)),
                          span1(std::as_const(sm.iatmr1n)).first(std::size_t(sm.nres)), sm.natm, sm.nres};
        const FitResult fit = fitxyz(opt, s1, s2, {a.ialn_col(j), std::size_t(naln)},
                                     {a.ialn_col(m), std::size_t(naln)}, naln, use1);
        for (int p = 1; p <= naln; ++p) {
          if (ca_at(p, j) == 0 || ca_at(p, m) == 0) continue;
          const float d = fit.mean_distance[std::size_t(p - 1)];
          // Written as a negation so that a NaN distance is skipped too.
          if (!(d > kFitThreshold)) continue;
          log_line(fmt_line("(i7,1x,i5,1x,i5,1x,a5,1x,a5,1x,a5,1x,a5,1x,f8.3)", p, j, m, rid(p, j),
                            rid(p, m), one(a.caln(p, j)), one(a.caln(p, m)), d));
        }
      }
    }
    log_line("END OF TABLE");
  }

  log_line("");
  log_line("check_ali___> Checking the sequence-structure alignment. ");
  log_line("");
  log_line("Implied target CA(i)-CA(i+1) distances longer than " + fmt_f(kStepThreshold, 4, 1) +
           " angstroms:");
  log_line("");
  log_line(fmt_line("(a7,1x,5(a5,1x),a8)", "ALN_POS", "TMPL", "RID1", "RID2", "NAM1", "NAM2", "DIST"));
  log_line(std::string(46, '-'));
  if (n >= 1) {
    for (int i = 1; i < a.nresn(n); ++i) {
      // Consecutive target residues need not be at consecutive positions. If residue 10 is at
      // position 12 and residue 11 at position 20, the template residues at positions 13 to 19 are
      // cut out and the step spans that deletion.
      const int p1 = a.invaln(i, n), p2 = a.invaln(i + 1, n);
      for (int k = 1; k <= t; ++k) {
        if (!usable[std::size_t(k)]) continue;
        const int c1 = ca_at(p1, k), c2 = ca_at(p2, k);
        if (c1 == 0 || c2 == 0) continue;
        const float d = ca_distance(dat.entry(k), c1, c2);
        // Bonded residues have CA atoms about 3.8 angstroms apart, so a listed step is more than
        // twice the usual length.
        if (!(d > kStepThreshold)) continue;
        // The residue numbers come from the template, but the one-letter names are those of the
        // target.
        log_line(fmt_line("(i7,1x,i5,1x,a5,1x,a5,1x,a5,1x,a5,1x,f8.3)", p1, k, rid(p1, k), rid(p2, k),
                          one(a.caln(p1, n)), one(a.caln(p2, n)), d));
      }
    }
  }
  log_line("END OF TABLE");
  wrtmsg(344, kRoutine);
}
