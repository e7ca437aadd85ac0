/*
 * Turns properties of two aligned proteins into the bin numbers that index feature tables. indices
 * walks the configured feature ids and asks Binner::bin for each; that call reads a stored class,
 * looks up a residue type or computes a number and sends it through iclsbin. Numeric features have
 * u - 1 ranges, and bin u, the feature's bin count, takes missing data, while a missing residue
 * gets the gap type instead. Missing data therefore yields a bin rather than an error, and indices
 * stops at the first bin outside its configured window.
 */
#include "features/feature_bins.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/angles.h"
#include "foundation/messages.h"
#include "foundation/run_end.h"
#include "foundation/undefined.h"
#include "residues/atom_names.h"
#include "residues/residue_types.h"
#include "residues/sstruc_resgrp.h"
#include "state/align_common.h"
#include "state/qfx_dat_common.h"
#include "state/qfx_qfx_common.h"

int iclsbin(float x, std::span<const float> lower, std::span<const float> upper, int n) {
  // The shortest of the three lengths limits the search, but the "no bin" answer stays n + 1.
  const int m = std::min({n, static_cast<int>(lower.size()), static_cast<int>(upper.size())});
  // Both bounds belong to a range and the first match wins, so with ranges 0 to 5 and 5 to 10 the
  // value 5 falls in bin 1. A NaN or a value between two ranges matches nothing and is reported.
  for (int k = 1; k <= m; ++k)
    if (lower[static_cast<std::size_t>(k - 1)] <= x && x <= upper[static_cast<std::size_t>(k - 1)]) return k;
  const float lo = m >= 1 ? lower[0] : 0.0f;
  const float hi = m >= 1 ? upper[static_cast<std::size_t>(m - 1)] : 0.0f;
  wrtmsg(412, "iclsbin", {.I = {n + 1}, .R = {x, lo, hi}});
  return n + 1;
}

void alliclsbin(std::span<const float> x, std::span<int> bins, std::span<const float> lower,
                std::span<const float> upper, int n) {
  for (std::size_t k = 0; k < x.size() && k < bins.size(); ++k) bins[k] = iclsbin(x[k], lower, upper, n);
}

int itable(std::span<const int> table, int index, int n) {
  if (index < 1 || index > static_cast<int>(table.size())) return n;
  const int v = table[static_cast<std::size_t>(index - 1)];
  // A bad entry is treated like a bad index. With table {3, 9} and n = 5, index 1 gives 3, index 2
  // gives 5 because 9 is too large, and index 7 gives 5.
  return v >= 1 && v <= n ? v : n;
}

namespace {

// Residue of entry e at alignment position q, 0 for a gap or a position or
// entry outside the alignment.
int res_at(const align_common& aln, int e, int q) {
  // Both the alignment length and the extents of the array are tested, so callers may pass
  // unchecked positions, such as q plus an offset.
  if (q < 1 || q > aln.naln || q > aln.ialn.extent(1) || e < 1 || e > aln.ialn.extent(2)) return 0;
  return aln.ialn(q, e);
}

bool has_residue(const align_common& aln, int e, int q) { return res_at(aln, e, q) > 0; }

}  // namespace

int igap(const align_common& aln, int q, int a, int b) {
  // Walks from q itself to one side and stops where just one of the two entries has a residue.
  // Positions where both have a gap are passed without being counted.
  auto count = [&](int step) {
    int n = 0;
    for (int p = q; p >= 1 && p <= aln.naln; p += step) {
      const bool ha = has_residue(aln, a, p), hb = has_residue(aln, b, p);
      if (ha != hb) break;
      if (ha) ++n;
    }
    return n;
  };
  // The distance to the nearer gap decides. For a gap-free run over positions 5 to 12 and q = 7,
  // the walks count 6 and 3, so the result is 3; it is 0 when q itself faces a gap.
  return std::min(count(1), count(-1));
}

int iacontent(std::span<const int> classes, int id, const qfx_qfx_common& q) {
  const int u = q.fnbins[static_cast<std::size_t>(id)];
  if (classes.empty()) {
    wrtmsg(416, "iacontent", {.I = {0}});
    return u;
  }
  // The value binned is the fraction of residues in class 1: 3 of 12 gives 0.25.
  const auto ones = std::count(classes.begin(), classes.end(), 1);
  const float x = static_cast<float>(ones) / static_cast<float>(classes.size());
  // The spans start at element 1, so that bin k of iclsbin is range k of the feature.
  return iclsbin(x, std::span<const float>(&q.fbinlo[static_cast<std::size_t>(id)][1], qfx_qfx_common::MAXRNG),
                 std::span<const float>(&q.fbinhi[static_cast<std::size_t>(id)][1], qfx_qfx_common::MAXRNG), u - 1);
}

