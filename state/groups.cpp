#include "state/groups.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include "foundation/messages.h"
#include "state/catalogue.h"
#include "state/memreport.h"
#include "state/run.h"

namespace {

using namespace fixed_size;

// One run of a group allocation: resizes its arrays with the keep flag on,
// reports each failure by message 215 and remembers whether any failed.
struct Group {
  Run& run;
  std::string_view name;
  bool ok = true;

  template <class T, int Rank>
  int resize(Resizable<T, Rank>& a, std::string_view array, const Bounds<Rank>& lo,
             const Bounds<Rank>& hi) {
    // Bounds that do not change leave the storage as it is: nothing is copied.
    if (a.allocated() && a.lo == lo && a.hi == hi) return alloc_status::done;
    const int status = alloc(a, lo, hi, true);
    if (status > 0) {
      wrtmsg(215, name, {.err = {}, .I = {status}, .S = {array}});
      ok = false;
    }
    return status;
  }
  // Every lower bound 1.
  template <class T, int Rank>
  int resize(Resizable<T, Rank>& a, std::string_view array, const Bounds<Rank>& hi) {
    std::array<int, Rank> lo;
    lo.fill(1);
    return resize(a, array, lo, hi);
  }
  bool close(int level) {
    if (level > 0) mem_allocated(run, level, name);
    return ok;
  }
};

// Resizes one array, named after its field.
#define SIZE(rec, arr, ...) g.resize(run.rec.arr, #arr, __VA_ARGS__)

// Upper bound of dimension d of an array, 0 without storage.
template <class A>
int upper_or_0(const A& a, int d) {
  return a.allocated() ? a.upper(d) : 0;
}

}  // namespace

bool amatmcns(Run& run, int level) {
  Group g{run, "amatmcns"};
  SIZE(restr, indatm, {run.dynamic_allocation.matmcns});
  return g.close(level);
}

bool amattacns(Run& run, int level) {
  Group g{run, "amattacns"};
  SIZE(restr, indatt, {run.dynamic_allocation.mattacns});
  return g.close(level);
}

bool amattmod(Run& run, int level) {
  Group g{run, "amattmod"};
  const int n = run.dynamic_allocation.mattmod;
  SIZE(atmcls, iatmgrp, {n});
  SIZE(atmcls, attmod, {n});
  return g.close(level);
}

bool amaxacns(Run& run, int level) {
  Group g{run, "amaxacns"};
  const int n = run.dynamic_allocation.maxacns;
  SIZE(restr, itacsr, {NHEADER, n});
  SIZE(restr, iatt, {n});
  SIZE(restr, ipacsr, {n});
  return g.close(level);
}

bool amaxang(Run& run, int level) {
  Group g{run, "amaxang"};
  SIZE(mkilst, iata, {3, run.dynamic_allocation.maxang});
  return g.close(level);
}

bool amaxatm(Run& run, int level) {
  Group g{run, "amaxatm"};
  const int a = run.dynamic_allocation.maxatm;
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
  return g.close(level);
}

bool amaxbnd(Run& run, int level) {
  Group g{run, "amaxbnd"};
  SIZE(mkilst, iatb, {2, run.dynamic_allocation.maxbnd});
  return g.close(level);
}

bool amaxcns(Run& run, int level) {
  Group g{run, "amaxcns"};
  const int n = run.dynamic_allocation.maxcns;
  SIZE(restr, itcsr, {NHEADER, n});
  SIZE(restr, iatm, {n});
  SIZE(restr, ipcsr, {n});
  SIZE(restr, indcsr, {n});
  return g.close(level);
}

bool amaxdih(Run& run, int level) {
  Group g{run, "amaxdih"};
  SIZE(mkilst, iatd, {4, run.dynamic_allocation.maxdih});
  return g.close(level);
}

bool amaximp(Run& run, int level) {
  Group g{run, "amaximp"};
  SIZE(mkilst, iati, {4, run.dynamic_allocation.maximp});
  return g.close(level);
}

bool amaxlic(Run& run, int level) {
  Group g{run, "amaxlic"};
  const int n = run.dynamic_allocation.maxlic;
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
  return g.close(level);
}

