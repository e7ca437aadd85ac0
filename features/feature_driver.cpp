/*
 * Prepares everything a feature table needs before bins can be looked up for a target and its
 * templates. qfxrsr runs the sequence: it checks that the model matches the target entry, copies
 * the model's atoms there, loads the table, gathers the template data, and has precalc and idbin
 * turn that data into bins. The steps communicate through Run, where qfx_qfx supplies the features
 * and bin limits and qfx_dat receives the results, so their order matters. The index-stepping and
 * weighting routines at the end depend only on their arguments.
 */
#include "features/feature_driver.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "alignment/identity.h"
#include "alignment/setmem.h"
#include "features/derived_data.h"
#include "features/dihedral_classes.h"
#include "features/feature_bins.h"
#include "features/feature_setup.h"
#include "features/structure_view.h"
#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "state/qfx_dat_common.h"
#include "state/qfx_qfx_common.h"
#include "state/qfx_rd_common.h"
#include "state/run.h"

namespace {

using Q = qfx_qfx_common;

// The limits are stored from element 1, so the span starts there and its element 0 is the lower
// limit of bin 1.
std::span<const float> lower(const Q& q, int id) { return {&q.fbinlo[static_cast<std::size_t>(id)][1], Q::MAXRNG}; }
std::span<const float> upper(const Q& q, int id) { return {&q.fbinhi[static_cast<std::size_t>(id)][1], Q::MAXRNG}; }
// The last bin is kept for values that fit nowhere. With 11 bins, 10 are searched, and iclsbin
// returns 11 when none of them matches.
int searched(const Q& q, int id) { return q.fnbins[static_cast<std::size_t>(id)] - 1; }

// The target entry takes the model's residues and atoms (no coordinates).
// Whatever was derived from the entry before no longer belongs to it.
void copy_model_to_target(Run& run, int n) {
  const model_common& m = run.model;
  qfx_entry& s = run.qfx_dat.entry(n);
  // The target must not pass for an entry with a structure. This is done before the copy, so it
  // also holds when copy_model_atoms fails and the function returns early.
  if (n <= run.qfx_dat.accepts.extent(1)) run.qfx_dat.accepts(n) = false;
  for (int kind = 1; kind <= NMEMKIND; ++kind) setmem(kind, n, false, run.align, run.mem);
  if (!copy_model_atoms(s, m)) return;
  // Marks the positions as undefined, so that the model's own coordinates cannot be read as a
  // known structure of the target.
  for (int a = 1; a <= m.natm; ++a) s.xn(a) = s.yn(a) = s.zn(a) = UNDEFINED_R;
  if (n <= run.qfx_dat.natmn.extent(1)) run.qfx_dat.natmn(n) = m.natm;
}

// Residues beyond the alignment's type table keep type 0, so the result always has nres elements.
std::vector<int> residue_types(const align_common& aln, int e, int nres) {
  std::vector<int> t(static_cast<std::size_t>(std::max(nres, 0)), 0);
  for (int i = 1; i <= nres && i <= aln.irestypn.extent(1); ++i) t[static_cast<std::size_t>(i - 1)] = aln.irestypn(i, e);
  return t;
}

// Column t of an entry's (nres, 9) table.
template <class A>
auto column(A& a, int t, int nres) {
  // Relies on the first index running fastest, which makes a column contiguous. The table must
  // have at least nres rows and nres must be at least 1, which the callers check beforehand.
  return std::span(&a(1, t), static_cast<std::size_t>(nres));
}

// Dihedral type of the angle-bin kinds and of the class kinds.
int bin_kind_type(int kind) {
  // Gives the column of dih to bin, or 0 when the kind is not an angle-bin kind, so that precalc
  // goes on to its next test. Kind 3 here and kind 23 in class_kind_type both read column 2, one
  // for bins and the other for classes.
  switch (kind) {
    case 1: return 5; case 2: return 6; case 3: return 2; case 4: return 3;
    case 15: return 7; case 16: return 8; case 22: return 4; case 26: return 9;
    default: return 0;
  }
}
int class_kind_type(int kind) {
  switch (kind) {
    case 18: return 5; case 19: return 6; case 20: return 7; case 21: return 8;
    case 23: return 2; case 24: return 3; case 25: return 4; case 27: return 9;
    default: return 0;
  }
}

// Allocates only when the shape differs. Several kinds fill different columns of the same array,
// and a fresh allocation for each would lose the columns already written.
void ensure2(IntArray<2>& a, int nres) {
  if (a.extent(1) != std::max(nres, 1) || a.extent(2) != qfx_entry::MDIHTYP)
    alloc(a, {1, 1}, {std::max(nres, 1), qfx_entry::MDIHTYP}, false);
}

// Derives one class per residue from dihedral columns 2 and 3 together. Without dihedrals it
// leaves imnchw as it was, so precalc checks the extent of imnchw before using it.
void mainchain_classes(Run& run, int e, qfx_entry& s) {
  if (s.dih.extent(1) < s.nres || s.nres < 1) return;
  alloc(s.imnchw, {1}, {s.nres}, false);
  const std::vector<int> t = residue_types(run.align, e, s.nres);
  mccnfwbin(column(s.dih, 2, s.nres), column(s.dih, 3, s.nres), t,
            std::span<int>(&s.imnchw(1), static_cast<std::size_t>(s.nres)), run.qfx_qfx);
}

}  // namespace

