#include "state/groups.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>

#include "foundation/messages.h"
#include "state/catalogue.h"
#include "state/memreport.h"
#include "state/run.h"

namespace {

using namespace fixed_size;

// Hands one array to a visitor with the bounds that a group gives it; the
// short form has every lower bound 1.
template <class V, class A>
void visit(V& v, A& a, std::string_view array, const Bounds<std::remove_const_t<A>::rank>& lo,
           const Bounds<std::remove_const_t<A>::rank>& hi) {
  v(a, array, lo, hi);
}
template <class V, class A>
void visit(V& v, A& a, std::string_view array, const Bounds<std::remove_const_t<A>::rank>& hi) {
  Bounds<std::remove_const_t<A>::rank> lo;
  lo.fill(1);
  v(a, array, lo, hi);
}

// One array of a group, named after its field.
#define SIZE(rec, arr, ...) visit(v, run.rec.arr, #arr, __VA_ARGS__)

// Entries of the excluded-pair hash lists for n buckets.
int hash_entries(int nbuckets) {
  return static_cast<int>(
      std::min<std::int64_t>(std::int64_t{nbuckets} * MAXBCK, std::numeric_limits<int>::max()));
}

// The arrays of each group in the order the group resizes them, with the
// bounds that the dimensions d give them: v(array, name, lo, hi) for each.
// The group allocations resize through this list and a growth reckons its
// cost through it, so the two always agree.  RunT is Run or const Run.
template <class RunT, class V>
void group_arrays(ArrayGroup group, RunT& run, const dynamic_allocation_common& d, V& v) {
  switch (group) {
    case ArrayGroup::amatmcns:
      SIZE(restr, indatm, {d.matmcns});
      break;
    case ArrayGroup::amattacns:
      SIZE(restr, indatt, {d.mattacns});
      break;
    case ArrayGroup::amattmod:
      SIZE(atmcls, iatmgrp, {d.mattmod});
      SIZE(atmcls, attmod, {d.mattmod});
      break;
    case ArrayGroup::amaxacns:
      SIZE(restr, itacsr, {NHEADER, d.maxacns});
      SIZE(restr, iatt, {d.maxacns});
      SIZE(restr, ipacsr, {d.maxacns});
      break;
    case ArrayGroup::amaxang:
      SIZE(mkilst, iata, {3, d.maxang});
      break;
    case ArrayGroup::amaxatm: {
      const int a = d.maxatm;
      SIZE(mkilst, iatc, {NBONDED, a});
      SIZE(mkilst, natc, {a});
      SIZE(model, iattyp, {a});
      SIZE(model, iresatm, {a});
      SIZE(model, iatta, {a});
      SIZE(model, indats, {a, 3});
      SIZE(model, natngh, {a});
      SIZE(model2, kresatm, {a});
      SIZE(symmetry, iatsym1, {a});
      SIZE(symmetry, iatsym2, {a});
      SIZE(md, xmin, {a});
      SIZE(md, ymin, {a});
      SIZE(md, zmin, {a});
      SIZE(model, radii, {a});
      SIZE(model, charge, {a});
      SIZE(model, x, {a});
      SIZE(model, y, {a});
      SIZE(model, z, {a});
      SIZE(model, biso, {a});
      SIZE(model, vx, {a});
      SIZE(model, vy, {a});
      SIZE(model, vz, {a});
      SIZE(model, atmacc, {a});
      SIZE(model2, x2, {a});
      SIZE(model2, y2, {a});
      SIZE(model2, z2, {a});
      SIZE(model2, charg2, {a});
      SIZE(model2, biso2, {a});
      SIZE(model2, radii2, {a});
      SIZE(opt, dvx, {a});
      SIZE(opt, dvy, {a});
      SIZE(opt, dvz, {a});
      SIZE(symmetry, wghsym, {a});
      SIZE(model, picatm, {a, 3});
      SIZE(model, atmnam, {a});
      SIZE(model2, atm2nam, {a});
      break;
    }
    case ArrayGroup::amaxbnd:
      SIZE(mkilst, iatb, {2, d.maxbnd});
      break;
    case ArrayGroup::amaxcns:
      SIZE(restr, itcsr, {NHEADER, d.maxcns});
      SIZE(restr, iatm, {d.maxcns});
      SIZE(restr, ipcsr, {d.maxcns});
      SIZE(restr, indcsr, {d.maxcns});
      break;
    case ArrayGroup::amaxdih:
      SIZE(mkilst, iatd, {4, d.maxdih});
      break;
    case ArrayGroup::amaximp:
      SIZE(mkilst, iati, {4, d.maximp});
      break;
    case ArrayGroup::amaxlic: {
      const int n = d.maxlic;
      SIZE(intcr, iar, {n});
      SIZE(intcr, jar, {n});
      SIZE(intcr, kar, {n});
      SIZE(intcr, lar, {n});
      SIZE(intcr, b1ic, {n});
      SIZE(intcr, b2ic, {n});
      SIZE(intcr, t1ic, {n});
      SIZE(intcr, t2ic, {n});
      SIZE(intcr, pic, {n});
      SIZE(intcr, tar, {n});
      break;
    }
    case ArrayGroup::amaxres: {
      const int r = d.maxres, s = d.maxseq;
      SIZE(align2, ialn2, {r, s});
      SIZE(align2, irestypn2, {r, s});
      SIZE(align2, invaln2, {r, s});
      SIZE(align, ialn, {r, s});
      SIZE(align, irestypn, {r, s});
      SIZE(align, invaln, {r, s});
      SIZE(model, iatmr1, {r});
      SIZE(model, irestyp, {r});
      SIZE(model, idihres, {4, NDIHTYP, r});
      SIZE(model2, katmr1, {r});
      SIZE(model2, krestyp, {r});
      SIZE(align, prof, {r, 4});
      // No command stores anything in gapdst: it keeps its first 3 x 3
      // elements instead of growing with the square of MAXRES.
      SIZE(align, gapdst, {0, 0}, {2, 2});
      SIZE(align, alnacc, {r});
      SIZE(model, picres, {r, 3});
      SIZE(align2, caln2, {r, s});
      SIZE(align2, ccaln2, {r, s});
      SIZE(align, caln, {r, s});
      SIZE(align, ccaln, {r, s});
      SIZE(model, resseg, {r});
      SIZE(model, resnam, {r});
      SIZE(model, resnum, {r});
      SIZE(model, chain, {r});
      SIZE(model2, res2nam, {r});
      SIZE(model2, res2num, {r});
      SIZE(model2, chain2, {r});
      break;
    }
    case ArrayGroup::amaxseq: {
      const int s = d.maxseq, r = d.maxres;
      SIZE(align2, ialn2, {r, s});
      SIZE(align2, irestypn2, {r, s});
      SIZE(align2, invaln2, {r, s});
      SIZE(align2, nresn2, {s});
      SIZE(align2, nsegmn2, {s});
      SIZE(align2, iress1n2, {NSEGMAX, s});
      SIZE(align2, iress2n2, {NSEGMAX, s});
      SIZE(align, ialn, {r, s});
      SIZE(align, nresn, {s});
      SIZE(align, nsegmn, {s});
      SIZE(align, iress1n, {NSEGMAX, s});
      SIZE(align, iress2n, {NSEGMAX, s});
      SIZE(qfx_dat, natmn, {s});
      SIZE(align, irestypn, {r, s});
      SIZE(align, invaln, {r, s});
      SIZE(qfx_dat, iglbsim, {s, s});
      SIZE(qfx_dat, iresol, {s});
      SIZE(qfx_dat, iacont, {s});
      SIZE(align2, resol2, {s});
      SIZE(align2, rfactr2, {s});
      SIZE(cmpcsr, var, {s, NVAR});
      SIZE(cmpcsr, pdf, {s, NNEIGH});
      SIZE(align, resol, {s});
      SIZE(align, rfactr, {s});
      SIZE(qfx_dat, fractglsim, {s, s});
      SIZE(align2, caln2, {r, s});
      SIZE(align2, ccaln2, {r, s});
      SIZE(align2, alnchn2, {2, s});
      SIZE(align2, prottyp2, {s});
      SIZE(align2, source2, {s});
      SIZE(align2, range2, {2, s});
      SIZE(align2, name2, {s});
      SIZE(align2, segidn2, {NSEGMAX, s});
      SIZE(align, caln, {r, s});
      SIZE(align, ccaln, {r, s});
      SIZE(align, alnchn, {2, s});
      SIZE(align, prottyp, {s});
      SIZE(align, source, {s});
      SIZE(align, range, {2, s});
      SIZE(align, name, {s});
      SIZE(align, segidn, {NSEGMAX, s});
      SIZE(align, atmfull, {s});
      SIZE(mem, memrange, {2, NMEMKIND, s});
      SIZE(mem, memalnchn, {2, NMEMKIND, s});
      SIZE(mem, mematmfull, {NMEMKIND, s});
      SIZE(mem, memopt, {NMEMKIND, s});
      SIZE(align, codein, {s});
      SIZE(align2, codein2, {s});
      SIZE(qfx_dat, accepts, {s});
      break;
    }
    case ArrayGroup::amgrpatm: {
      const int n = d.mgrpatm;
      SIZE(atmcls, iattmod, {n});
      SIZE(restr, iarsr2, {n, n});
      SIZE(restr, iarsr, {n});
      SIZE(atmcls, grpatm, {n});
      break;
    }
    case ArrayGroup::ampairs:
      SIZE(restr, iapairs, {2, d.mpairs});
      break;
    case ArrayGroup::amprmacns:
      SIZE(restr, pacsr, {d.mprmacns});
      break;
    case ArrayGroup::amprmcns:
      SIZE(restr, pcsr, {d.mprmcns});
      break;
    case ArrayGroup::anbuckets: {
      const int entries = hash_entries(d.nbuckets);
      SIZE(hash, ientry, {entries});
      SIZE(hash, jentry, {entries});
      SIZE(hash, nentries, {d.nbuckets});
      break;
    }
    case ArrayGroup::amaxchn:
      SIZE(seqsearch, iseqdb, {d.maxchn});
      SIZE(seqsearch, nseqdb, {d.maxchn});
      SIZE(seqsearch, codep, {d.maxchn});
      break;
    case ArrayGroup::amresdb:
      SIZE(seqsearch, seqdb, {d.mresdb, 1});
      break;
    case ArrayGroup::anpdbfil:
      // Sized by the list's own count, NPDBFIL.
      SIZE(pdbnam, pdbfil, {run.pdbnam.npdbfil});
      SIZE(pdbnam, pdblst, {run.pdbnam.npdbfil});
      break;
  }
}

#undef SIZE

constexpr std::string_view group_name[] = {
    "amatmcns", "amattacns", "amattmod",  "amaxacns",  "amaxang",  "amaxatm", "amaxbnd",
    "amaxcns",  "amaxdih",   "amaximp",   "amaxlic",   "amaxres",  "amaxseq", "amgrpatm",
    "ampairs",  "amprmacns", "amprmcns",  "anbuckets", "amaxchn",  "amresdb", "anpdbfil"};
static_assert(std::size(group_name) == static_cast<std::size_t>(ArrayGroup::anpdbfil) + 1);

// Whether a resize to lo:hi leaves the storage as it is: the same bounds
// copy nothing.
template <class T, int Rank>
bool same_bounds(const Resizable<T, Rank>& a, const Bounds<Rank>& lo, const Bounds<Rank>& hi) {
  return a.allocated() && a.lo == lo && a.hi == hi;
}

// Bytes of storage an array holds.
template <class A>
std::int64_t held_storage(const A& a) {
  return a.allocated() ? a.size() * static_cast<std::int64_t>(sizeof(typename A::value_type)) : 0;
}

std::int64_t add_bytes(std::int64_t a, std::int64_t b) {
  return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max()
                                                          : a + b;
}

// One run of a group allocation: resizes its arrays with the keep flag on,
// reports each failure by message 215 and remembers whether any failed.
struct Group {
  Run& run;
  ArrayGroup group;
  bool ok = true;

