/*
 * Turns a finished Comparison into plot files and a listing in the log, without changing it or the
 * run. Both outputs walk the alignment positions and use residue_at to get from a position to a
 * residue, with 0 for a gap. The listing first collects what it shows of each structure in a Shown
 * and then prints the values grouped by property, so that the structures stand side by side.
 */
#include "coordinates/compare_listing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/model_files.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int kPlotUnit = 14;

// An undefined value becomes 0.0, so its marker does not reach the narrow number columns.
float chk999(float x) { return undefined_r(x) ? 0.0f : x; }

const qfx_entry* structure(const Run& run, int e) {
  return e >= 1 && e <= run.qfx_dat.accepts.extent(1) && run.qfx_dat.accepts(e)
             ? &run.qfx_dat.entry(e)
             : nullptr;
}

// The residue of entry k at position p, 0 for a gap (or no structure).
int residue_at(const Run& run, int p, int k) {
  const qfx_entry* s = structure(run, k);
  // ialn is read before s is tested, so p and k must lie within the alignment even when the entry
  // has no structure.
  const int r = run.align.ialn(p, k);
  return s && r >= 1 && r <= s->nres ? r : 0;
}

// Angle of type t of residue r of entry k, 0.0 when undefined.
float angle(const Run& run, int k, int r, int t) {
  const qfx_entry* s = structure(run, k);
  return s && s->dih.allocated() ? chk999(s->dih(r, t)) : 0.0f;
}

void write_plot(const std::string& name, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  write_whole_file(kPlotUnit, name, text, "compare");
}

// Each class takes one character in the listing, so a number outside the symbols shows as '?', not
// as digits.
char symbol(std::string_view symbols, int c) {
  return c >= 1 && c <= static_cast<int>(symbols.size()) ? symbols[c - 1] : '?';
}

// What the listing shows of structure k at position p.
struct Shown {
  // The initial values are what a gap prints; " ----" fills the five characters of the a5 column.
  std::string resnum = " ----";
  std::string code, mainchain = "-";
  std::vector<std::string> classes;
};

Shown cmpass(const Run& run, const Comparison& c, int p, int k) {
  Shown s;
  s.code = std::string(1, run.residues.gapcod);
  s.classes.assign(static_cast<std::size_t>(c.ntyp), "-");
  const int r = residue_at(run, p, k);
  if (r < 1) return s;
  const qfx_entry& e = *structure(run, k);
  s.resnum = std::string(e.resnumn(r).view());
  // ccaln is indexed by residue number, not by position, hence r and not p.
  s.code = std::string(1, run.align.ccaln(r, k));
  s.mainchain = std::string(1, symbol(kMainChainSymbols, e.imnchw(r)));
  for (int t = 1; t <= c.ntyp; ++t)
    s.classes[t - 1] = std::string(1, symbol(kDihedralClassSymbols, e.idihc(r, t)));
  return s;
}

}  // namespace

void write_plot_files(const Run& run, const Comparison& c, int variability_function) {
  std::vector<std::string> posdif, dpsdif, poscmp, dihs;
  for (int p = 1; p <= c.naln; ++p) {
    // With fewer than two structures there is nothing to compare, so position numbers in these
    // three files can have jumps.
    if (c.presence[p - 1] < 2) continue;
    const float v = variability_function == 1 ? c.variability[p - 1] : c.pair_distance[p - 1];
    posdif.push_back(fmt_line("(i4,1x,f7.3)", p, v));
    dpsdif.push_back(fmt_line("(i4,1x,f7.3)", p, c.pair_local_drms[p - 1]));
    std::vector<float> dev;
    for (int j = 1; j <= c.nseq; ++j) dev.push_back(chk999(c.deviation[(p - 1) + (j - 1) * c.naln]));
    poscmp.push_back(fmt_line("(i4,1x,999f7.3)", p, dev));
  }
  // The dihedrals of the last two structures (of the only one when there is
  // one: the first half then stays 0.0).
  const int k1 = c.nseq - 1, k2 = c.nseq;
  for (int p = 1; p <= c.naln; ++p) {
    // With one structure k1 is 0, which is no column of the alignment, so it is tested before
    // residue_at is called.
    const int r1 = k1 >= 1 ? residue_at(run, p, k1) : 0, r2 = k2 >= 1 ? residue_at(run, p, k2) : 0;
    if (r1 < 1 && r2 < 1) continue;
    std::vector<float> a;
    // A line always has the angles of k1 first and then those of k2, with zeros for a gap, so the
    // columns stay fixed: 9 types give 18 angles.
    for (int t = 1; t <= c.ntyp; ++t) a.push_back(r1 >= 1 ? angle(run, k1, r1, t) : 0.0f);
    for (int t = 1; t <= c.ntyp; ++t) a.push_back(r2 >= 1 ? angle(run, k2, r2, t) : 0.0f);
    dihs.push_back(fmt_line("(i4, 999f7.1)", p, a));
  }
  write_plot("posdif.plox", posdif);
  write_plot("dpsdif.plox", dpsdif);
  write_plot("poscmp.plox", poscmp);
  write_plot("dihs.plox", dihs);
}

void detailed_comparison(const Run& run, const Comparison& c) {
  // Five structures show 3, 4 and 5; two show 1 and 2.
  const int m0 = std::max(1, c.nseq - 2);
  const int nshow = c.nseq - m0 + 1;
  log_lines(fmt_lines("(/// a //)", ">> Detailed comparison:"));
  for (int k = m0; k <= c.nseq; ++k)
    log_lines(fmt_lines("(7x,a,i3,1x,a)", "Structure :", k, trim_both(run.align.atmfull(k).view())));
  log_lines(fmt_lines("(5(a/))", "       ALN      ... alignment position",
                      "       RESID... ... residue numbers 1/2/3",
                      "       AAA      ... amino acid types 1/2/3",
                      "       MNC      ... mainchain classes 1/2/3",
                      "       ALP...   ... dihedral angle classes (alpha,phi,psi,...)"));
  std::vector<std::string> head = {"ALN", "RESIDUE_NUMBERS", "AAA", "MNC", "ALP", "PHI", "PSI",
                                   "OMG", "CH1",  "CH2", "CH3", "CH4", "CH5"};
  // The 13 headings fill the first line of the format, 4 single fields and 9 repeated ones, and
  // the dashes go on the next.
  head.insert(head.end(), 63, "-");
  log_lines(fmt_lines("(10(A3,1X,A15,1X,A3,1X,A3,1X,9(A3,1X)/99A1))", head));
  if (nshow < 2) return;
  for (int p = 1; p <= c.naln; ++p) {
    std::vector<Shown> shown;
    for (int k = m0; k <= c.nseq; ++k) shown.push_back(cmpass(run, c, p, k));
    // The order has to match the formats: numbers, codes, main-chain classes, then each dihedral
    // type, for all structures in turn. Three structures and 9 types give 3 + 3 * 11 = 36 items,
    // just what 3a5 and 11 groups of 3a1 take.
    std::vector<std::string> items;
    for (const Shown& s : shown) items.push_back(s.resnum);
    for (const Shown& s : shown) items.push_back(s.code);
    for (const Shown& s : shown) items.push_back(s.mainchain);
    for (int t = 1; t <= c.ntyp; ++t)
      for (const Shown& s : shown) items.push_back(s.classes[t - 1]);
    // Only 2 or 3 structures can get here, so the other format serves exactly two.
    if (nshow == 3)
      log_lines(fmt_lines("(i3,1x,3a5,11(1x,3a1))", p, items));
    else
      log_lines(fmt_lines("(i3,6x,2a5,11(2x,2a1))", p, items));
  }
}
