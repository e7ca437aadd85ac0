/*
 * Fills the table of excluded pairs that gethash searches. mkexcl empties it, then passes each
 * enabled list of bonds, angles, dihedrals and explicit pairs through enter, which orders the two
 * atoms and calls puthash for those not yet excluded.
 */
#include "restraints/excluded_pairs.h"

#include <algorithm>

#include "foundation/messages.h"
#include "state/restr_common.h"

void puthash(hash_common& h, int i, int j) {
  const int nb = h.nentries.extent(1);
  const int b = nb >= 1 ? indhash(i, j, h.maxatm, nb) : 0;
  if (b < 1 || b > nb) {
    wrtmsg(388, "puthash", {.I = {nb, b}});
    return;
  }
  // The count keeps rising past 4, because gethash2 searches the overflow list only for a bucket
  // whose count exceeds 4.
  const int n = ++h.nentries(b);
  // Bucket 5 owns slots 17 to 20; with 100 atoms and 7 buckets, pair (2, 5) falls there, as 305
  // mod 7 is 4.
  const int slot = (b - 1) * 4 + n;
  if (n <= 4 && slot <= std::min(h.ientry.extent(1), h.jentry.extent(1))) {
    h.ientry(slot) = i;
    h.jentry(slot) = j;
  } else {
    h.overflow.push_back({b, i, j});
  }
}

namespace {

// Enters (min, max) of two atoms unless the table already excludes it.
void enter(hash_common& h, int a, int b, std::span<const int> iattyp,
           std::span<const int> iresatm, int undf) {
  const auto [i, j] = intsrt(a, b);
  // The ends of an angle in a three-membered ring are also bonded; this test keeps such a pair
  // from taking a second slot.
  if (gethash(h, i, j, iattyp, iresatm, undf) == 1) puthash(h, i, j);
}

}  // namespace

void mkexcl(hash_common& h, int maxatm, const ExclusionSwitches& sw, std::span<const int> bonds,
            std::span<const int> angles, std::span<const int> dihedrals, const restr_common& r,
            std::span<const int> iattyp, std::span<const int> iresatm, int undf) {
  std::fill(h.nentries.begin(), h.nentries.end(), 0);
  h.overflow.clear();
  // Must be set before the first pair is entered, since storing and lookup both derive the bucket
  // from it.
  h.maxatm = std::max(maxatm, 1);
  if (sw.bonds)
    for (std::size_t k = 0; k + 1 < bonds.size(); k += 2)
      enter(h, bonds[k], bonds[k + 1], iattyp, iresatm, undf);
  if (sw.angles)
    for (std::size_t k = 0; k + 2 < angles.size(); k += 3)
      enter(h, angles[k], angles[k + 2], iattyp, iresatm, undf);
  if (sw.dihedrals)
    for (std::size_t k = 0; k + 3 < dihedrals.size(); k += 4)
      enter(h, dihedrals[k], dihedrals[k + 3], iattyp, iresatm, undf);
  if (sw.explicit_pairs)
    for (int k = 0; k < std::min(r.nexcl, restr_common::MAXEXCL); ++k)
      enter(h, r.iexcl[k][0], r.iexcl[k][1], iattyp, iresatm, undf);
}
