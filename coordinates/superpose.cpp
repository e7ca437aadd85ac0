/*
 * Fits the second model onto the first and logs the quality of the fit; a separate step can first
 * exchange equivalent side-chain atoms. That step, match, changes coordinates of MODEL2 in place
 * residue by residue and fits nothing itself, so it compares the two models in the positions they
 * already have. superpose wraps both models in views, hands them to fitxyz with a mask of selected
 * MODEL atoms, repeats the fit when refinement is asked for, and passes the last statistics to
 * report. Model indices count from 1, while the mask and the constant tables count from 0.
 */
#include "coordinates/superpose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/atom_specs.h"
#include "residues/residue_types.h"
#include "restraints/rsr_checks.h"
#include "state/model2_common.h"
#include "state/model_common.h"
#include "state/run.h"

namespace {

// Symmetric side-chain atoms exchanged together, by residue type (the 20
// standard types in the order of their one-letter codes).
struct SwapPairs {
  int type;
  std::array<std::array<const char*, 2>, 2> pairs;
  // Number of pairs in use; the blank filler pair of a type with n = 1 is not read by swapats.
  int n;
};
// Where a type has two pairs, both belong to one flip of the ring: for PHE, exchanging CD1 with
// CD2 but not CE1 with CE2 would leave a distorted ring. In HIS, ASN and GLN the paired atoms are
// different elements, so the exchange puts a nitrogen where an oxygen or carbon was.
constexpr SwapPairs kSwaps[] = {
    {3, {{{"OD1", "OD2"}, {"", ""}}}, 1},    // ASP
    {4, {{{"OE1", "OE2"}, {"", ""}}}, 1},    // GLU
    {5, {{{"CD1", "CD2"}, {"CE1", "CE2"}}}, 2},  // PHE
    {7, {{{"ND1", "CD2"}, {"NE2", "CE1"}}}, 2},  // HIS
    {10, {{{"CD1", "CD2"}, {"", ""}}}, 1},   // LEU
    {12, {{{"OD1", "ND2"}, {"", ""}}}, 1},   // ASN
    {14, {{{"OE1", "NE2"}, {"", ""}}}, 1},   // GLN
    {15, {{{"NH1", "NH2"}, {"", ""}}}, 1},   // ARG
    {18, {{{"CG1", "CG2"}, {"", ""}}}, 1},   // VAL
    {20, {{{"CD1", "CD2"}, {"CE1", "CE2"}}}, 2},  // TYR
};

// Exchanges the coordinates of the first atoms named a and b among atoms
// first..last of MODEL2; nothing when either is missing.
void swapat(model2_common& m2, int first, int last, std::string_view a, std::string_view b) {
  // 0 means not found yet, which works because atom indices start at 1.
  int ia = 0, ib = 0;
  for (int k = first; k <= last && !(ia && ib); ++k) {
    if (!ia && indexw(m2.atm2nam(k).view(), a) > 0) ia = k;
    if (!ib && indexw(m2.atm2nam(k).view(), b) > 0) ib = k;
  }
  if (!ia || !ib) return;
  // Coordinates change places but names stay, so a second call finds the same two atoms and
  // restores the original state. match relies on this to undo an exchange.
  std::swap(m2.x2(ia), m2.x2(ib));
  std::swap(m2.y2(ia), m2.y2(ib));
  std::swap(m2.z2(ia), m2.z2(ib));
}

// Applies all pairs listed for the type; a type without an entry in kSwaps leaves the residue as
// it is.
void swapats(model2_common& m2, int first, int last, int type) {
  for (const SwapPairs& s : kSwaps)
    if (s.type == type)
      for (int p = 0; p < s.n; ++p) swapat(m2, first, last, s.pairs[p][0], s.pairs[p][1]);
}

// Pairs atoms by equal index in both models, so the caller must have checked that the names agree.
// Two atoms displaced by 3 and 4 give sqrt((9 + 16) / 2) = 3.54; an empty range gives 0.
float residue_rms(const model_common& m, const model2_common& m2, int first, int last) {
  double sum = 0.0;
  for (int a = first; a <= last; ++a) {
    const double dx = m.x(a) - m2.x2(a), dy = m.y(a) - m2.y2(a), dz = m.z(a) - m2.z2(a);
    sum += dx * dx + dy * dy + dz * dz;
  }
  const int n = last - first + 1;
  return n > 0 ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
}

FitStructure fit_structure(const model_common& m) {
  return {FloatSpan(m.x.data(), m.natm), FloatSpan(m.y.data(), m.natm),
          FloatSpan(m.z.data(), m.natm), span1(m.atmnam), span1(m.iatmr1), m.natm, m.nres};
}

// The coordinate spans are writable and point into m2 itself, so whatever the fit writes through
// them moves MODEL2 directly, without copying back.
MovedStructure moved_structure(model2_common& m2) {
  return {std::span<float>(m2.x2.data(), m2.natm2), std::span<float>(m2.y2.data(), m2.natm2),
          std::span<float>(m2.z2.data(), m2.natm2), span1(m2.atm2nam), span1(m2.katmr1),
          m2.natm2, m2.nres2};
}

// report picks these by position, so inserting or reordering a label means renumbering the kLabel
// indices there.
constexpr const char* kLabel[] = {
    "     Superposition done               : ", "     Numb of residues in MODEL        : ",
    "     Numb of atoms/sel atoms in MODEL : ", "     Numb of residues in MODEL2       : ",
    "     Numb of atoms in MODEL2          : ", "     Equivalences refinement          : ",
    "     Numb of aligned equiv positions  : ", "     Numb of aligned equiv distances  : ",
    "     RMS before superposition         : ", "     RMS after superposition          : ",
    "     DRMS                             : ", "     Distance cutoff                  : ",
    "     Numb of equiv cutoff positions   : ", "     Numb of equiv cutoff distances   : ",
    "     Cutoff RMS after superposition   : ", "     Cutoff DRMS                      : "};

void report(const SuperposeOptions& opt, const model_common& m, const model2_common& m2,
            const FitStats& s) {
  // Without an equivalent atom nothing was fitted: the report's RMS values
  // of 0 say nothing of the two structures, so the log says so first.
  if (s.n == 0) wrtmsg(982, "superpose");
  log_lines(fmt_lines("(//a//a/a/)", "Least-squares superposition: ",
                      "     PICKed MODEL atoms are used for superposition if",
                      "     they have equivalent atoms in MODEL2"));
  // Widened so that n * (n - 1) is computed in 64 bits. The product is halved to count each pair
  // of positions once: 4 positions give 6 distances.
  const long long n = s.n;
  log_line(fmt_line("(a,l9)", kLabel[0], opt.fit));
  log_line(fmt_line("(a,i9)", kLabel[1], m.nres));
  log_line(fmt_line("(a,2i9)", kLabel[2], m.natm, m.natsel[0]));
  log_line(fmt_line("(a,i9)", kLabel[3], m2.nres2));
  log_line(fmt_line("(a,i9)", kLabel[4], m2.natm2));
  log_line(fmt_line("(a,l9)", kLabel[5], opt.refine));
  log_line(fmt_line("(a,i9)", kLabel[6], n));
  log_line(fmt_line("(a,i9)", kLabel[7], n * (n - 1) / 2));
  log_line(fmt_line("(a,f9.4)", kLabel[8], s.rms_before));
  log_line(fmt_line("(a,f9.4)", kLabel[9], s.rms_after));
  log_line(fmt_line("(a,f9.4)", kLabel[10], s.drms));
  log_line("");
  log_line(fmt_line("(a,f9.4)", kLabel[11], opt.cutoff));
  log_line(fmt_line("(a,i9)", kLabel[12], s.n_cut_rms));
  log_line(fmt_line("(a,i9)", kLabel[13], s.n_cut_drms));
  log_line(fmt_line("(a,f9.4)", kLabel[14], s.cut_rms));
  log_line(fmt_line("(a,f9.4)", kLabel[15], s.cut_drms));
  log_line("");
}

}  // namespace

