/*
 * Gives views of each restraint's atoms and parameters and removes restraints from the set.
 * Deletion picks survivors through the atom views, renumbers the selection, then has the packing
 * step close the gaps and reset the counts. The views point into the shared arrays, so packing
 * changes what an earlier view shows.
 */
#include "state/restr_common.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "state/restraint_codes.h"

std::span<const int> rsr_atoms(const restr_common& r, int i) {
  const int start = r.iatm(i);
  // With extent 100 and start 98, at most 3 atoms (98..100) are returned; a negative count gives
  // none.
  const int n = std::clamp(r.itcsr(HDR_NATOMS, i), 0, std::max(0, r.indatm.extent(1) - start + 1));
  if (start < 1 || n == 0) return {};
  return {&r.indatm(start), static_cast<std::size_t>(n)};
}

std::span<float> rsr_params(restr_common& r, int i) {
  const int start = r.ipcsr(i);
  const int n = std::clamp(r.itcsr(HDR_NPARAMS, i), 0, std::max(0, r.pcsr.extent(1) - start + 1));
  if (start < 1 || n == 0) return {};
  return {&r.pcsr(start), static_cast<std::size_t>(n)};
}

std::span<const float> rsr_params(const restr_common& r, int i) {
  return rsr_params(const_cast<restr_common&>(r), i);
}

// Each kept restraint moves down (or stays) and its atoms and parameters
// move to slots at or before their old ones: copying forward in list order
// never overwrites what is still to be copied.
void pack_restraints(restr_common& r, std::span<const int> kept) {
  int atm = 0, prm = 0, k = 0;
  for (const int i : kept) {
    ++k;
    const int na = static_cast<int>(rsr_atoms(r, i).size());
    const int np = static_cast<int>(rsr_params(std::as_const(r), i).size());
    // The old starts are read before slot k is written, because k equals i until the first gap.
    const int a0 = r.iatm(i), p0 = r.ipcsr(i);
    for (int w = 1; w <= 7; ++w) r.itcsr(w, k) = r.itcsr(w, i);
    for (int j = 0; j < na; ++j) r.indatm(atm + 1 + j) = r.indatm(a0 + j);
    for (int j = 0; j < np; ++j) r.pcsr(prm + 1 + j) = r.pcsr(p0 + j);
    r.iatm(k) = atm + 1;
    r.ipcsr(k) = prm + 1;
    atm += na;
    prm += np;
  }
  r.ncsr = k;
  r.natcsr = atm;
  r.nprmcns = prm;
}

int delete_restraints_on(restr_common& r, int first, int last) {
  if (first > last) return 0;
  // Maps old restraint numbers to new ones; 0 marks a deleted restraint.
  std::vector<int> kept, renumbered(static_cast<std::size_t>(std::max(r.ncsr, 0)) + 1, 0);
  for (int i = 1; i <= r.ncsr; ++i) {
    const std::span<const int> atoms = rsr_atoms(std::as_const(r), i);
    if (std::any_of(atoms.begin(), atoms.end(), [&](int a) { return a >= first && a <= last; }))
      continue;
    kept.push_back(i);
    renumbered[static_cast<std::size_t>(i)] = static_cast<int>(kept.size());
  }
  const int dropped = r.ncsr - static_cast<int>(kept.size());
  if (dropped == 0) return 0;
  int n = 0;
  for (int k = 1; k <= r.nindcsr; ++k) {
    // Compacts in place, as n never passes k. If restraint 2 of 4 goes, selection 2, 3, 4 becomes
    // 2, 3.
    const int i = r.indcsr(k);
    if (i >= 1 && i <= r.ncsr && renumbered[static_cast<std::size_t>(i)] > 0)
      r.indcsr(++n) = renumbered[static_cast<std::size_t>(i)];
  }
  r.nindcsr = n;
  // Packing comes last because it lowers ncsr, which bounds the old numbers in the loop above.
  pack_restraints(r, kept);
  return dropped;
}
