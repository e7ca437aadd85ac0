#include "topology/patch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/atom_specs.h"
#include "residues/residue_types.h"
#include "state/intcr_common.h"
#include "state/mkilst_common.h"
#include "state/run.h"
#include "state/topol_common.h"

namespace {

constexpr std::string_view kDeleted = "####";

// The largest residue position that the references of entry e name.
int largest_position(const topol_common& top, int e) {
  int k = 0;
  auto see = [&](std::string_view ref) { k = std::max(k, std::max(parse_ref(ref).position, 1)); };
  for (int j = 0; j < top.ntatm[e] && j < topol_common::MAPRES; ++j) see(top.tatnam[e][j].view());
  auto groups = [&](const auto& list) {
    for (const auto& g : list)
      for (const auto& ref : g) see(ref.view());
  };
  groups(top.tbnd[e]);
  groups(top.tang[e]);
  groups(top.tdih[e]);
  groups(top.timp[e]);
  groups(top.tdlbnd[e]);
  groups(top.tdlang[e]);
  groups(top.tdldih[e]);
  groups(top.tdlimp[e]);
  for (const auto& ic : top.tic[e])
    for (const auto& ref : ic.ticnam) see(ref.view());
  for (const auto& d : top.tdlatm[e]) see(d.view());
  return k;
}

// An atom of residue r named by a reference, among atoms 1 to natm of the
// residue's own range (the last residue's range ends at natm).
int atom_in_range(const model_common& m, int natm, int r, std::string_view name) {
  if (r < 1 || r > m.nres) return 0;
  StructView s = model_view(m);
  s.natm = natm;
  return indxatm(name, r, s);
}

// Moves element i of a per-atom array to map[i - 1] for the atoms 1 to n that
// stay.
template <class T>
void reorder(Resizable<T, 1>& a, const AtomMap& am, int n) {
  if (a.extent(1) < n) return;
  std::vector<T> moved(static_cast<std::size_t>(am.natm));
  for (int i = 1; i <= n; ++i)
    if (const int j = am.map[i - 1]; j > 0) moved[j - 1] = a(i);
  std::copy(moved.begin(), moved.end(), a.data());
}

template <class T>
void reorder_columns(Resizable<T, 2>& a, const AtomMap& am, int n) {
  if (a.extent(1) < n) return;
  std::vector<T> moved(static_cast<std::size_t>(am.natm));
  for (int c = 1; c <= a.extent(2); ++c) {
    for (int i = 1; i <= n; ++i)
      if (const int j = am.map[i - 1]; j > 0) moved[j - 1] = a(i, c);
    for (int j = 1; j <= am.natm; ++j) a(j, c) = moved[j - 1];
  }
}

// Every per-atom array of the model follows its atom; the selection lists
// are renumbered, their deleted atoms dropped and their pseudo atoms moved
// with the new atom count.
void compact_atoms(model_common& m, const AtomMap& am, int n0, int n) {
  reorder(m.iresatm, am, n);
  reorder(m.iattyp, am, n);
  reorder(m.charge, am, n);
  reorder(m.atmnam, am, n);
  reorder(m.iatta, am, n);
  reorder(m.radii, am, n);
  reorder(m.x, am, n);
  reorder(m.y, am, n);
  reorder(m.z, am, n);
  reorder(m.vx, am, n);
  reorder(m.vy, am, n);
  reorder(m.vz, am, n);
  reorder(m.biso, am, n);
  reorder(m.atmacc, am, n);
  reorder(m.natngh, am, n);
  reorder_columns(m.picatm, am, n);

  const int shift = am.natm - n0;
  for (int s = 1; s <= 3 && s <= m.indats.extent(2); ++s) {
    const int last = s == 1 ? std::max(m.natselp, m.natsel[0]) : m.natsel[s - 1];
    int kept = 0, real = 0;
    for (int j = 1; j <= std::min(last, m.indats.extent(1)); ++j) {
      const int a = m.indats(j, s);
      int b = 0;
      if (a >= 1 && a <= n0)
        b = am.map[a - 1], real += b > 0;
      else if (a > n0)
        b = a + shift;  // a pseudo atom after the real atoms
      if (b > 0) m.indats(++kept, s) = b;
    }
    if (s == 1) {
      m.natsel[0] = real;
      m.natselp = kept;
    } else {
      m.natsel[s - 1] = kept;
    }
  }
  if (m.natmps >= n0) m.natmps += shift;
}

// First atom of every residue from the residue index of each atom; a
// residue without atoms gets an empty range before the next residue's atoms.
void first_atoms(model_common& m, int natm) {
  for (int r = 1; r <= m.nres; ++r) m.iatmr1(r) = 0;
  for (int a = natm; a >= 1; --a) {
    const int r = m.iresatm(a);
    if (r >= 1 && r <= m.nres) m.iatmr1(r) = a;
  }
  int next = natm + 1;
  for (int r = m.nres; r >= 1; --r) {
    if (m.iatmr1(r) == 0) m.iatmr1(r) = next;
    next = m.iatmr1(r);
  }
}

int newind(const AtomMap& am, int n, int a) {
  if (a == 0) return 0;
  if (a < 1 || a > n) {
    wrtmsg(247, "newind", {.I = {a, n}});
    return 0;
  }
  return am.map[a - 1];
}

void picren(intcr_common& ic, const AtomMap& am, int n) {
  for (int e = 1; e <= ic.nic; ++e) {
    ic.iar(e) = newind(am, n, ic.iar(e));
    ic.jar(e) = newind(am, n, ic.jar(e));
    ic.kar(e) = newind(am, n, ic.kar(e));
    ic.lar(e) = newind(am, n, ic.lar(e));
  }
}

// Position of the first feature whose atoms equal `atoms` in the same or in
// the reverse order, 0 when none.
template <std::size_t N>
int ifndint(const std::array<int, N>& atoms, const IntArray<2>& list, int count) {
  for (int f = 1; f <= count; ++f) {
    bool same = true, reverse = true;
    for (std::size_t k = 0; k < N; ++k) {
      const int a = list(static_cast<int>(k) + 1, f);
      same = same && a == atoms[k];
      reverse = reverse && a == atoms[N - 1 - k];
    }
    if (same || reverse) return f;
  }
  return 0;
}

// Renumbers one feature list through the map and removes the features that
// lost an atom or that the entry's DELE lines of the kind name.
template <std::size_t N>
void pfeatdel(IntArray<2>& list, int& count, const std::vector<topol_common::RefGroup<N>>& dele,
              const AtomMap& am, int n, const AtomIndex& index, ResidueList residues, int nres) {
  for (int f = 1; f <= count; ++f)
    for (int k = 1; k <= static_cast<int>(N); ++k) {
      const int a = list(k, f);
      list(k, f) = a >= 1 && a <= n ? am.map[a - 1] : 0;
    }
  std::vector<char> keep(static_cast<std::size_t>(count), 1);
  for (const auto& group : dele) {
    std::array<int, N> atoms{};
    bool all = true;
    for (std::size_t k = 0; k < N; ++k) {
      const LibraryRef r = parse_ref(group[k].view());
      const int res = ref_residue(r, residues);
      atoms[k] = res >= 1 && res <= nres ? index.find(res, r.name) : 0;
      all = all && atoms[k] > 0;
    }
    if (!all) continue;
    if (const int f = ifndint(atoms, list, count)) keep[f - 1] = 0;
  }
  int kept = 0;
  for (int f = 1; f <= count; ++f) {
    bool whole = keep[f - 1] != 0;
    for (int k = 1; k <= static_cast<int>(N) && whole; ++k) whole = list(k, f) > 0;
    if (!whole) continue;
    ++kept;
    for (int k = 1; k <= static_cast<int>(N); ++k) list(k, kept) = list(k, f);
  }
  count = kept;
}

void write_summary(const TopologyRecords& rec, ResidueList list, std::string_view name) {
  const model_common& m = rec.mdl;
  std::string line = "patch_______> segment topology patched using RTF:  ";
  for (int r : list) {
    line += m.resnum(r).view();
    line += ' ';
  }
  line += ";  ";
  for (int r : list) {
    line += m.resnam(r).view();
    line += ' ';
  }
  line += ";  ";
  line += trim_both(name);
  line += ' ';
  log_line(line);
  write_topology_counts(rec);
}

// A residue as the messages name it: number and chain ("30:A").
std::string residue_id(const model_common& m, int r) {
  return std::string(trim_both(rnumchn(m.resnum(r).view(), m.chain(r))));
}

// The charge a residue is to carry after a patch, judged by the charges of
// the topology file: its charge before, plus the file charges of the patch's
// atoms in it, less the file charges of the atoms the patch replaces or
// deletes there. A submodel spreads the charges of the atoms it removes (the
// hydrogens of a heavy-atom model) over each entry apart, so the charges that
// a patch replaces carry shares of the residue's removed atoms, and the
// residue's own atoms that the submodel removed count here as the file has
// them. An atom that an earlier patch added counts with its charge in the
// model, and one that an earlier patch deleted not at all.
struct ChargeTarget {
  int residue = 0;
  double charge = 0.0;
};

std::vector<ChargeTarget> patched_charges(const TopologyRecords& rec, ResidueList list, int e) {
  const model_common& m = rec.mdl;
  const topol_common& top = rec.top;
  std::vector<ChargeTarget> out;
  auto target = [&](int r) -> double& {
    for (auto& t : out)
      if (t.residue == r) return t.charge;
    double q = 0.0;
    for (int a = 1; a <= m.natm; ++a)
      if (m.iresatm(a) == r) q += m.charge(a);
    out.push_back({r, q});
    return out.back().charge;
  };
  // The charge residue r loses with its atom `name`.
  auto taken = [&](int r, std::string_view name) -> double {
    const int a = atom_in_range(m, m.natm, r, name);
    const int t = m.irestyp(r);
    if (t >= 1 && t <= topol_common::MRESTYP) {
      const int re = t - 1;
      for (const auto& f : top.tfilatm[re]) {
        if (!(f.name == name)) continue;
        bool kept = false;  // by the submodel
        for (int j = 0; j < std::min(top.ntatm[re], topol_common::MAPRES); ++j)
          kept = kept || top.tatnam[re][j] == name;
        return a == 0 && kept ? 0.0 : f.charge;
      }
    }
    return a > 0 ? m.charge(a) : 0.0;
  };
  for (const auto& f : top.tfilatm[e]) {
    const LibraryRef ref = parse_ref(f.name.view());
    const int r = ref_residue(ref, list);
    if (r < 1 || r > m.nres) continue;
    const double lost = taken(r, ref.name);
    target(r) += f.charge - lost;
  }
  for (const auto& d : top.tdlatm[e]) {
    const LibraryRef ref = parse_ref(d.view());
    const int r = ref_residue(ref, list);
    if (r < 1 || r > m.nres) continue;
    const double lost = taken(r, ref.name);
    target(r) -= lost;
  }
  return out;
}

// Brings each patched residue's charges to its target as a submodel brings
// an entry's to its total: each charge changes in proportion to its size. A
// residue whose atoms carry no charge takes the difference in equal shares.
void rescale_charges(model_common& m, const std::vector<ChargeTarget>& targets) {
  for (const auto& [r, want] : targets) {
    double q = 0.0, size = 0.0;
    int n = 0;
    for (int a = 1; a <= m.natm; ++a)
      if (m.iresatm(a) == r) q += m.charge(a), size += std::fabs(m.charge(a)), ++n;
    if (n == 0 || std::fabs(want - q) <= 1.0e-5) continue;
    const double f = size > 1.0e-6 ? (want - q) / size : 0.0;
    for (int a = 1; a <= m.natm; ++a) {
      if (m.iresatm(a) != r) continue;
      const double c = m.charge(a);
      m.charge(a) = static_cast<float>(size > 1.0e-6 ? c + f * std::fabs(c) : c + (want - q) / n);
    }
  }
}

}  // namespace