bool amaxres(Run& run, int level) {
  Group g{run, "amaxres"};
  const int r = run.dynamic_allocation.maxres, s = run.dynamic_allocation.maxseq;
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
  // No command stores anything in gapdst: it keeps its first 3 x 3 elements
  // instead of growing with the square of MAXRES.
  SIZE(align, gapdst, {0, 0}, {2, 2});
  SIZE(align, alnacc, {r});
  SIZE(model, picres, {r, 3});
  SIZE(align2, caln2, {r, s});
  SIZE(align2, ccaln2, {r, s});
  // New positions of the alignment's character matrix are gaps.
  CharArray<2>& caln = run.align.caln;
  const int before = upper_or_0(caln, 1);
  if (SIZE(align, caln, {r, s}) == 0 && before < r) {
    for (int j = 1; j <= caln.upper(2); ++j)
      for (int i = before + 1; i <= r; ++i) caln(i, j) = '-';
  }
  SIZE(align, ccaln, {r, s});
  SIZE(model, resseg, {r});
  SIZE(model, resnam, {r});
  SIZE(model, resnum, {r});
  SIZE(model, chain, {r});
  SIZE(model2, res2nam, {r});
  SIZE(model2, res2num, {r});
  SIZE(model2, chain2, {r});
  return g.close(level);
}

bool amaxseq(Run& run, int level) {
  Group g{run, "amaxseq"};
  const int s = run.dynamic_allocation.maxseq, r = run.dynamic_allocation.maxres;
  // MAXSEQ keeps two entries beyond the counts of the TOP variables, so the
  // codes of one STRING variable (MVSPRM values) fill MVSPRM + 2 entries.
  // The error is counted by the plain statement that follows the limit, so
  // that the run, when it ends on it, has said both.
  if (s - 2 > MVSPRM) {
    wrtmsg(223, "amaxseq", {.err = 0, .I = {s - 2, MVSPRM}, .S = {"MVSPRM"}});
    wrtmsg(974, "amaxseq", {.err = {}});
  }
  const int before = upper_or_0(run.mem.memrange, 3);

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

  // New entries get the empty cache key, in the arrays that reach them.
  mem_common& m = run.mem;
  for (int e = before + 1; e <= s; ++e)
    for (int k = 1; k <= NMEMKIND; ++k) {
      if (m.memrange.contains(3, e)) m.memrange(1, k, e) = m.memrange(2, k, e) = "12@";
      if (m.memalnchn.contains(3, e)) m.memalnchn(1, k, e) = m.memalnchn(2, k, e) = '#';
      if (m.mematmfull.contains(2, e)) m.mematmfull(k, e) = "56@";
      if (m.memopt.contains(2, e)) m.memopt(k, e) = "56@";
    }
  return g.close(level);
}

bool amgrpatm(Run& run, int level) {
  Group g{run, "amgrpatm"};
  const int n = run.dynamic_allocation.mgrpatm;
  SIZE(atmcls, iattmod, {n});
  SIZE(restr, iarsr2, {n, n});
  SIZE(restr, iarsr, {n});
  SIZE(atmcls, grpatm, {n});
  return g.close(level);
}

bool ampairs(Run& run, int level) {
  Group g{run, "ampairs"};
  SIZE(restr, iapairs, {2, run.dynamic_allocation.mpairs});
  return g.close(level);
}

bool amprmacns(Run& run, int level) {
  Group g{run, "amprmacns"};
  SIZE(restr, pacsr, {run.dynamic_allocation.mprmacns});
  return g.close(level);
}

bool amprmcns(Run& run, int level) {
  Group g{run, "amprmcns"};
  SIZE(restr, pcsr, {run.dynamic_allocation.mprmcns});
  return g.close(level);
}

bool anbuckets(Run& run, int level) {
  Group g{run, "anbuckets"};
  const int n = run.dynamic_allocation.nbuckets;
  const int entries = static_cast<int>(
      std::min<std::int64_t>(std::int64_t{n} * MAXBCK, std::numeric_limits<int>::max()));
  run.hash.maxent = entries;
  SIZE(hash, ientry, {entries});
  SIZE(hash, jentry, {entries});
  SIZE(hash, nentries, {n});
  // The entry count never promises more than the entry lists hold.
  if (!g.ok) run.hash.maxent = std::min(run.hash.ientry.extent(1), run.hash.jentry.extent(1));
  return g.close(level);
}

bool amaxchn(Run& run, int level) {
  Group g{run, "amaxchn"};
  const int n = run.dynamic_allocation.maxchn;
  SIZE(seqsearch, iseqdb, {n});
  SIZE(seqsearch, nseqdb, {n});
  SIZE(seqsearch, codep, {n});
  return g.close(level);
}

bool amresdb(Run& run, int level) {
  Group g{run, "amresdb"};
  SIZE(seqsearch, seqdb, {run.dynamic_allocation.mresdb, 1});
  return g.close(level);
}

bool anpdbfil(Run& run, int level) {
  Group g{run, "anpdbfil"};
  const int n = run.pdbnam.npdbfil;
  SIZE(pdbnam, pdbfil, {n});
  SIZE(pdbnam, pdblst, {n});
  return g.close(level);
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
