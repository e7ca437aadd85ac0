#include "aligners/malign3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "aligners/block_align.h"
#include "aligners/chain_breaks.h"
#include "aligners/dp_kernel.h"
#include "aligners/framework.h"
#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/least_squares.h"
#include "alignment/setmem.h"
#include "features/template_reader.h"
#include "foundation/files.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/atom_names.h"
#include "residues/pdb_write.h"
#include "state/growth.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int ATOM_UNIT = 11, FIT_UNIT = 14, LOG_UNIT = 6;
constexpr std::string_view kRoutine = "malign3d";

std::span<float> coords(RealArray<1>& c, int n) { return {c.data(), std::size_t(n)}; }
std::span<const int> reps(const qfx_entry& s, int n) { return {s.idsta1.data(), std::size_t(n)}; }

// Superposes entry j on the framework (entry f) through the positions where
// both have a point or a residue; all atoms of entry j move. The DRMS values
// of the fit are not used.
Fit2Result onto_framework(const AlnView& a, qfx_dat_common& dat, int f, int j, float cutoff) {
  qfx_entry& fw = dat.entry(f);
  qfx_entry& s = dat.entry(j);
  const int npts = a.nresn(f);
  return fit2xyz(coords(fw.xn, npts), coords(fw.yn, npts), coords(fw.zn, npts), coords(s.xn, s.natm),
                 coords(s.yn, s.natm), coords(s.zn, s.natm), reps(fw, npts), reps(s, s.nres), s.natm,
                 npts, s.nres, {a.ialn_col(f), std::size_t(*a.naln)}, {a.ialn_col(j), std::size_t(*a.naln)},
                 *a.naln, cutoff, false);
}

// The conserved-region listing after message 332.
void listing(const AlnView& a, const qfx_dat_common& dat, int n, int f, int cycle) {
  if (!wrt_level(1)) return;
  wrtmsg(332, kRoutine, {.I = {cycle}});
  wrvertaln(LOG_UNIT, n, f, a, dat);
}

// The fitted structure of entry e written as a PDB file from memory.
void write_fitted(Run& run, int e, const std::string& name, bool no_ter) {
  const qfx_entry& s = run.qfx_dat.entry(e);
  std::vector<PdbResName> pdbres(std::size_t(std::max(s.nres, 1)));
  std::vector<AtomName> pdbatm(std::size_t(std::max(s.natm, 1)));
  crm2pdb(run.residues, {s.resnamn.data(), std::size_t(s.nres)}, {s.iresatmn.data(), std::size_t(s.natm)},
          {s.atmnamn.data(), std::size_t(s.natm)}, s.natm, s.nres, pdbres, pdbatm);
  // The residue names as the atom file gave them, hetero groups the
  // residue library does not know included.
  if (static_cast<int>(s.resnam_pdb.size()) == s.nres)
    std::copy(s.resnam_pdb.begin(), s.resnam_pdb.end(), pdbres.begin());
  PdbStructure p;
  p.x = {s.xn.data(), std::size_t(s.natm)};
  p.y = {s.yn.data(), std::size_t(s.natm)};
  p.z = {s.zn.data(), std::size_t(s.natm)};
  p.biso = {s.bison.data(), std::size_t(s.natm)};
  p.resnam = {pdbres.data(), std::size_t(s.nres)};
  p.resnum = {s.resnumn.data(), std::size_t(s.nres)};
  p.chain = {s.chainn.data(), std::size_t(s.nres)};
  p.atmnam = {pdbatm.data(), std::size_t(s.natm)};
  p.iresatm = {s.iresatmn.data(), std::size_t(s.natm)};
  p.natm = s.natm;
  p.nres = s.nres;
  // Segments end where the chain changes, and at the last atom.
  std::vector<int> segends;
  for (int r = 1; r < s.nres; ++r)
    if (s.chainn(r) != s.chainn(r + 1)) segends.push_back(s.iatmr1n(r + 1) - 1);
  segends.push_back(s.natm);
  wrpdb(FIT_UNIT, name, run.residues, p, segends, no_ter);
}

// The fitted-file name of entry e: its atom file with "_fit.pdb", in the
// directory of the atom file read unless the current directory is asked for.
std::string fitted_name(const AlnView& a, const align_common& aln, int e, bool current_directory) {
  const std::string name = rootfn3(std::string(alntext::trim(a.atom_file(e))) + "_fit.pdb");
  return current_directory ? name : direct(aln.atmfull(e).str()) + name;
}

}  // namespace