AtomMap patmdel_map(const model_common& m, int n0, int n) {
  const int nres = m.nres;
  // The existing atoms of each residue in index order (atoms of no residue
  // last), and the atoms the patch appended to each residue.
  std::vector<std::vector<int>> existing(static_cast<std::size_t>(nres) + 2),
      appended(static_cast<std::size_t>(nres) + 2);
  auto bucket = [&](int r) { return static_cast<std::size_t>(r >= 1 && r <= nres ? r : nres + 1); };
  for (int a = 1; a <= n0; ++a) existing[bucket(m.iresatm(a))].push_back(a);
  for (int a = n0 + 1; a <= n; ++a) appended[bucket(m.iresatm(a))].push_back(a);

  AtomMap am;
  am.map.assign(static_cast<std::size_t>(n), 0);
  int c = 0;
  for (std::size_t r = 1; r < existing.size(); ++r) {
    bool placed = false;
    auto place_appended = [&] {
      for (int b : appended[r]) am.map[b - 1] = ++c;
      placed = true;
    };
    for (int a : existing[r]) {
      if (m.atmnam(a) == kDeleted) {
        if (!placed) place_appended();
      } else {
        am.map[a - 1] = ++c;
      }
    }
    if (!placed) place_appended();
  }
  am.natm = c;
  return am;
}