  template <class T, int Rank>
  void operator()(Resizable<T, Rank>& a, std::string_view array, const Bounds<Rank>& lo,
                  const Bounds<Rank>& hi) {
    if (same_bounds(a, lo, hi)) return;
    // The residues of the sequence database are written by its load, which
    // blanks the cells it leaves: their array is made afresh, neither kept
    // nor filled, so that the load's threads are the first to touch it.
    const bool written = group == ArrayGroup::amresdb;
    const int status = alloc(a, lo, hi, !written, !written);
    if (status > 0) {
      wrtmsg(215, name(), {.err = {}, .I = {status}, .S = {array}});
      ok = false;
    }
  }
  std::string_view name() const { return group_name[static_cast<int>(group)]; }
  bool resize_all() {
    group_arrays(group, run, run.dynamic_allocation, *this);
    return ok;
  }
  bool close(int level) {
    if (level > 0) mem_allocated(run, level, name());
    return ok;
  }
};

// The storage held over a run of resizes: each array's new storage comes
// before its old storage goes.
struct Reckoning {
  std::int64_t held = 0;
  std::int64_t peak = 0;

  template <class T, int Rank>
  void operator()(const Resizable<T, Rank>& a, std::string_view, const Bounds<Rank>& lo,
                  const Bounds<Rank>& hi) {
    if (same_bounds(a, lo, hi)) return;
    for (int d = 0; d < Rank; ++d)
      if (hi[d] < lo[d]) return;  // refused by the resize; nothing obtained
    held = add_bytes(held, storage_bytes<T>(lo, hi));
    peak = std::max(peak, held);
    if (held < std::numeric_limits<std::int64_t>::max()) held -= held_storage(a);
  }
};

// The plain group allocations: their arrays' resizes and the report.
bool allocate(Run& run, int level, ArrayGroup group) {
  Group g{run, group};
  g.resize_all();
  return g.close(level);
}

// Upper bound of dimension d of an array, 0 without storage.
template <class A>
int upper_or_0(const A& a, int d) {
  return a.allocated() ? a.upper(d) : 0;
}

}  // namespace