namespace {

// Dihedral type read by each angle-bin and class feature pair (odd id of
// protein 1, even id of protein 2, except 75/76).
int dihedral_type(int id) {
  switch (id) {
    case 3: case 4: case 18: case 19: return 5;
    case 5: case 6: case 20: case 21: return 6;
    case 7: case 8: case 58: case 59: return 2;
    case 9: case 10: case 60: case 61: return 3;
    case 28: case 29: case 62: case 63: case 75: case 76: return 4;
    case 53: case 54: case 22: case 23: return 7;
    case 55: case 56: case 26: case 27: return 8;
    case 64: case 65: return 9;
    // Type 0 lies outside the arrays, so read2 answers with the last bin.
    default: return 0;
  }
}

// Holds references only: the records and the context must outlive it.
class Binner {
 public:
  Binner(const BinRecords& r, const FeatureContext& c) : r_(r), c_(c) {}

  int bin(int id) {
    // An id out of range is reported and then handled as feature 1, which keeps the lookup of
    // fnbins within bounds.
    if (id < 1 || id > qfx_qfx_common::NFEATID) {
      wrtmsg(235, "updtstat", {.I = {id}});
      id = 1;
    }
    const int u = r_.q.fnbins[static_cast<std::size_t>(id)];
    // Matters only for features that come in pairs, one id per protein; cases that involve both
    // proteins read c_ directly.
    const bool first = is_first(id);
    const int e = first ? c_.e1 : c_.e2;
    const int i = first ? c_.i1 : c_.i2;
    const int j = first ? c_.j1 : c_.j2;
    switch (id) {
      case 1: case 2: return irestab(e, c_.q1, 0, false, u);
      case 66: case 67: return irestab(e, c_.q1, r_.q.resoffset, r_.q.offsetmode != 0, u);
      case 68: case 69: return irestab(e, c_.q2, 0, false, u);
      case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
      case 28: case 29: case 53: case 54: case 55: case 56:
        // These ids read the angle bins in idih, the group below the classes in idihc;
        // dihedral_type serves both.
        return read2(entry(e).idih, i, dihedral_type(id), u);
      case 18: case 19: case 20: case 21: case 22: case 23: case 26: case 27:
      case 58: case 59: case 60: case 61: case 62: case 63: case 64: case 65:
        return read2(entry(e).idihc, i, dihedral_type(id), u);
      case 75: case 76:
        // Reads OMEGA of the residue before. For i = 1 the index becomes 0 and read2 returns u.
        return read2(entry(e).idihc, i - 1, 4, u);
      case 43: case 44:
        return read1(entry(e).imnchw, i, u);
      case 15:
        return stored2(r_.dat.iglbsim, c_.e1, c_.e2, u);
      case 30:
        return stored1(r_.dat.iacont, c_.e1, u);
      case 35: case 38:
        return read1(r_.dat.iresol, id == 35 ? c_.e1 : c_.e2, u);
      case 70:
        return c_.e1 >= 1 && c_.e1 <= r_.aln.nresn.extent(1) ? binned(id, static_cast<float>(r_.aln.nresn(c_.e1)), u) : u;
      case 51: case 52:
        // The separation needs both residues of the entry.
        return i > 0 && j > 0 ? binned(id, static_cast<float>(j - i), u) : u;
      case 16: case 17: return idist(id, e, i, j, u);
      case 40: return iddist(id, u);
      case 41: case 42: case 57: return idiffc(id, u);
      case 39:
        // A residue without a stored accessibility enters this mean as 0.0.
        return c_.i1 > 0 && c_.j1 > 0 ? binned(id, 0.5f * (acc(c_.e1, c_.i1) + acc(c_.e1, c_.j1)), u) : u;
      case 14: return c_.i1 > 0 ? binned(id, simloc(c_.i1), u) : u;
      case 24:
        return c_.i1 > 0 && c_.j1 > 0 ? binned(id, 0.5f * (simloc(c_.i1) + simloc(c_.j1)), u) : u;
      case 47:
        // One residue at the position is enough; facing a gap, igap then returns 0.
        return c_.i1 > 0 || c_.i2 > 0 ? binned(id, static_cast<float>(igap(r_.aln, c_.q1, c_.e1, c_.e2)), u) : u;
      case 48:
        return (c_.i1 > 0 || c_.i2 > 0) && (c_.j1 > 0 || c_.j2 > 0)
                   ? binned(id, 0.5f * static_cast<float>(igap(r_.aln, c_.q1, c_.e1, c_.e2) +
                                                         igap(r_.aln, c_.q2, c_.e1, c_.e2)),
                            u)
                   : u;
      case 71: return indresgrp(c_.e1, c_.q1, u);
      // The group of protein 2 at the second position, or at the first when
      // the derivation gives no second one.
      case 72: return indresgrp(c_.e2, c_.q2 >= 1 ? c_.q2 : c_.q1, u);
      case 13: case 31: case 32: case 33: case 34:
        wrtmsg(202, "indices");
        // There is no break here: finish is relied on not to return, otherwise control would run
        // on into the next case.
        finish(1);
      case 45: case 46:
        wrtmsg(202, "indices");
        return u;
      case 73:
        wrtmsg(202, "indices");
        wrtmsg(202, "indices");
        // The inner call looks up the bin count again, so the result follows the bins of feature
        // 75, not those of 73.
        return bin(75);
      case 74:
        wrtmsg(202, "indices");
        return bin(75);
      default:
        return u;  // 11, 12, 25, 36, 37, 49, 50: nothing to compute
    }
  }