bool disulfide_residues_fit(const TopologyRecords& rec, ResidueList list) {
  const model_common& m = rec.mdl;
  if (list.size() < 2) return true;
  const int a = list[0], b = list[1];
  if (a < 1 || a > m.nres || b < 1 || b > m.nres) return true;
  auto id = [&](int r) { return residue_id(m, r); };
  if (a == b) {
    wrtmsg(494, "patch", {.S = {id(a)}});
    return false;
  }
  for (int r : {a, b})
    if (m.irestyp(r) != rec.res.icys) {
      wrtmsg(495, "patch", {.S = {id(r), m.resnam(r).view()}});
      return false;
    }
  // The pair itself already bridged is left to the patch (message 481).
  for (int k = 0; k < m.nss; ++k) {
    const auto [p, q] = m.issres[k];
    if (p == std::min(a, b) && q == std::max(a, b)) return true;
  }
  for (int k = 0; k < m.nss; ++k)
    for (int j = 0; j < 2; ++j)
      for (int r : {a, b})
        if (m.issres[k][j] == r) {
          wrtmsg(473, "patch", {.S = {id(r), id(m.issres[k][1 - j])}});
          return false;
        }
  return true;
}

void warn_chain_end_patch(const TopologyRecords& rec, ResidueList list, std::string_view name) {
  const model_common& m = rec.mdl;
  const topol_common& lib = rec.top;
  const std::string_view pname = trim_both(name);
  if (list.empty() || pname.empty() || pname == "NONE") return;
  const int r = list[0];
  if (r < 1 || r > m.nres) return;
  // Which chain end the residue entries of the library patch with this name.
  bool end[2] = {false, false};
  for (int e = 0; e < topol_common::MRESTYP; ++e)
    if (lib.tdefd[e] == 1 && lib.tpatch[e] == 0)
      for (int which = 0; which < 2; ++which)
        if (lib.tdefpat[e][which].trimmed() == pname) end[which] = true;
  for (int k = 0; k < m.nsegm; ++k) {
    if (r < m.iress1[k] || r > m.iress2[k]) continue;
    if ((end[0] && r != m.iress1[k]) || (end[1] && r != m.iress2[k]))
      wrtmsg(868, "patch", {.S = {residue_id(m, r), pname}});
    return;
  }
}