void match(const model_common& m, model2_common& m2, const residues_common& res,
           std::string_view option) {
  option = trim(option);
  if (option.empty()) return;
  // Everything below uses one index for both models, so the residue and atom counts must be equal;
  // otherwise MODEL2 is left untouched.
  if (m.nres != m2.nres2 || m.natm != m2.natm2) {
    wrtmsg(360, "superpose", {.I = {m.nres, m2.nres2, m.natm, m2.natm2}});
    return;
  }
  wrtmsg(359, "superpose", {.S = {option}});
  const std::span<const int> iatmr1 = span1(m.iatmr1);
  for (int i = 1; i <= m.nres; ++i) {
    const char code = int2chr(res, m.irestyp(i));
    if (option.find(code) == std::string_view::npos) continue;
    // Unequal first atoms would make first..last cover different residues in the two models. This
    // return ends the whole matching, yet exchanges already kept for earlier residues remain in
    // MODEL2.
    if (m.iatmr1(i) != m2.katmr1(i)) {
      wrtmsg(358, "superpose", {.I = {m.iatmr1(i), m2.katmr1(i), i}});
      return;
    }
    const int first = m.iatmr1(i), last = iatmr2(iatmr1, m.nres, m.natm, i);
    for (int a = first; a <= last; ++a) {
      if (!(m.atmnam(a) == m2.atm2nam(a))) {
        wrtmsg(357, "superpose", {.I = {a, i}, .S = {m.atmnam(a).view(), m2.atm2nam(a).view()}});
        return;
      }
    }
    const float before = residue_rms(m, m2, first, last);
    swapats(m2, first, last, m.irestyp(i));
    const float after = residue_rms(m, m2, first, last);
    // A tie keeps the exchange. With 0.80 before, 0.35 after is kept, while 1.10 after goes to the
    // else branch, where the same call again puts the atoms back.
    if (after <= before) {
      const std::string c(1, code);
      wrtmsg(356, "superpose", {.I = {i}, .R = {before, after}, .S = {c}});
    } else {
      swapats(m2, first, last, m.irestyp(i));
    }
  }
}