 private:
  const BinRecords& r_;
  const FeatureContext& c_;

  // Ids of protein 1 (entry e1) and of protein 2 (e2) in the feature pairs.
  static bool is_first(int id) {
    // Id 75 has to be named here, because the parity rule under default would give it to protein
    // 2.
    switch (id) {
      case 1: case 66: case 68: case 16: case 35: case 51: case 43: case 75:
        return true;
      case 2: case 67: case 69: case 17: case 38: case 52: case 44: case 76:
        return false;
      default:
        // Angle bins and classes: odd ids of protein 1 among 3..10 and
        // 53..56, even ids among 18..29 and 58..65.
        if ((id >= 3 && id <= 10) || (id >= 53 && id <= 56)) return id % 2 == 1;
        return id % 2 == 0;
    }
  }

  const qfx_entry& entry(int e) const { return r_.dat.entry(e); }

  std::span<const float> lower(int id) const {
    return {&r_.q.fbinlo[static_cast<std::size_t>(id)][1], qfx_qfx_common::MAXRNG};
  }
  std::span<const float> upper(int id) const {
    return {&r_.q.fbinhi[static_cast<std::size_t>(id)][1], qfx_qfx_common::MAXRNG};
  }
  // With u = 6 there are five ranges, and a value outside them comes back as 5 + 1 = 6.
  int binned(int id, float x, int u) const { return iclsbin(x, lower(id), upper(id), u - 1); }

  static int read1(const IntArray<1>& a, int i, int u) {
    if (i < 1 || i > a.extent(1)) return u;
    const int v = a(i);
    // A stored value outside 1 to u is folded into bin u, just like a missing index.
    return v >= 1 && v <= u ? v : u;
  }
  static int read2(const IntArray<2>& a, int i, int t, int u) {
    if (i < 1 || i > a.extent(1) || t < 1 || t > a.extent(2)) return u;
    const int v = a(i, t);
    return v >= 1 && v <= u ? v : u;
  }
  // Unlike read1, this passes the stored value on untested; a bad one is left to the window test
  // in indices.
  static int stored1(const IntArray<1>& a, int e, int u) { return e >= 1 && e <= a.extent(1) ? a(e) : u; }
  static int stored2(const IntArray<2>& a, int e1, int e2, int u) {
    return e1 >= 1 && e1 <= a.extent(1) && e2 >= 1 && e2 <= a.extent(2) ? a(e1, e2) : u;
  }

  int type_of(int e, int r) const {
    const align_common& aln = r_.aln;
    // The array takes the residue first and the entry second, the reverse of this function's
    // arguments.
    return r >= 1 && r <= aln.irestypn.extent(1) && e >= 1 && e <= aln.irestypn.extent(2) ? aln.irestypn(r, e) : 0;
  }
  int nres_of(int e) const { return e >= 1 && e <= r_.aln.nresn.extent(1) ? r_.aln.nresn(e) : 0; }