void malign3d(Run& run, Malign3dOptions& opt) {
  const ErrorsSince failed;  // an earlier error is not this command's
  top_common& top = run.top;
  const AlnView entries = aln_view(run.align, top);
  const int n = *entries.ncodes;
  if (opt.overhang >= opt.diagonal) wrtmsg(316, kRoutine, {.I = {opt.diagonal, opt.overhang}});
  const bool from_alignment =
      entries_from_alignment(entries, aln_codes(run.residues), run.align.noaln == 0, n);
  if (n <= 1) {
    wrtmsg(327, kRoutine, {.I = {n}});
    return;
  }
  const int f = n + 1;
  if (f > entries.maxseq) {
    wrtmsg(223, kRoutine, {.I = {f, entries.maxseq}, .S = {"MAXSEQ"}});
    return;
  }
  TemplateSource src = template_source(top, ATOM_UNIT);
  src.n = n;
  src.check_sequence = from_alignment;
  rdabrk(src, run.align, run.qfx_dat, run.mem, run.residues, run.pdbnam);
  int total = 0;
  for (int e = 1; e <= n; ++e) {
    // An entry without its structure would be superposed from data that
    // were not read for it: the command stops here (the reader said why).
    if (!run.qfx_dat.accepts(e)) return;
    total += run.qfx_dat.entry(e).nres;
  }
  // Room for the progressive alignment: at most every residue at a position
  // of its own.
  if (total + 30 > run.dynamic_allocation.maxres)
    update_maxres_maxatm(run, report_level(top), std::max(top.i(topvar::MIN_RESIDUES), total + 30), 0,
                         opt.fit ? 2.0f : 1.0f);
  const AlnView a = aln_view(run.align, top);
  if (total > a.maxres) return;  // the sizing has reported it
  if (!from_alignment) alignment_of_structures(a, run.qfx_dat, run.residues, n);
  const AlnCodes& rc = aln_codes(run.residues);
  // The entries' chain breaks, lost to the realignment, go back afterwards;
  // the framework's positions move with the columns put in for them.
  ChainBreaks breaks = opt.fit ? chain_breaks(a, rc, n) : ChainBreaks{};
  breaks.after.resize(std::size_t(f));
  for (int e = 1; e <= n; ++e)
    if (!representative_atoms(run.qfx_dat.entry(e), opt.fit_atom)) return;

  qfx_dat_common& dat = run.qfx_dat;
  const float cutoff = 2.0f * opt.gap_extend;
  mkfrw(dat, run.mem, a, run.align, f, 1, allhere);
  wrtmsg(328, kRoutine, {.I = {a.nresn(f)}});
  if (a.nresn(f) < 3) {
    wrtmsg(329, kRoutine, {.I = {a.nresn(f)}});
    return;
  }
  std::vector<float> kept, s;
  DpWork work;
  int cycle = 0;
  for (;;) {
    ++cycle;
    const int start_points = a.nresn(f);
    int it = 0;
    float change = 0.0f;
    bool settled = false;
    while (it < opt.max_iterations) {
      ++it;
      const qfx_entry& fw = dat.entry(f);
      const int old_points = a.nresn(f);
      kept.assign(std::size_t(3 * old_points), 0.0f);
      for (int k = 1; k <= old_points; ++k) {
        kept[std::size_t(3 * (k - 1))] = fw.xn(k);
        kept[std::size_t(3 * (k - 1) + 1)] = fw.yn(k);
        kept[std::size_t(3 * (k - 1) + 2)] = fw.zn(k);
      }
      for (int j = 1; j <= n; ++j) {
        const Fit2Result fit = onto_framework(a, dat, f, j, cutoff);
        if (!fit.done || failed()) return;
      }
      mkfrw(dat, run.mem, a, run.align, f, n, allhere);
      // Root-mean-square move of the points that the old and new framework share.
      const qfx_entry& now = dat.entry(f);
      const int common = std::min(old_points, a.nresn(f));
      double sum = 0.0;
      for (int k = 1; k <= common; ++k) {
        const double dx = now.xn(k) - kept[std::size_t(3 * (k - 1))];
        const double dy = now.yn(k) - kept[std::size_t(3 * (k - 1) + 1)];
        const double dz = now.zn(k) - kept[std::size_t(3 * (k - 1) + 2)];
        sum += dx * dx + dy * dy + dz * dz;
      }
      change = common > 0 ? float(std::sqrt(sum / common)) : 0.0f;
      settled = change < 1.0e-5f;
      if (settled) break;
    }
    wrtmsg(330, kRoutine, {.I = {cycle, it}, .R = {change}});
    if (!settled) wrtmsg(331, kRoutine, {.I = {cycle, it}, .R = {change}});
    if (opt.very_long) listing(a, dat, n, f, cycle);
    if (!opt.fit) break;

    for (int j = 2; j <= n; ++j) {
      rm3empty(a.ialn_, a.maxres, j - 1, *a.naln);
      mkfrw(dat, run.mem, a, run.align, f, j - 1, onehere);
      const int npts = a.nresn(f);
      if (*a.naln != npts) wrtmsg(316, kRoutine, {.I = {*a.naln, npts}});
      const qfx_entry& fw = dat.entry(f);
      const qfx_entry& sj = dat.entry(j);
      s.assign(std::size_t(std::max(npts, 1)) * std::size_t(std::max(sj.nres, 1)), 0.0f);
      for (int r = 1; r <= sj.nres; ++r) {
        const int at = sj.idsta1(r);
        if (at <= 0) continue;
        for (int p = 1; p <= npts; ++p) {
          const float dx = fw.xn(p) - sj.xn(at), dy = fw.yn(p) - sj.yn(at), dz = fw.zn(p) - sj.zn(at);
          s[std::size_t(r - 1) * std::size_t(npts) + std::size_t(p - 1)] = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
      }
      DpOptions dp{opt.gap_open, opt.gap_extend, opt.diagonal, 1.0f, opt.overhang, opt.local, opt.matrix_offset};
      DpPath path{{a.ialn_col(f), std::size_t(a.maxres)}, {a.ialn_col(j), std::size_t(a.maxres)}};
      align9(ScoreView{s.data(), std::max(npts, 1)}, npts, sj.nres, dp, path, work);
      opt.overhang = dp.overhang;
      if (!path.complete || failed()) return;
      const int m = path.count;
      for (int p = m + 1; p <= a.maxres; ++p) a.ialn(p, j) = 0;
      int r = *a.naln;
      disperse({a.ialn_col(f), std::size_t(m)}, m, a.ialn_col(1), a.maxres, j - 1, r);
      *a.naln = m;
      for (int p = 1; p <= m; ++p) {
        bool any = false;
        for (int e = 1; e <= j && !any; ++e) any = a.ialn(p, e) > 0;
        if (!any) wrtmsg(247, kRoutine, {.I = {p, j}});
      }
    }
    mkfrw(dat, run.mem, a, run.align, f, n, allhere);
    rstaln(a, rc, n);
    if (opt.long_output) listing(a, dat, n, f, cycle);
    const bool changed = a.nresn(f) != start_points;
    if (cycle < std::min(3, opt.max_cycles) || (changed && cycle < opt.max_cycles)) continue;
    if (changed) wrtmsg(334, kRoutine, {.I = {cycle, a.nresn(f)}});
    break;
  }

  if (wrt_level(1)) {
    log_line("");
    log_line("Least-squares dynamic programming alignment:");
    log_line("     FIT_ATOMS atoms for alignment     : " + std::string(alntext::trim(opt.fit_atom)));
    log_line(fmt_line("(a,f9.4)", "     Max dist from frw for equivalence : ", cutoff));
    log_line(fmt_line("(a,f9.4)", "     Gap introduction penalty          : ", opt.gap_open));
    log_line(fmt_line("(a,f9.4)", "     Gap extension penalty             : ", opt.gap_extend));
    log_line(fmt_line("(a,i9)", "     Numb of residues in framework     : ", a.nresn(f)));
  }
  if (!opt.long_output) listing(a, dat, n, f, cycle);
  if (breaks.any()) restore_chain_breaks(a, rc, breaks);
  run.align.noaln = 0;

  if (!opt.write_fit) return;
  if (opt.whole_pdb) {
    for (int e = 1; e <= n; ++e)
      for (int kind = 1; kind <= NMEMKIND; ++kind) setmem(kind, e, false, run.align, run.mem);
    rdabrk(src, run.align, dat, run.mem, run.residues, run.pdbnam);
    for (int e = 1; e <= n; ++e)
      if (!dat.accepts(e) || !representative_atoms(dat.entry(e), opt.fit_atom)) return;
  }
  std::vector<std::string> written;  // the fitted-file names of this command
  for (int e = 1; e <= n; ++e) {
    std::string name = fitted_name(a, run.align, e, opt.current_directory);
    if (std::find(written.begin(), written.end(), name) != written.end()) {
      // Two entries of one atom file (two chains of an entry): the later one
      // is written under its code, so that neither overwrites the other.
      const std::string taken = name;
      const std::string dir = direct(name);
      name = dir + std::string(alntext::trim(a.code(e))) + "_fit.pdb";
      if (std::find(written.begin(), written.end(), name) != written.end())
        name = dir + std::string(alntext::trim(a.code(e))) + "_" + std::to_string(e) + "_fit.pdb";
      wrtmsg(955, "malign3d", {.I = {e}, .S = {taken, name}});
    }
    written.push_back(name);
    // The file writer puts the text in place only when it is complete, keeps
    // a symbolic link naming its file and refuses a file that cannot be
    // written, as for every other output file.
    if (opt.whole_pdb) {
      const Fit2Result fit = onto_framework(a, dat, f, e, cutoff);
      if (!fit.done || failed()) return;
      float rot[3][3], t[3];
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rot[r][c] = fit.stats.motion.r[std::size_t(r + 3 * c)];
        t[r] = fit.stats.motion.t[std::size_t(r)];
      }
      wrpdb3(ATOM_UNIT, FIT_UNIT, run.align.atmfull(e).str(), name, rot, t);
    } else {
      write_fitted(run, e, name, opt.no_ter);
    }
  }
}
