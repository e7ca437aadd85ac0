/*
 * Rebuilds the list of selected restraints by testing each one for spread, residue span and
 * selected atoms, in that order, stopping at the first failure. The old selection is turned into
 * marks before the list is emptied, and the marks let the append mode keep earlier entries. Large
 * sets are tested in blocks on threads that only fill flags, and one thread then writes the list,
 * so the result does not depend on the number of threads.
 */
#include "restraints/pick_restraints.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "foundation/messages.h"
#include "foundation/threads.h"
#include "foundation/undefined.h"
#include "restraints/restraint_set.h"
#include "restraints/rsr_checks.h"
#include "state/model_common.h"
#include "state/restr_common.h"

namespace {

// Restraints tested in one block on a thread.
constexpr int kPickBlock = 16384;

}  // namespace

int csrstd(int form, int modality, std::span<const float> params, float t) {
  if (undefined_r(t)) return 1;
  // Comparisons are strict, so a parameter that is not a number never passes.
  auto param = [&](int k) { return k >= 1 && k <= static_cast<int>(params.size()) ? params[k - 1] : 0.0f; };
  switch (form) {
    // These forms hold their standard deviation in parameter 2; a restraint with fewer parameters
    // fails.
    case FORM_LOWER_BOUND:
    case FORM_UPPER_BOUND:
    case FORM_GAUSSIAN:
      return params.size() >= 2 && param(2) < t ? 1 : 0;
    case FORM_MULTI_GAUSSIAN:
      if (modality < 1) return 0;
      // The deviations follow the weights and the means: with modality 3 they are parameters 7 to
      // 9. One of them below the threshold is enough.
      for (int k = 1; k <= modality; ++k)
        if (2 * modality + k <= static_cast<int>(params.size()) && param(2 * modality + k) < t)
          return 1;
      return 0;
    // No single spread is compared for these forms, so they pass with any threshold.
    case FORM_LENNARD_JONES:
    case FORM_COULOMB:
    case FORM_INERT:
    case FORM_MULTI_BINORMAL:
    case FORM_CUBIC_SPLINE:
      return 1;
    case FORM_COSINE:
      return params.size() >= 2 && param(2) > t ? 1 : 0;
    default:
      wrtmsg(235, "csrstd", {.I = {form}});
      return 0;
  }
}

// Stops at the first pair within the span. Fewer than two atoms form no pair and give 0.
int csrrng(std::span<const int> atoms, std::span<const int> iresatm, int natmps, int lo, int hi) {
  const int m = static_cast<int>(atoms.size());
  if (m < 2) return 0;
  const int limit = std::min(natmps, static_cast<int>(iresatm.size()));
  // Every atom is checked, the last one too; one outside takes part in no pair.
  auto inside = [&](int a) { return a >= 1 && a <= limit; };
  for (int a : atoms)
    if (!inside(a)) wrtmsg(299, "csrrng", {.I = {a, natmps}});
  for (int i = 0; i < m - 1; ++i) {
    if (!inside(atoms[i])) continue;
    for (int j = i + 1; j < m; ++j)
      if (inside(atoms[j]) &&
          covalent_dist_pept(iresatm[atoms[i] - 1], iresatm[atoms[j] - 1], lo, hi))
        return 1;
  }
  return 0;
}

int csrsel(float t, std::span<const float> params, int modality, std::span<const int> atoms,
           const model_common& m, const PickSettings& s, int form) {
  if (!csrstd(form, modality, params, t)) return 0;
  const std::span<const int> iresatm(m.iresatm.data(), static_cast<std::size_t>(m.iresatm.size()));
  if (!csrrng(atoms, iresatm, m.natmps, s.span_lo, s.span_hi)) return 0;
  const int selected = nselat(atoms, m.picatm, 1, m.natmps);
  // A restraint whose atoms are all selected passes even when sel_atoms exceeds its atom count: a
  // bond with both atoms selected passes with sel_atoms = 3.
  return selected == static_cast<int>(atoms.size()) || selected >= s.sel_atoms ? 1 : 0;
}