  int irestab(int e, int q, int d, bool by_position, int u) const {
    int r = 0;
    // The offset d counts residues here and alignment positions in the other branch. If position
    // 10 holds residue 8 and d = 2, this branch takes residue 10 wherever it is aligned, while the
    // other takes whatever stands at position 12. A gap at q stays a gap here for any d.
    if (!by_position) {
      r = res_at(r_.aln, e, q);
      if (r >= 1 && r <= nres_of(e)) {
        r += d;
        if (r < 1 || r > nres_of(e)) r = 0;
      } else {
        r = 0;
      }
    } else {
      r = res_at(r_.aln, e, q + d);
      if (r < 1 || r > nres_of(e)) r = 0;
    }
    // A gap is a category of its own and returns the gap type, not u.
    if (r == 0) return r_.rt.igap;
    const int t = type_of(e, r);
    // Only types 1 to 20 count as bins here; a residue of any other type is reported and goes to
    // u.
    if (t >= 1 && t <= 20) return t;
    wrtmsg(402, by_position ? "updtstat" : "irestab", {.I = {r, t}});
    return u;
  }

  float acc(int e, int i) const {
    const RealArray<1>& a = entry(e).acc;
    return i >= 1 && i <= a.extent(1) ? a(i) : 0.0f;
  }

  // The atom of residue i of entry e named by DISTANCE_ATOMS word w (1, 2).
  int named_atom(int e, int i, int w) const {
    const IntArray<1>& a = w == 1 ? entry(e).idsta1 : entry(e).idsta2;
    return i >= 1 && i <= a.extent(1) ? a(i) : 0;
  }

  // Distance of atoms a and b of entry e; false when either is missing or
  // has no coordinates.
  bool atom_distance(int e, int a, int b, float& d) const {
    const qfx_entry& s = entry(e);
    // Both the atom count and the array size are tested, so index 0 from named_atom is turned away
    // here.
    if (a < 1 || b < 1 || a > s.natm || b > s.natm || a > s.xn.extent(1) || b > s.xn.extent(1)) return false;
    if (!defined_r(s.xn(a)) || !defined_r(s.xn(b))) return false;
    const float dx = s.xn(a) - s.xn(b), dy = s.yn(a) - s.yn(b), dz = s.zn(a) - s.zn(b);
    d = std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
  }

  int idist(int id, int e, int i, int j, int u) const {
    if (i < 1 || j < 1) return u;
    const qfx_entry& s = entry(e);
    // Mode 1 measures between two named atoms; the other modes search for the closest pair among
    // the atoms that counts() admits.
    if (r_.q.distatmtyp == 1) {
      float d = 0.0f;
      return atom_distance(e, named_atom(e, i, 1), named_atom(e, j, 2), d) ? binned(id, d, u) : u;
    }
    if (i > s.nres || j > s.nres || s.iatmr1n.extent(1) < s.nres) return u;
    auto atoms = [&](int r) {
      const int first = s.iatmr1n(r);
      // A residue ends just before the first atom of the next one, and the last residue ends at
      // natm.
      const int last = r < s.nres ? s.iatmr1n(r + 1) - 1 : s.natm;
      return std::pair{first, last};
    };
    auto counts = [&](int a, int r) {
      const std::string_view name = trim_name(s.atmnamn(a).view());
      if (r_.q.distatmtyp == 4) return true;
      if (r_.q.distatmtyp == 3) return mnch_atom(name);
      // In this mode main-chain atoms are left out. Glycine has no side-chain carbon, so its CA
      // stands in; otherwise the residue could lack any atom to measure from.
      const bool glycine_ca = name == "CA" && type_of(e, r) == r_.rt.igly;
      return glycine_ca || !(name == "N" || name == "C" || name == "O" || name == "CA");
    };
    // Stays at this value when no pair qualifies, and is then binned like a distance, ending in
    // bin u unless a range reaches that far.
    float best = 1.0e10f;
    const auto [fi, li] = atoms(i);
    const auto [fj, lj] = atoms(j);
    for (int a = fi; a <= li; ++a) {
      if (!counts(a, i)) continue;
      for (int b = fj; b <= lj; ++b) {
        float d = 0.0f;
        if (counts(b, j) && atom_distance(e, a, b, d)) best = std::min(best, d);
      }
    }
    return binned(id, best, u);
  }

  static std::string_view trim_name(std::string_view n) {
    while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
    while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
    return n;
  }

  int iddist(int id, int u) const {
    if (c_.i1 < 1 || c_.j1 < 1 || c_.i2 < 1 || c_.j2 < 1) return u;
    float d1 = 0.0f, d2 = 0.0f;
    if (!atom_distance(c_.e1, named_atom(c_.e1, c_.i1, 1), named_atom(c_.e1, c_.j1, 2), d1) ||
        !atom_distance(c_.e2, named_atom(c_.e2, c_.i2, 1), named_atom(c_.e2, c_.j2, 2), d2))
      return u;
    // The sign tells which protein has the longer distance: 5.0 in protein 1 and 6.5 in protein 2
    // give 1.5.
    return binned(id, d2 - d1, u);
  }