bool model_is_target(const Run& run, int n, std::string_view routine) {
  const model_common& m = run.model;
  const align_common& aln = run.align;
  // An n outside the alignment counts as an entry with no residues.
  const int nres = n >= 1 && n <= aln.nresn.extent(1) ? aln.nresn(n) : 0;
  // Holds the first residue that differs, or 0. When the lengths differ it is the one after the
  // shorter chain: 120 residues against 118 give 119.
  int differs = 0;
  if (nres != m.nres) {
    differs = std::min(nres, m.nres) + 1;
  } else {
    for (int i = 1; i <= nres && !differs; ++i)
      if (i > aln.irestypn.extent(1) || aln.irestypn(i, n) != m.irestyp(i)) differs = i;
  }
  if (differs) wrtmsg(721, routine, {.I = {m.nres, nres, differs}});
  return differs == 0;
}

// Always stores the identity fractions of all pairs, and bins them only when id is a valid
// feature. qfxrsr passes 0 to refresh the fractions while keeping the bins that precalc made.
void idbin(Run& run, int n, int id) {
  qfx_dat_common& d = run.qfx_dat;
  const align_common& aln = run.align;
  // Cut to the smallest array involved, so the loops over entry pairs need no further checks on
  // the fractions.
  n = std::min({n, d.fractglsim.extent(1), d.fractglsim.extent(2), aln.nresn.extent(1), aln.caln.extent(2)});
  if (n < 1) return;
  const int ld = aln.caln.extent(1);
  std::vector<int> nres(static_cast<std::size_t>(n));
  for (int e = 1; e <= n; ++e) nres[static_cast<std::size_t>(e - 1)] = aln.nresn(e);
  std::vector<float> f(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  fidbin(std::span<const char>(aln.caln.data(), static_cast<std::size_t>(aln.caln.size())), aln.naln, ld, n,
         nres, f, n, residue_test(run.residues));
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      d.fractglsim(a, b) = f[static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(b - 1) * static_cast<std::size_t>(n)];
  if (id < 1 || id > Q::NFEATID) return;
  const Q& q = run.qfx_qfx;
  for (int b = 1; b <= n && b <= d.iglbsim.extent(2); ++b)
    for (int a = 1; a <= n && a <= d.iglbsim.extent(1); ++a)
      d.iglbsim(a, b) = iclsbin(d.fractglsim(a, b), lower(q, id), upper(q, id), searched(q, id));
}

// For each template and table feature, the precalculation kind decides what is derived and where
// it is stored. Features that share a kind share the result, which is binned with the limits of
// the first of them.
void precalc(Run& run, int ntemplates, int nall, const QfxOptions& o) {
  Q& q = run.qfx_qfx;
  qfx_dat_common& d = run.qfx_dat;
  std::set<std::pair<int, int>> done;  // (kind, entry)
  // One call to idbin covers all pairs of entries, so it is not repeated for each template.
  bool identities_done = false;
  const int last = std::min(ntemplates, d.accepts.extent(1));
  for (int e = 1; e <= last; ++e) {
    for (int j = 1; j <= q.nfeatw; ++j) {
      const int id = q.featid[static_cast<std::size_t>(j)];
      if (id < 1 || id > Q::NFEATID) {
        wrtmsg(247, "precalc", {.I = {id}});
        continue;
      }
      int kind = q.fprecalc[static_cast<std::size_t>(id)];
      if (kind == 28) {
        wrtmsg(202, "precalc");
        continue;
      }
      if (kind == 6 || kind == 10) {
        wrtmsg(202, "precalc");
        finish(1);
      }
      // An unknown kind is reported and then treated as kind 1. The change comes before the test
      // on done, so it shares the work of a real kind 1.
      if (kind < 1 || kind > 28) {
        wrtmsg(414, "precalc", {.I = {kind}});
        wrtmsg(235, "precalc", {.I = {kind}});
        kind = 1;
      }
      if (!done.insert({kind, e}).second) continue;
      if (kind == 7) {
        if (!identities_done) idbin(run, nall, id);
        identities_done = true;
        continue;
      }
      // The resolution comes from the alignment, so this is handled before entries without a
      // structure are skipped.
      if (kind == 8) {
        if (e > run.align.resol.extent(1) || e > d.iresol.extent(1)) continue;
        // An entry without a resolution is binned as 0.45 A; the alignment keeps its value.
        float r = run.align.resol(e);
        if (r == -1.0f) r = 0.45f;
        d.iresol(e) = iclsbin(r, lower(q, id), upper(q, id), searched(q, id));
        continue;
      }
      // The rest read the entry's structure.
      if (!d.accepts(e)) continue;
      qfx_entry& s = d.entry(e);
      const int nres = s.nres;
      if (const int t = bin_kind_type(kind)) {
        if (s.dih.extent(1) < nres || nres < 1) continue;
        ensure2(s.idih, nres);
        alliclsbin(column(s.dih, t, nres), column(s.idih, t, nres), lower(q, id), upper(q, id), searched(q, id));
      } else if (const int tc = class_kind_type(kind)) {
        if (s.dih.extent(1) < nres || nres < 1) continue;
        ensure2(s.idihc, nres);
        const std::vector<int> types = residue_types(run.align, e, nres);
        dihclsn(column(s.dih, tc, nres), types, tc, column(s.idihc, tc, nres), ClassUnits{}, run.dihlib());
      } else if (kind == 12 || kind == 13 || kind == 14) {
        if (kind == 13) wrtmsg(202, "precalc");
        mainchain_classes(run, e, s);
        // Kind 12 needs only the classes, while 13 and 14 also need the content bin of the whole
        // entry. The extent check covers the case where mainchain_classes returned without making
        // any classes.
        if (kind != 12 && e <= d.iacont.extent(1) && s.imnchw.extent(1) >= nres && nres >= 1)
          d.iacont(e) = iacontent(std::span<const int>(&s.imnchw(1), static_cast<std::size_t>(nres)), id, q);
      } else if (kind == 17) {
        const StructView view = structure_of(s).lookup();
        const std::vector<int> a1 = fndatmi(view, o.distance_atoms[0]);
        const std::vector<int> a2 = fndatmi(view, o.distance_atoms[1]);
        alloc(s.idsta1, {1}, {std::max(nres, 1)}, false);
        alloc(s.idsta2, {1}, {std::max(nres, 1)}, false);
        for (int i = 1; i <= nres && i <= static_cast<int>(a1.size()); ++i) s.idsta1(i) = a1[static_cast<std::size_t>(i - 1)];
        for (int i = 1; i <= nres && i <= static_cast<int>(a2.size()); ++i) s.idsta2(i) = a2[static_cast<std::size_t>(i - 1)];
      }
      // 5, 9, 11: nothing to precompute.
    }
  }
}

// The spans start at element 1 of the 1-based arrays and copy nothing, so the view is valid only
// as long as q exists, and it shows whatever table q then holds.
FeatureTableView table_view(const qfx_qfx_common& q) {
  FeatureTableView t;
  t.nfeatw = q.nfeatw;
  const auto w = static_cast<std::size_t>(std::max(q.nfeatw, 0));
  t.istart = std::span<const int>(&q.istart[1], w);
  t.iend = std::span<const int>(&q.iend[1], w);
  t.istep = std::span<const int>(&q.istep[1], w);
  t.stride = std::span<const int>(&q.stride[1], w);
  t.tabval = std::span<const float>(q.tabval.data() + 1, Q::MAXELEMS);
  t.nelemcalc = q.nelemcalc;
  t.nbindep = q.nbindep;
  return t;
}

bool qfxrsr(Run& run, int k, int n, const QfxOptions& o) {
  Q& q = run.qfx_qfx;
  // There is no target without an entry; entry 0 is never read.
  if (n < 1 || n > run.align.nresn.extent(1)) return false;
  // Has to come before the copy, which overwrites the target entry with the model's atoms.
  if (!model_is_target(run, n, "qfxrsr")) return false;
  copy_model_to_target(run, n);
  // For a k outside the list the file names stay empty, and inituseqfx is called all the same.
  const bool listed = k >= 1 && k <= std::min(q.nqfxfiles, Q::MAX_QFXFILES);
  TableFiles f;
  if (listed) f.table = q.qfxfiles[static_cast<std::size_t>(k)][1], f.bins = q.qfxfiles[static_cast<std::size_t>(k)][2];
  f.distance_atoms = o.distance_atoms;
  const int block = o.qfx_index;
  f.ngroups = block >= 1 && block <= resgrp_common::MRESGRP ? run.resgrp.ngrpln[static_cast<std::size_t>(block)] : 0;
  f.qfxmode = run.qfx_dat.qfxmode;
  const bool usable = inituseqfx(f, q, run.qfx_rd, run.residues);
  // One feature of the table is the dependent one. nfeatw belongs to the table just loaded, so
  // this cannot move above inituseqfx.
  q.nindep = q.nfeatw - 1;
  chk_rsr_qfx(k, q.qfxclass, n, q.nbindep, run.dihlib().ndihcl, q.nmnchcls, Q::MRNGCORR, "qfxrsr");
  // A copy, so the extra needs of this call do not stay in the table's own record.
  std::array<int, 15> need = q.needdata;
  if (o.neighbours) need[needs::atom_files] = need[needs::neighbours] = 1;
  getdata(run, need, AccessibilitySettings{1, 1.4f, 0.1f, o.accessibility_type}, n - 1);
  // Bins are made from the data getdata has just gathered, for the n - 1 templates; n is passed as
  // well because the identities include the target.
  precalc(run, n - 1, n, o);
  // The identities of all entries; their bins stay those of the table's feature.
  idbin(run, n, 0);
  return usable;
}

// Steps the indices like an odometer, the last one fastest, and returns 0 for a new combination
// and 1 when there are no more. With resets and steps of 1 and limits 2 and 3, (1,3) becomes
// (2,1). After (2,3) it returns 1 and leaves (2,1), because the first index is not reset.
int roll_ind(std::span<int> index, std::span<const int> reset, std::span<const int> limit,
             std::span<const int> step) {
  const int m = static_cast<int>(std::min({index.size(), reset.size(), limit.size(), step.size()}));
  if (m < 1) return 1;
  for (int i = m - 1; i >= 0; --i) {
    const int a = index[static_cast<std::size_t>(i)] + step[static_cast<std::size_t>(i)];
    if (a <= limit[static_cast<std::size_t>(i)]) {
      index[static_cast<std::size_t>(i)] = a;
      return 0;
    }
    if (i > 0) index[static_cast<std::size_t>(i)] = reset[static_cast<std::size_t>(i)];
  }
  return 1;
}

// Steps through the choices of k increasing numbers out of 1..n in lexicographic order. For n = 5
// and k = 3, (1,4,5) is followed by (2,3,4). A start call returns 1, as does a call with no choice
// left, so the caller must keep the two apart.
int roll2_ind(std::span<int> ind, int n, bool start) {
  const int k = static_cast<int>(ind.size());
  if (start) {
    for (int p = 0; p < k; ++p) ind[static_cast<std::size_t>(p)] = p + 1;
    return 1;
  }
  for (int p = k - 1; p >= 0; --p) {
    // Position p (0-based) can hold at most n - (k - 1 - p).
    if (ind[static_cast<std::size_t>(p)] + 1 <= n - (k - 1 - p)) {
      ++ind[static_cast<std::size_t>(p)];
      // The positions to the right take the smallest values that keep the numbers increasing, so
      // no choice is skipped.
      for (int r = p + 1; r < k; ++r) ind[static_cast<std::size_t>(r)] = ind[static_cast<std::size_t>(r - 1)] + 1;
      return 0;
    }
  }
  return 1;
}

// w1 equals x * count / (x * count + y), so it grows with the count, and the two weights add up to
// 1. For x = 0.5, count = 20 and y = 30, w1 is 0.25 and w2 is 0.75. An x near zero gives w1 = 0
// directly, which avoids dividing by it.
void weights(float x, int count, float y, float& w1, float& w2) {
  w1 = x > 1.0e-10f ? 1.0f / (1.0f + y / (x * static_cast<float>(count))) : 0.0f;
  w2 = 1.0f - w1;
}
