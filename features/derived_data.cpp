/*
 * Fills the derived arrays of each accepted template entry and skips the work when the stored key
 * shows they are current. The mk routines share one pattern: each builds a text of its settings
 * and hands for_stale_entries a function that computes the data and copies it into the entry's
 * 1-based arrays. getdata drives the process: it reads the structures if asked, runs the routines
 * its switches select, then reports and counts the accepted entries. Reading comes first because
 * the routines work on the accepted flags and coordinates it leaves.
 */
#include "features/derived_data.h"

#include <algorithm>
#include <vector>

#include "alignment/setmem.h"
#include "features/accessibility.h"
#include "features/dihedrals.h"
#include "features/neighbours.h"
#include "features/secondary_structure.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "residues/atom_names.h"
#include "residues/radii.h"
#include "state/align_common.h"
#include "state/mem_common.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int kStringKind = 3;

// The settings text of kind `kind` of entry e: the reading switches the
// structure was read with, then what the data of that kind depend on.
std::string settings(const DerivedRecords& r, int e, const std::string& own) {
  // The reading switches lead every key, so a structure read again with other switches has all its
  // derived data made anew, even when the routine's own settings are unchanged.
  return std::string(r.mem.memopt(MEM_ATOM_FILE, e).trimmed()) + own;
}

// Calls make(e, structure) for every accepted entry whose key of the kind is
// stale, after storing the new key.
template <class Make>
void for_stale_entries(const DerivedRecords& r, int n, int kind, const std::string& own, Make&& make) {
  // The count is cut to the extents of both arrays indexed by entry, so a larger n is harmless
  // here.
  const int last = std::min({n, r.dat.accepts.extent(1), r.mem.memopt.extent(2)});
  for (int e = 1; e <= last; ++e) {
    if (!r.dat.accepts(e)) continue;
    const std::string key = settings(r, e, own);
    if (!notmem(kind, e, r.aln, r.mem, key)) continue;
    // From here on the entry counts as current for this kind, so make has to fill the data
    // completely.
    setmem(kind, e, true, r.aln, r.mem, key);
    qfx_entry& s = r.dat.entry(e);
    make(e, s, structure_of(s));
  }
}

std::vector<int> residue_types(const align_common& aln, int e, int nres) {
  // Residues beyond the extent of irestypn keep type 0, for which the accessibility values are
  // zeros.
  std::vector<int> t(static_cast<std::size_t>(std::max(nres, 0)), 0);
  for (int i = 1; i <= nres && i <= aln.irestypn.extent(1); ++i) t[static_cast<std::size_t>(i - 1)] = aln.irestypn(i, e);
  return t;
}

}  // namespace

DerivedRecords derived_records(Run& run) {
  return {run.align, run.qfx_dat, run.mem, run.residues};
}

void mkapsa(const DerivedRecords& r, int n, const topol_common& topol, const radii_common& radii,
            const AccessibilitySettings& acc) {
  if (topol.ntres == 0) wrtmsg(293, "mkapsa");
  // The index is clamped before it enters the key, so requests for value 10 and value 12 share one
  // key and one result. The default settings give the text " A1 1.400 0.100 V1".
  const int v = std::clamp(acc.value, 1, 10);
  const std::string own = " A" + std::to_string(acc.type) + fmt_f(acc.probe, 6, 3) +
                          fmt_f(acc.step, 6, 3) + " V" + std::to_string(v);
  // Column 1 of the radius library, unscaled.
  std::vector<float> type_radius(static_cast<std::size_t>(std::max(radii.ntyp, 0)));
  for (int t = 1; t <= radii.ntyp; ++t) type_radius[static_cast<std::size_t>(t - 1)] = radii.radtyp[t][1];
  // Declared outside the function below, so the count passed to iup2crm carries on from one entry
  // to the next.
  int warned = 0;
  for_stale_entries(r, n, MEM_ACCESSIBILITY, own, [&](int e, qfx_entry& s, const StructureView& view) {
    const std::vector<int> restyp = residue_types(r.aln, e, s.nres);
    std::vector<int> atom_type(static_cast<std::size_t>(std::max(s.natm, 0)));
    for (int a = 1; a <= s.natm; ++a) {
      const int res = s.iresatmn(a);
      // An atom whose residue index is out of range is looked up with residue type 0.
      const int t = res >= 1 && res <= s.nres ? restyp[static_cast<std::size_t>(res - 1)] : 0;
      atom_type[static_cast<std::size_t>(a - 1)] = iup2crm(r.rt, topol, radii, s.atmnamn(a).view(), t, warned);
    }
    std::vector<float> radius(atom_type.size()), area(atom_type.size());
    std::vector<ResidueAccessibility> values(static_cast<std::size_t>(std::max(s.nres, 0)));
    // Fresh copies for each entry, because psa takes both by reference and a value of exactly 0
    // may be replaced by a default; the key keeps the values as requested.
    float probe = acc.probe, step = acc.step;
    psa(acc.type, probe, step, view, atom_type, type_radius, restyp, radius, area, values);
    alloc(s.acc, {1}, {std::max(s.nres, 1)}, false);
    // Only one of the ten values is kept per residue, so choosing another needs a new computation,
    // which the V part of the key brings about.
    for (int i = 1; i <= s.nres; ++i) s.acc(i) = values[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(v - 1)];
  });
}