  float dih(int e, int i, int t) const {
    const RealArray<2>& a = entry(e).dih;
    return i >= 1 && i <= a.extent(1) && t <= a.extent(2) ? a(i, t) : UNDEFINED_R;
  }

  int idiffc(int id, int u) const {
    if (c_.i1 < 1 || c_.i2 < 1) return u;
    // Ids 41, 42 and 57 stand for PHI, PSI and OMEGA, numbered as in DihedralType.
    const int t = id == 41 ? 2 : id == 42 ? 3 : 4;
    return binned(id, diffdeg(dih(c_.e2, c_.i2, t), dih(c_.e1, c_.i1, t)), u);
  }

  // The leading :: is needed because this member hides the free function of the same name.
  float simloc(int i) const { return ::simloc(r_, i, c_.e1, c_.e2); }

  int indresgrp(int e, int q, int u) const {
    const int g = u;
    // The last group is kept for "no match", so a count of 1 leaves no group to search.
    if (g <= 1) return g;
    const align_common& aln = r_.aln;
    if (q < 1 || q > aln.caln.extent(1) || e < 1 || e > aln.caln.extent(2)) return g;
    const char code = aln.caln(q, e);
    const int block = r_.qfx_index;
    if (block < 1 || block > resgrp_common::MRESGRP) return g;
    // With g = 4 groups 1 to 3 are searched in turn, and the first whose letters include the
    // residue code wins.
    for (int k = 1; k <= g - 1 && k <= resgrp_common::MRESCLS; ++k)
      if (r_.grp.grplin[static_cast<std::size_t>(k)][static_cast<std::size_t>(block)].find(code) != std::string::npos)
        return k;
    return g;
  }
};

}  // namespace

float simloc(const BinRecords& r, int i, int e1, int e2) {
  // Called before rrwght is read in the loop below; keep that order.
  r.dat.rrwght.pending.ready();
  const qfx_entry& s = r.dat.entry(e1);
  if (i < 1 || i > s.neigh.extent(1)) return 0.0f;
  // The stored neighbour count is capped by the room in ineigh, so the loop cannot run past the
  // array.
  const int n = std::min(s.neigh(i), s.ineigh.extent(1));
  if (n < 1) return 0.0f;
  const align_common& aln = r.aln;
  auto type_of = [&](int e, int res) {
    return res >= 1 && res <= aln.irestypn.extent(1) && e >= 1 && e <= aln.irestypn.extent(2) ? aln.irestypn(res, e) : 0;
  };
  double sum = 0.0;
  for (int k = 1; k <= n; ++k) {
    const int m = s.ineigh(k, i);
    const int t1 = type_of(e1, m);
    // Goes from neighbour m of protein 1 to its alignment position and from there to the residue
    // of protein 2. A failed step gives 0, which the next one passes on as "no residue".
    const int p = m >= 1 && m <= aln.invaln.extent(1) && e1 <= aln.invaln.extent(2) ? aln.invaln(m, e1) : 0;
    const int r2 = res_at(aln, e2, p);
    // A gap and a residue rejected by notiaa are both scored as the gap type.
    const int t2 = r2 > 0 && !notiaa(r.rt, type_of(e2, r2)) ? type_of(e2, r2) : r.rt.igap;
    if (t1 >= 1 && t1 <= ResidueMatrix::N && t2 >= 1 && t2 <= ResidueMatrix::N) sum += r.dat.rrwght(t1, t2);
  }
  // The divisor is the number of neighbours, not of scored pairs, so a skipped pair counts as
  // zero: 0.8 and 0.4 with one of three skipped give 1.2 / 3 = 0.4.
  return static_cast<float>(sum / n);
}

bool indices(const BinRecords& r, const FeatureContext& c, int n, std::span<int> bins) {
  Binner b(r, c);
  // Three limits hold at once: the request, the caller's span and the size of the feature arrays.
  // k is 1-based for the latter and shifted by one for bins.
  for (int k = 1; k <= n && k <= static_cast<int>(bins.size()) && k <= qfx_qfx_common::MFEATCORR; ++k) {
    const int v = b.bin(r.q.featid[static_cast<std::size_t>(k)]);
    // Stored before the window test, so on a false return this element holds the rejected bin and
    // the later ones are left untouched.
    bins[static_cast<std::size_t>(k - 1)] = v;
    if (v < r.q.istart[static_cast<std::size_t>(k)] || v > r.q.iend[static_cast<std::size_t>(k)]) return false;
  }
  return true;
}