void pick_restraints(restr_common& r, const model_common& m, const PickSettings& s) {
  chk_model(m.natselp, m.natmps, "pick_restraints");
  const int ncsr = std::min({r.ncsr, r.itcsr.extent(2), r.indcsr.extent(1)});
  // The marks must be taken before nindcsr is reset, because indcsr is overwritten as the new
  // selection grows.
  std::vector<char> was(static_cast<std::size_t>(std::max(ncsr, 0)) + 1, 0);
  const int nold = std::min(r.nindcsr, r.indcsr.extent(1));
  for (int k = 1; k <= nold; ++k) {
    const int i = r.indcsr(k);
    if (i >= 1 && i <= ncsr) was[i] = 1;
  }
  r.nindcsr = 0;
  const int natoms_held = r.indatm.extent(1), nparams_held = r.pcsr.extent(1);
  auto selected = [&](int i) {
    // A restraint kept by append skips the tests, and so their messages too.
    bool keep = s.append && was[i];
    if (!keep) {
      const int g = r.itcsr(4, i), na = r.itcsr(5, i), np = r.itcsr(6, i);
      const int a0 = r.iatm(i), p0 = r.ipcsr(i);
      if (g < 1 || g > static_cast<int>(s.sd_cutoff.size())) {
        // No threshold exists for a group outside 1..33.
        wrtmsg(235, "pick_restraints", {.I = {g}});
      } else if (na < 0 || np < 0 || a0 < 1 || a0 - 1 + na > natoms_held || p0 < 1 ||
                 p0 - 1 + np > nparams_held) {
        wrtmsg(247, "pick_restraints", {.I = {i, r.ncsr}});
      } else {
        // With a count of zero the start may lie one past the end of the array, which passes the
        // bounds test above, so no element is addressed then.
        const std::span<const int> atoms(na > 0 ? &r.indatm(a0) : nullptr, static_cast<std::size_t>(na));
        const std::span<const float> params(np > 0 ? &r.pcsr(p0) : nullptr, static_cast<std::size_t>(np));
        keep = csrsel(s.sd_cutoff[g - 1], params, r.itcsr(2, i), atoms, m, s, r.itcsr(1, i)) == 1;
      }
    }
    return keep;
  };
  // Rounded up: 16384 restraints make one block, 16385 make two.
  const int nblocks = (ncsr + kPickBlock - 1) / kPickBlock;
  std::optional<WorkThreads> own;
  WorkThreads* pool = s.threads;
  if (!pool && nblocks > 1) {
    const int threads = thread_count("pick_restraints", false);
    // The threads are held in own, so they last until the function returns.
    if (threads > 1) pool = &own.emplace(threads);
  }
  if (pool && pool->size() > 1 && nblocks > 1) {
    // The tests of each block on a thread, the selection then made in order.
    std::vector<char> keep(static_cast<std::size_t>(ncsr) + 1, 0);
    std::vector<DeferredLog> logs(static_cast<std::size_t>(nblocks));
    pool->run(nblocks, [&](int b) {
      const DeferLog defer(logs[static_cast<std::size_t>(b)]);
      // Block 0 covers restraints 1 to 16384 and block 1 starts at 16385; the last block ends at
      // ncsr.
      const int last = std::min(ncsr, (b + 1) * kPickBlock);
      for (int i = b * kPickBlock + 1; i <= last; ++i) keep[static_cast<std::size_t>(i)] = selected(i);
    });
    for (DeferredLog& log : logs) log.write();
    for (int i = 1; i <= ncsr; ++i)
      if (keep[static_cast<std::size_t>(i)]) r.indcsr(++r.nindcsr) = i;
  } else {
    for (int i = 1; i <= ncsr; ++i)
      if (selected(i)) r.indcsr(++r.nindcsr) = i;
  }
  wrtmsg(612, "pick_restraints", {.I = {m.natselp, r.nindcsr}});
  if (r.nindcsr == 0) wrtmsg(613, "pick_restraints");
}
