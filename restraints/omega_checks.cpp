/*
 * Finds restraints by the four atoms around a peptide bond and looks for omega-like dihedrals with
 * a preferred value of zero. One half works before derivation: it collects the atom quadruple of
 * each bonded residue pair and clears matching entries from the selection. The other half only
 * reads and reports, starting after a restraint count the caller noted earlier.
 */
#include "restraints/omega_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "residues/atom_finder.h"
#include "residues/atom_specs.h"
#include "restraints/restraint_set.h"
#include "state/model_common.h"
#include "state/restr_common.h"

namespace {

using Quad = std::array<int, 4>;

// Sorting both the peptide atoms and a restraint's atoms makes O C N CA and CA N C O compare
// equal.
Quad sorted(Quad q) {
  std::sort(q.begin(), q.end());
  return q;
}

// The tolerance is absolute: a mean of 0.000001 counts as zero, 0.00001 does not.
bool is_zero(float x) { return std::fabs(x) < 1.2e-6f; }

}  // namespace

void omgdel(restr_common& r, const model_common& m) {
  const int old = r.nindcsr;
  const StructView view = model_view(m);
  // Bounded by the array extents as well, so reading residue k + 1 in the loop stays inside them.
  const int nres = std::min({m.nres, m.resnum.extent(1), m.chain.extent(1)});
  const Chains chains(segment_ends(m), m.nres);
  // The atoms of every residue pair, sorted, to be matched in one pass. The
  // last residue of a chain has no peptide bond to the next residue.
  std::vector<Quad> omegas;
  for (int k = 1; k < nres; ++k) {
    if (chains.of(k).last == k) continue;
    const char chain = m.chain(k);
    const std::string ids[4] = {atmreschn("O", m.resnum(k).view(), chain),
                                atmreschn("C", m.resnum(k).view(), chain),
                                atmreschn("N", m.resnum(k + 1).view(), chain),
                                atmreschn("CA", m.resnum(k + 1).view(), chain)};
    // The order is O, C, N, CA, and the tests below rely on it.
    Quad q{};
    for (int j = 0; j < 4; ++j) {
      int ires = 0;
      q[j] = indxatm2(ids[j], view, ires);
    }
    // Without C before or N after (a block residue, a water) there is no
    // peptide bond, so no omega to look for.
    if (q[1] <= 0 || q[2] <= 0) continue;
    // Here the bond exists but O or CA is missing. The pair is reported and left out, so its
    // restraints stay selected.
    if (q[0] <= 0 || q[3] <= 0) {
      wrtmsg(442, "delete_restraint", {.err = 0, .s = {std::span<const std::string>(ids, 4)}});
      continue;
    }
    omegas.push_back(sorted(q));
  }
  // binary_search needs this order.
  std::sort(omegas.begin(), omegas.end());
  const int nsel = std::min(r.nindcsr, r.indcsr.extent(1));
  const int ncsr = std::min(r.ncsr, r.itcsr.extent(2));
  for (int i = 1; i <= nsel; ++i) {
    const int k = r.indcsr(i);
    if (k < 1 || k > ncsr || r.itcsr(HDR_NATOMS, k) != 4) continue;
    const std::span<const int> atoms = rsr_atoms(r, k);
    if (atoms.size() != 4) continue;
    const Quad q = sorted({atoms[0], atoms[1], atoms[2], atoms[3]});
    // Zero marks the entry while the others keep their places, so the loop can run on; rmrsrs then
    // handles the marks in one go.
    if (std::binary_search(omegas.begin(), omegas.end(), q)) r.indcsr(i) = 0;
  }
  rmrsrs(r);
  wrtmsg(425, "omgdel", {.I = {old - r.nindcsr}});
}

void omgchk(const restr_common& r, const model_common& m, int nbefore) {
  const int ncsr = std::min(r.ncsr, r.itcsr.extent(2));
  const int nres = std::min({m.nres, m.resnum.extent(1), m.resnam.extent(1)});
  for (int i = std::max(nbefore, 0) + 1; i <= ncsr; ++i) {
    const int form = r.itcsr(HDR_FORM, i), n = r.itcsr(HDR_MODALITY, i);
    if (r.itcsr(HDR_FEATURE, i) != FEAT_DIHEDRAL) continue;
    const std::span<const float> p = rsr_params(r, i);
    const std::span<const int> atoms = rsr_atoms(r, i);
    bool zero = false;
    // The parameters hold two weights, then two means. Weights 0.9 and 0.1 with means 0 and 3.1
    // are reported; with equal weights neither side holds and nothing is.
    if (form == FORM_MULTI_GAUSSIAN && n == 2 && p.size() >= 4)
      zero = (p[0] > p[1] && is_zero(p[2])) || (p[0] < p[1] && is_zero(p[3]));
    else if (form == FORM_GAUSSIAN && n == 1 && p.size() >= 1)
      zero = is_zero(p[0]);
    if (!zero || atoms.size() < 4) continue;
    // The report names the residue of the first atom and the one numbered after it.
    const int a = atoms[0];
    const int res = a >= 1 && a <= m.iresatm.extent(1) ? m.iresatm(a) : 0;
    // A residue beyond the model is named by blanks, never read.
    auto number = [&](int k) {
      return k >= 1 && k <= nres ? std::string(m.resnum(k).view()) : std::string(5, ' ');
    };
    auto name = [&](int k) {
      return k >= 1 && k <= nres ? std::string(m.resnam(k).view()) : std::string(4, ' ');
    };
    const std::string n1 = number(res), n2 = number(res + 1), r1 = name(res), r2 = name(res + 1);
    wrtmsg(424, "omgchk",
           {.I = {res, res + 1}, .S = {n1, n2, r1, r2}, .i = {atoms.subspan(0, 4)}});
  }
}