std::int64_t regrowth_peak_bytes(const Run& run, const dynamic_allocation_common& d,
                                 std::span<const ArrayGroup> groups) {
  Reckoning r;
  for_each_sized_array(run, [&](std::string_view, std::string_view, const auto& a) {
    r.held = add_bytes(r.held, held_storage(a));
  });
  r.held = add_bytes(r.held, run.qfx_dat.entry_bytes());
  r.peak = r.held;
  for (ArrayGroup g : groups) group_arrays(g, run, d, r);
  return r.peak;
}

bool amatmcns(Run& run, int level) { return allocate(run, level, ArrayGroup::amatmcns); }
bool amattacns(Run& run, int level) { return allocate(run, level, ArrayGroup::amattacns); }
bool amattmod(Run& run, int level) { return allocate(run, level, ArrayGroup::amattmod); }
bool amaxacns(Run& run, int level) { return allocate(run, level, ArrayGroup::amaxacns); }
bool amaxang(Run& run, int level) { return allocate(run, level, ArrayGroup::amaxang); }
bool amaxatm(Run& run, int level) { return allocate(run, level, ArrayGroup::amaxatm); }
bool amaxbnd(Run& run, int level) { return allocate(run, level, ArrayGroup::amaxbnd); }
bool amaxcns(Run& run, int level) { return allocate(run, level, ArrayGroup::amaxcns); }
bool amaxdih(Run& run, int level) { return allocate(run, level, ArrayGroup::amaxdih); }
bool amaximp(Run& run, int level) { return allocate(run, level, ArrayGroup::amaximp); }
bool amaxlic(Run& run, int level) { return allocate(run, level, ArrayGroup::amaxlic); }
bool amgrpatm(Run& run, int level) { return allocate(run, level, ArrayGroup::amgrpatm); }
bool ampairs(Run& run, int level) { return allocate(run, level, ArrayGroup::ampairs); }
bool amprmacns(Run& run, int level) { return allocate(run, level, ArrayGroup::amprmacns); }
bool amprmcns(Run& run, int level) { return allocate(run, level, ArrayGroup::amprmcns); }
bool amaxchn(Run& run, int level) { return allocate(run, level, ArrayGroup::amaxchn); }
bool amresdb(Run& run, int level) { return allocate(run, level, ArrayGroup::amresdb); }
bool anpdbfil(Run& run, int level) { return allocate(run, level, ArrayGroup::anpdbfil); }

