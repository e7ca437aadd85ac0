/*
 * Places the atoms of a model at the mean position of their namesakes in the aligned template
 * residues. transfer_xyz reads the templates into run.qfx_dat, then goes through the model residue
 * by residue: from the residue to its alignment position, from there to each template's residue,
 * and by atom name to the atom. With a cluster cutoff, resclust first narrows the templates used
 * for that residue, so the reading has to come before it. Results go straight into run.model,
 * while the cluster tables are gathered as text and written after the loop.
 */
#include "coordinates/transfer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "alignment/clustering.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/words.h"
#include "residues/model_files.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int kReadUnit = 11, kMembersUnit = 14, kOccupancyUnit = 16;
// Distance of two template copies that cannot be compared (a template
// without that residue or with fewer atoms there).
constexpr float kApart = 1.0e10f;

// The atoms of residue r of a template: first atom and count, none when the
// template has no residue r.
std::pair<int, int> residue_atoms(const qfx_entry& s, int r) {
  if (r < 1 || r > s.nres) return {0, 0};
  const int first = s.iatmr1n(r);
  const int last = r < s.nres ? s.iatmr1n(r + 1) - 1 : s.natm;
  // The next residue's first atom ends this one: with firsts 10 and 18 the count is 8. The last
  // residue ends at natm, and an inverted range gives 0 instead of a negative count.
  return {first, std::max(0, std::min(last, s.natm) - first + 1)};
}

// RMS deviation or largest displacement of the same atom indices of two
// templates.
float copy_distance(const qfx_entry& a, const qfx_entry& b, int first, int count, bool rmsd) {
  // Atom k of one template is compared with atom k of the other, whatever their names. The range
  // was already cut to a's atoms by residue_atoms, so only b's end is checked here.
  if (count == 0 || first < 1 || first + count - 1 > b.natm) return kApart;
  double sum = 0.0, most = 0.0;
  for (int k = first; k < first + count; ++k) {
    const double dx = a.xn(k) - b.xn(k), dy = a.yn(k) - b.yn(k), dz = a.zn(k) - b.zn(k);
    const double d2 = dx * dx + dy * dy + dz * dz;
    sum += d2;
    most = std::max(most, d2);
  }
  // The root is taken once, at the end. Displacements of 1 and 3 give sqrt(10 / 2) = 2.236 as RMS
  // deviation and 3 as largest displacement.
  return static_cast<float>(std::sqrt(rmsd ? sum / count : most));
}

}  // namespace

std::vector<std::vector<int>> resclust(const qfx_dat_common& dat, int r, int n, float cutoff,
                                       bool rmsd) {
  std::vector<float> d(static_cast<std::size_t>(n) * std::max(n, 1), 0.0f);
  for (int i = 1; i <= n; ++i) {
    const auto [first, count] = residue_atoms(dat.entry(i), r);
    for (int j = i + 1; j <= n; ++j) {
      const float v = count == 0 ? kApart : copy_distance(dat.entry(i), dat.entry(j), first, count, rmsd);
      // Both halves of the flat n by n matrix are filled. For n = 3, templates 1 and 2 share the
      // elements 3 and 1; the diagonal keeps its 0.
      d[(i - 1) + (j - 1) * n] = d[(j - 1) + (i - 1) * n] = v;
    }
  }
  const std::vector<Merge> merges = wpga(d, n, n);
  // Clusters named by their smallest member; a merge below the cutoff joins.
  std::vector<std::vector<int>> members(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) members[i] = {i};
  for (const Merge& m : merges) {
    // Skips the merge without ending the loop, so nothing here relies on the heights being in
    // order. A height equal to the cutoff does not join.
    if (!(m.height < cutoff)) continue;
    auto& a = members[m.a];
    auto& b = members[m.b];
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    // The emptied slot marks a cluster taken up by another, and the collection below passes over
    // it.
    b.clear();
  }
  std::vector<std::vector<int>> clusters;
  for (int i = 1; i <= n; ++i)
    if (!members[i].empty()) clusters.push_back(std::move(members[i]));
  // Largest first by selection: of equal sizes the earlier stays ahead.
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    std::size_t best = k;
    for (std::size_t q = k + 1; q < clusters.size(); ++q)
      if (clusters[q].size() > clusters[best].size()) best = q;
    std::swap(clusters[k], clusters[best]);
  }
  return clusters;
}