FitStats superpose(const SuperposeOptions& opt, const model_common& m, model2_common& m2,
                   std::span<const int> ires1, std::span<const int> ires2, int npairs) {
  FitOptions fo;
  fo.fit = opt.fit;
  fo.matching = false;
  fo.ref_atom = opt.reference_atom;
  fo.ref_distance = opt.reference_distance;
  fo.cut_rms = fo.cut_drms = fo.local_limit = opt.cutoff;
  // Atoms of MODEL take part when they are in selection set 1.
  std::unique_ptr<bool[]> use(new bool[static_cast<std::size_t>(std::max(m.natm, 1))]);
  // The contains test comes first so that picatm is not read for an atom outside its range. Atom a
  // goes to element a - 1.
  for (int a = 1; a <= m.natm; ++a) use[a - 1] = m.picatm.contains(1, a) && m.picatm(a, 1);
  const std::span<const bool> use1(use.get(), static_cast<std::size_t>(std::max(m.natm, 0)));
  const FitStructure s1 = fit_structure(m);
  MovedStructure s2 = moved_structure(m2);
  // The first fit runs with matching off.
  FitStats stats = fitxyz(fo, s1, s2, ires1, ires2, npairs, use1).stats;
  if (opt.fit && opt.refine) {
    // Refits on the atom pairs within the cutoff after the previous fit,
    // until the count of the first fit comes back (at most 20 refits).
    const int first_count = stats.n_cut_rms;
    fo.matching = true;
    for (int k = 1; k <= 20; ++k) {
      // s2 still views MODEL2, so each round starts from the coordinates the previous one left.
      // stats is overwritten, so the report and the returned value describe the last round.
      stats = fitxyz(fo, s1, s2, ires1, ires2, npairs, use1).stats;
      if (stats.n_cut_rms == first_count) break;
    }
  }
  report(opt, m, m2, stats);
  return stats;
}