bool amaxres(Run& run, int level) {
  Group g{run, ArrayGroup::amaxres};
  const int r = run.dynamic_allocation.maxres;
  CharArray<2>& caln = run.align.caln;
  const int before = upper_or_0(caln, 1);
  g.resize_all();
  // New positions of the alignment's character matrix are gaps, once it
  // holds them.
  if (before < r && caln.contains(1, r)) {
    for (int j = 1; j <= caln.upper(2); ++j)
      for (int i = before + 1; i <= r; ++i) caln(i, j) = '-';
  }
  return g.close(level);
}

bool amaxseq(Run& run, int level) {
  Group g{run, ArrayGroup::amaxseq};
  const int s = run.dynamic_allocation.maxseq;
  // MAXSEQ keeps two entries beyond the counts of the TOP variables, so the
  // codes of one STRING variable (MVSPRM values) fill MVSPRM + 2 entries.
  // The error is counted by the plain statement that follows the limit, so
  // that the run, when it ends on it, has said both.
  if (s - 2 > MVSPRM) {
    wrtmsg(223, "amaxseq", {.err = 0, .I = {s - 2, MVSPRM}, .S = {"MVSPRM"}});
    wrtmsg(974, "amaxseq", {.err = {}});
  }
  const int before = upper_or_0(run.mem.memrange, 3);
  g.resize_all();

  // New entries get the empty cache key, in the arrays that reach them; an
  // array that kept its old bounds has no new entries.
  mem_common& m = run.mem;
  const int last = std::min({s, std::max({upper_or_0(m.memrange, 3), upper_or_0(m.memalnchn, 3),
                                          upper_or_0(m.mematmfull, 2), upper_or_0(m.memopt, 2)})});
  for (int e = before + 1; e <= last; ++e)
    for (int k = 1; k <= NMEMKIND; ++k) {
      if (m.memrange.contains(3, e)) m.memrange(1, k, e) = m.memrange(2, k, e) = "12@";
      if (m.memalnchn.contains(3, e)) m.memalnchn(1, k, e) = m.memalnchn(2, k, e) = '#';
      if (m.mematmfull.contains(2, e)) m.mematmfull(k, e) = "56@";
      if (m.memopt.contains(2, e)) m.memopt(k, e) = "56@";
    }
  return g.close(level);
}