void transfer_xyz(Run& run, const TransferOptions& options, int nseq) {
  constexpr std::string_view kRoutine = "transfer_xyz";
  const align_common& aln = run.align;
  model_common& m = run.model;
  if (aln.noaln != 0) wrtmsg(335, kRoutine);
  if (nseq <= 1) {
    // No template: the model keeps its coordinates.
    wrtmsg(336, kRoutine);
    return;
  }
  const int n = nseq - 1;
  TemplateSource src = template_source(run.top, kReadUnit);
  src.n = n;
  src.check_sequence = aln.noaln == 0;
  rdabrk(src, run.align, run.qfx_dat, run.mem, run.residues, run.pdbnam);
  const qfx_dat_common& dat = run.qfx_dat;

  const bool cluster = options.cluster_cut > 0.0f;
  if (cluster)
    wrtmsg(505, kRoutine, {.R = {options.cluster_cut}});
  else
    wrtmsg(506, kRoutine);
  // A sequence number beyond the array counts as a target of no residues. Then p is 0 for each
  // model residue and all atoms end up undefined.
  const int target_nres = nseq <= aln.nresn.extent(1) ? aln.nresn(nseq) : 0;
  if (target_nres != m.nres) wrtmsg(507, kRoutine, {.I = {target_nres, m.nres}});
  for (int i = 1; i <= std::min(m.nres, target_nres); ++i)
    if (m.irestyp(i) != aln.irestypn(i, nseq))
      wrtmsg(508, kRoutine, {.I = {i, m.irestyp(i), aln.irestypn(i, nseq)}});

  std::vector<int> occupancy(static_cast<std::size_t>(n) + 1, 0);
  std::string members, occupied;
  const bool rmsd = strgin(options.cluster_option, "RMSD");
  if (cluster) {
    const qfx_entry& t1 = dat.entry(1);
    // Clustering compares templates by residue and atom index, not through the alignment, so
    // differing sizes are reported here, and below for template 1 against the model.
    for (int i = 2; i <= n; ++i) {
      const qfx_entry& ti = dat.entry(i);
      if (ti.natm != t1.natm || ti.nres != t1.nres)
        wrtmsg(660, kRoutine, {.I = {i, t1.natm, ti.natm, t1.nres, ti.nres}});
    }
    if (t1.natm != m.natm || t1.nres != m.nres)
      wrtmsg(661, kRoutine, {.I = {t1.natm, m.natm, t1.nres, m.nres}});
  }

  std::vector<int> list;
  // Without clustering this list of all templates serves every residue; with it, the list is
  // replaced at each residue.
  for (int t = 1; t <= n; ++t) list.push_back(t);
  std::vector<StructView> views(static_cast<std::size_t>(n) + 1);
  for (int t = 1; t <= n; ++t) views[t] = structure_of(dat.entry(t)).lookup();
  const StructView model = model_view(m);
  int transferred = 0, missing = 0;
  for (int r = 1; r <= m.nres; ++r) {
    const int p = r <= target_nres ? aln.invaln(r, nseq) : 0;
    if (cluster) {
      // The largest cluster that holds a template aligned to this residue:
      // templates that have none (a gap there) form clusters of their own,
      // and taking one of them would leave the residue without coordinates
      // although another template gives them.
      const auto clusters = resclust(dat, r, n, options.cluster_cut, rmsd);
      const auto aligned = [&](const std::vector<int>& c) {
        return std::any_of(c.begin(), c.end(), [&](int t) { return p != 0 && aln.ialn(p, t) != 0; });
      };
      // The clusters come largest first, so the first hit is the largest one that can give
      // coordinates. With {1, 2} and {3}, where only template 3 is aligned, {3} is taken.
      const auto chosen = std::find_if(clusters.begin(), clusters.end(), aligned);
      // When no cluster has an aligned template the front one is still counted in the tables,
      // although its templates are all skipped in the atom loop.
      list = chosen != clusters.end() ? *chosen : clusters.empty() ? std::vector<int>{} : clusters.front();
      put_i(members, r, 5);
      put_i(members, static_cast<int>(clusters.size()), 5);
      put_i(members, static_cast<int>(list.size()), 5);
      members += '\n';
      for (int t : list) {
        ++occupancy[t];
        put_i(occupied, r, 5);
        put_i(occupied, t, 5);
        occupied += '\n';
      }
    }
    const int last = iatmr2(model.iatmr1, m.nres, m.natm, r);
    for (int a = std::max(m.iatmr1(r), 1); a <= std::min(last, m.natm); ++a) {
      const std::string_view name = m.atmnam(a).view();
      double sx = 0, sy = 0, sz = 0, sb = 0;
      int count = 0;
      for (int t : list) {
        // A template the reader did not accept has nothing to give.
        if (p == 0 || !dat.accepts(t)) continue;
        const int tr = aln.ialn(p, t);
        if (tr == 0) continue;
        const qfx_entry& s = dat.entry(t);
        int b = indxatm(name, tr, views[t]);
        // The end of a chain may name its oxygen differently. A model O takes OT1 from a
        // template's last residue, and below, an OT1 in the model's last residue takes the
        // template's O.
        if (b == 0 && m.atmnam(a) == "O" && tr == aln.nresn(t)) b = indxatm("OT1", tr, views[t]);
        if (b == 0 && m.atmnam(a) == "OT1" && r == m.nres) b = indxatm("O", tr, views[t]);
        if (b == 0 || b > s.natm) continue;
        sx += s.xn(b), sy += s.yn(b), sz += s.zn(b), sb += s.bison(b);
        ++count;
      }
      // The mean runs over the templates that really had the atom, not over the list: if two of
      // three give x = 1 and x = 2, the result is 1.5.
      if (count > 0) {
        m.x(a) = static_cast<float>(sx / count);
        m.y(a) = static_cast<float>(sy / count);
        m.z(a) = static_cast<float>(sz / count);
        m.biso(a) = static_cast<float>(sb / count);
        ++transferred;
      } else {
        m.x(a) = m.y(a) = m.z(a) = UNDEFINED_R;
        m.biso(a) = 0.0f;
        ++missing;
      }
    }
  }
  if (cluster) {
    write_file_in_chunks(kMembersUnit, "nmemb.dat", [&](TextChunks& c) { c.text += members; },
                         kRoutine);
    write_file_in_chunks(kOccupancyUnit, "occupancy.dat",
                         [&](TextChunks& c) { c.text += occupied; }, kRoutine);
    if (wrt_level(1)) {
      log_line("trfxyz___> The largest cluster occupancy:");
      for (int i = 1; i <= n; ++i) {
        std::string line = "           Template -1, occupancy: ";
        put_i(line, i, 4);
        put_i(line, occupancy[i], 6);
        log_line(line);
      }
    }
  }
  wrtmsg(511, kRoutine, {.I = {n, transferred, missing}});
}
