// Excluded atom pairs: bonded atoms, the end atoms of angles and dihedrals
// and the explicit excluded pairs, kept in a hash table that the pair
// searches ask in constant time whether a pair is excluded.
//
// A pair is stored and looked up as (i, j) with i <= j in bucket
// indhash(i, j); each bucket owns four slots, and a bucket that is full puts
// further pairs in the table's overflow list, so no exclusion is ever lost.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "state/hash_common.h"

struct restr_common;

// The smaller and the larger of two integers.
inline std::pair<int, int> intsrt(int a, int b) { return a <= b ? std::pair{a, b} : std::pair{b, a}; }

// The bucket (1..nbuckets) of the ordered pair: ((j - i) * maxatm + j) mod
// nbuckets + 1, formed in 64 bits.
inline int indhash(int i, int j, int maxatm, int nbuckets) {
  const std::int64_t v = static_cast<std::int64_t>(j - i) * maxatm + j;
  return static_cast<int>(v % nbuckets) + 1;
}

// Stores the ordered pair (message 388 when its bucket is outside the
// table). It does not test whether the pair is already there.
void puthash(hash_common& h, int i, int j);

// 1 when the ordered pair is not stored, 0 when it is.
[[gnu::always_inline]] inline int gethash2(const hash_common& h, int i, int j) {
  const int nb = h.nentries.extent(1);
  if (nb < 1 || h.maxatm < 1) return 1;
  const int b = indhash(i, j, h.maxatm, nb);
  if (b < 1 || b > nb) return 1;
  const int n = h.nentries(b);
  const int slot0 = (b - 1) * 4;
  const int used = n < 4 ? n : 4;
  for (int k = 1; k <= used; ++k)
    if (h.ientry(slot0 + k) == i && h.jentry(slot0 + k) == j) return 0;
  if (n > 4)
    for (const auto& e : h.overflow)
      if (e[0] == b && e[1] == i && e[2] == j) return 0;
  return 1;
}

// The exclusion test of the pair searches: 1 not excluded, 0 excluded. Two
// atoms of the atom type undf (the "UNDF" type) count as excluded within one
// residue and as not excluded across residues, whatever the table holds.
// iattyp and iresatm are 1-based through element [atom - 1].
[[gnu::always_inline]] inline int gethash(const hash_common& h, int i, int j, std::span<const int> iattyp,
                   std::span<const int> iresatm, int undf) {
  if (i >= 1 && j >= 1 && static_cast<std::size_t>(i) <= iattyp.size() &&
      static_cast<std::size_t>(j) <= iattyp.size() && iattyp[i - 1] == undf &&
      iattyp[j - 1] == undf && static_cast<std::size_t>(i) <= iresatm.size() &&
      static_cast<std::size_t>(j) <= iresatm.size())
    return iresatm[i - 1] != iresatm[j - 1] ? 1 : 0;
  return gethash2(h, i, j);
}

// Which pair classes mkexcl enters.
struct ExclusionSwitches {
  bool bonds = true;     // 1-2 pairs
  bool angles = true;    // end atoms of angles (1-3)
  bool dihedrals = true; // end atoms of dihedrals (1-4)
  bool explicit_pairs = true;
};

// Empties the table and fills it again for atoms of a model with maxatm
// atoms of capacity: bonds (2 atoms each), angles (3 each) and dihedrals
// (4 each) as packed lists, and the explicit pairs of the restraint record.
void mkexcl(hash_common& h, int maxatm, const ExclusionSwitches& sw, std::span<const int> bonds,
            std::span<const int> angles, std::span<const int> dihedrals, const restr_common& r,
            std::span<const int> iattyp, std::span<const int> iresatm, int undf);