void mkangh(const DerivedRecords& r, int n, float contact, int limit, int sidechain) {
  const std::string own = " N" + fmt_f(contact, 6, 2) + " L" + std::to_string(limit) +
                          " S" + std::to_string(sidechain);
  // The clamp comes after the key is built, so the key records the limit as passed in. The range
  // keeps every list within the first dimension of ineigh.
  limit = std::clamp(limit, 1, qfx_entry::MAXNGH);
  for_stale_entries(r, n, MEM_NEIGHBOURS, own, [&](int, qfx_entry& s, const StructureView& view) {
    const int nr = std::max(s.nres, 1);
    alloc(s.neigh, {1}, {nr}, false);
    alloc(s.ineigh, {1, 1}, {qfx_entry::MAXNGH, nr}, false);
    std::vector<int> list(static_cast<std::size_t>(nr) * static_cast<std::size_t>(limit));
    neighs(view, contact, limit, span1(s.neigh), list);
    // The two layouts have different strides, limit in list and MAXNGH in ineigh, so the lists are
    // copied element by element. With a limit of 4, neighbour 2 of residue 3 is at list index 2 *
    // 4 + 1 = 9. Elements past neigh(i) are not filled here.
    for (int i = 1; i <= s.nres; ++i)
      for (int j = 1; j <= s.neigh(i); ++j)
        s.ineigh(j, i) = list[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(limit) + static_cast<std::size_t>(j - 1)];
  });
}

void mkadih(const DerivedRecords& r, int n, const dihlib_common& lib) {
  // The key holds a fixed mark and no settings; if a setting is ever added to this routine, it
  // must go into this text too.
  for_stale_entries(r, n, MEM_DIHEDRALS, " D", [&](int, qfx_entry& s, const StructureView& view) {
    const int nr = std::max(s.nres, 1);
    // At least one row is allocated, even for a structure without residues. diheds writes straight
    // into this array, with nr as its row count.
    alloc(s.dih, {1, 1}, {nr, MDIHTYP}, false);
    diheds(view, DihedralFlags{}, lib, r.rt, std::span<float>(s.dih.data(), static_cast<std::size_t>(s.dih.size())), nr);
  });
}

// getdata has no switch for this routine or for mkamcc; a caller that needs their data calls them
// itself, after the structures are read.
void mkass(const DerivedRecords& r, int n, const sstruc_common& lib) {
  for_stale_entries(r, n, MEM_SECONDARY, " S", [&](int, qfx_entry& s, const StructureView& view) {
    const SecondaryStructure ss = defss(view, lib);
    alloc(s.isstruc, {1}, {std::max(s.nres, 1)}, false);
    for (int i = 1; i <= s.nres; ++i) s.isstruc(i) = ss.code[static_cast<std::size_t>(i - 1)];
  });
}

void mkamcc(const DerivedRecords& r, int n) {
  for_stale_entries(r, n, MEM_CURVATURE, " C", [&](int, qfx_entry& s, const StructureView& view) {
    const std::vector<float> curv = defmcc(view);
    alloc(s.curvn, {1}, {std::max(s.nres, 1)}, false);
    for (int i = 1; i <= s.nres; ++i) s.curvn(i) = curv[static_cast<std::size_t>(i - 1)];
  });
}

int getdata(Run& run, const std::array<int, 15>& needdata, const AccessibilitySettings& acc,
            int n) {
  top_common& top = run.top;
  if (n < 0) n = top.len(kStringKind, topvar::ALIGN_CODES);
  if (needdata[needs::atom_files]) {
    TemplateSource src = template_source(top);
    // A caller's n can shorten the list of templates to read but not lengthen it.
    src.n = std::min(src.n, n);
    rdabrk(src, run.align, run.qfx_dat, run.mem, run.residues, run.pdbnam);
  }
  const DerivedRecords r = derived_records(run);
  if (needdata[needs::accessibility]) mkapsa(r, n, run.topol, run.radii, acc);
  if (needdata[needs::neighbours])
    mkangh(r, n, run.qfx_dat.distngh, qfx_entry::MAXNGH, run.qfx_dat.sdchngh);
  if (needdata[needs::dihedrals]) mkadih(r, n, run.dihlib());
  int accepted = 0;
  for (int e = 1; e <= std::min(n, run.qfx_dat.accepts.extent(1)); ++e) {
    // The entry number is capped at MSVAL to stay within the stored codes.
    const std::string& code = top.s(topvar::ALIGN_CODES, std::min(e, top_common::MSVAL));
    if (run.qfx_dat.accepts(e)) {
      ++accepted;
      wrtmsg(643, "getdata", {.S = {code}});
    } else {
      wrtmsg(288, "getdata", {.S = {code}});
    }
  }
  wrtmsg(289, "getdata", {.I = {n, accepted}});
  run.qfx_dat.naccepts = accepted;
  // naccepts is replaced but nprot accumulates: two calls that each accept 3 entries leave
  // naccepts at 3 and raise nprot by 6.
  run.qfx_qfx.nprot += accepted;
  return accepted;
}