void patch(TopologyRecords& rec, ResidueList list, std::string_view name) {
  model_common& m = rec.mdl;
  const std::string_view pname = trim_both(name);
  const bool disu = pname == "DISU";
  if (disu && list.size() >= 2) {
    const int a = std::min(list[0], list[1]), b = std::max(list[0], list[1]);
    for (int k = 0; k < m.nss; ++k)
      if (m.issres[k][0] == a && m.issres[k][1] == b) {
        wrtmsg(481, "patch");
        return;
      }
  }
  // A name the topology library does not define (no library read, or no
  // such PRES or RESI in it) has nothing to apply.
  const int entry = icrm2int(rec.res, pname);
  if (entry < 1 || entry > topol_common::MRESTYP || rec.top.tdefd[entry - 1] != 1) {
    wrtmsg(482, "patch", {.S = {pname}});
    return;
  }
  for (int r : list)
    if (r < 1 || r > m.nres) return;  // reported by the residue look-up
  const int e = entry - 1;
  const topol_common& top = rec.top;
  if (largest_position(top, e) > static_cast<int>(list.size())) {
    wrtmsg(283, "patch", {.I = {static_cast<int>(list.size())}});
    return;
  }

  const std::vector<ChargeTarget> charges = patched_charges(rec, list, e);
  const int n0 = m.natm;
  AtomIndex index(m);
  AtomTyping typing(rec);
  addatms(rec, typing, list, entry, AddMode::Patch, &index);
  const int n = m.natm;
  addics(rec, index, list, entry);
  getfs(rec, index, list, entry, FeatureKind::Bond);
  getfs(rec, index, list, entry, FeatureKind::Angle);
  getfs(rec, index, list, entry, FeatureKind::Dihedral);
  getfs(rec, index, list, entry, FeatureKind::Improper);

  // Atoms of the DELE ATOM lines, among the atoms the model had before.
  for (const auto& d : top.tdlatm[e]) {
    const LibraryRef r = parse_ref(d.view());
    if (const int a = atom_in_range(m, n0, ref_residue(r, list), r.name)) m.atmnam(a) = kDeleted;
  }
  const AtomMap am = patmdel_map(m, n0, n);
  compact_atoms(m, am, n0, n);
  m.natm = am.natm;
  first_atoms(m, m.natm);
  rescale_charges(m, charges);
  picren(rec.ic, am, n);
  index.build(m);
  mkilst_common& l = rec.lst;
  pfeatdel(l.iatb, l.nbnd, top.tdlbnd[e], am, n, index, list, m.nres);
  pfeatdel(l.iata, l.nang, top.tdlang[e], am, n, index, list, m.nres);
  pfeatdel(l.iatd, l.ndih, top.tdldih[e], am, n, index, list, m.nres);
  pfeatdel(l.iati, l.nimp, top.tdlimp[e], am, n, index, list, m.nres);
  autgen(rec);
  if (wrt_level(2)) write_summary(rec, list, pname);
  const StructView s = model_view(m);
  for (int k = 0; k < m.nsegm && k < model_common::MAXSEG; ++k)
    m.iatms2[k] = iatmr2(s.iatmr1, m.nres, m.natm, m.iress2[k]);
  if (disu && list.size() >= 2) {
    if (static_cast<int>(m.issres.size()) <= m.nss) m.issres.resize(m.nss + 1);
    m.issres[m.nss++] = {std::min(list[0], list[1]), std::max(list[0], list[1])};
  }
}