bool anbuckets(Run& run, int level) {
  Group g{run, ArrayGroup::anbuckets};
  run.hash.maxent = hash_entries(run.dynamic_allocation.nbuckets);
  // The entry count never promises more than the entry lists hold.
  if (!g.resize_all())
    run.hash.maxent = std::min(run.hash.ientry.extent(1), run.hash.jentry.extent(1));
  return g.close(level);
}

void provide_deferred_storage(Run& run) {
  for (int g = 0; g < static_cast<int>(std::size(group_name)); ++g) {
    auto provide = [&](auto& a, std::string_view array, const auto&, const auto&) {
      const int status = provide_storage(a);
      if (status == alloc_status::done) return;
      wrtmsg(215, group_name[g], {.err = {}, .I = {status}, .S = {array}});
      throw std::bad_alloc();
    };
    group_arrays(static_cast<ArrayGroup>(g), run, run.dynamic_allocation, provide);
  }
}

void dealloc(Run& run) {
  for_each_sized_array(run, [](std::string_view, std::string_view, auto& a) { a.release(); });
}

void inialloc(Run& run, int level) {
  run.dynamic_allocation = dynamic_allocation_common{};  // every dimension 1
  run.pdbnam.npdbfil = 1;
  dealloc(run);
  amatmcns(run, 0);
  amattacns(run, 0);
  amattmod(run, 0);
  amaxacns(run, 0);
  amaxang(run, 0);
  amaxatm(run, 0);
  amaxbnd(run, 0);
  amaxcns(run, 0);
  amaxdih(run, 0);
  amaximp(run, 0);
  amaxlic(run, 0);
  amaxres(run, 0);
  amaxseq(run, 0);
  amgrpatm(run, 0);
  ampairs(run, 0);
  anpdbfil(run, 0);
  amprmacns(run, 0);
  amprmcns(run, 0);
  anbuckets(run, 0);
  amresdb(run, level);
  amaxchn(run, level);
}
