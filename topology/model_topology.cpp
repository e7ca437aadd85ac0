/*
 * Turns the entries of a residue topology library into the model's atoms, feature lists and
 * internal coordinates. Library references are taken apart, moved to a residue through a residue
 * list and looked up in a hash index of (residue, atom name), so the atoms must be in the model
 * and the index before features are resolved. Bonds, impropers, angles, dihedrals and internal
 * coordinates are then appended to lists that share one pattern: a count, a limit and a message
 * when full. Angles and dihedrals can instead be derived from the bonds, by way of the
 * bonded-neighbour lists.
 */
#include "topology/model_topology.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/atom_classes.h"
#include "residues/atom_names.h"
#include "residues/atom_specs.h"
#include "state/intcr_common.h"
#include "state/mkilst_common.h"
#include "state/run.h"
#include "state/topol_common.h"

// The result holds references into `run`, so it must not outlive it, and what the operations
// change is changed in `run` itself. Only the radius column is a copy, taken at this call.
TopologyRecords topology_records(Run& run) {
  return {run.model, run.mkilst, run.intcr,  run.topol,
          run.residues, run.radii, run.special, run.atmcls,
          run.dynamic_allocation, run.top.i(topvar::TOPOLOGY_MODEL)};
}

LibraryRef parse_ref(std::string_view ref) {
  ref = trim(ref);
  AtomRef parsed = atmparse2(ref);
  LibraryRef r;
  r.position = parsed.position;
  r.offset = parsed.offset;
  r.name = std::move(parsed.name);
  r.blank = ref.empty() || ref[0] == ' ';
  // The whole trimmed reference is compared, so a name with a position or prefix in front of UNDF
  // does not count as undefined.
  r.undf = ref == "UNDF";
  return r;
}

// Positions 0 and 1 both mean the first residue of the list. With the list {12, 40}, position 2
// and offset -1 give residue 39. The result is not checked against the model: offset -1 from
// residue 1 gives 0, and offset +1 from the last residue gives nres + 1, so callers test the range
// themselves.
int ref_residue(const LibraryRef& r, ResidueList list) {
  const int n = static_cast<int>(list.size());
  const int k = std::max(r.position, 1);
  if (k > n) {
    wrtmsg(283, "iresinda", {.I = {n}});
    return 0;
  }
  return list[k - 1] + r.offset;
}

// --- AtomIndex ---------------------------------------------------------------

namespace {

// A name of one to four characters packed with its residue into one key; 0
// for a name that no four-character atom name can hold as a word.
std::uint64_t name_key(int residue, std::string_view name) {
  // Key 0 also marks a free slot of the table, so a name that gets it must not be inserted.
  if (name.empty() || name.size() > 4) return 0;
  // The unused bytes must be zero, or a name shorter than four characters would not give the same
  // key each time.
  std::uint32_t packed = 0;
  std::memcpy(&packed, name.data(), name.size());
  // The residue fills the upper 32 bits and the name the lower 32, so CA of residue 5 and CA of
  // residue 6 have different keys.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(residue)) << 32) | packed;
}

}  // namespace

// Whatever the index held is discarded. A model of 100 atoms asks for 200 slots and gets 256, the
// next power of two; names of several words can need more, and insert then enlarges the table.
void AtomIndex::build(const model_common& mdl) {
  // Room for one word of every atom's name at most half full.
  std::size_t slots = 16;
  while (slots < 2 * static_cast<std::size_t>(std::max(mdl.natm, 0))) slots *= 2;
  keys_.assign(slots, 0);
  atoms_.assign(slots, 0);
  used_ = 0;
  // Atoms go in by rising number, because insert keeps the first atom it meets for a key.
  for (int a = 1; a <= mdl.natm; ++a) add(a, mdl.iresatm(a), mdl.atmnam(a).view());
}

// The table must have slots, since the mask of an empty one would be meaningless, and at least one
// must be free, or the search for an absent key would not end. The half-full rule of insert
// provides the free slots.
std::size_t AtomIndex::slot_of(std::uint64_t key) const {
  // Fibonacci hashing of the key, then the next slot that holds it or is free.
  const std::size_t mask = keys_.size() - 1;
  // The low 32 bits of the product depend only on the name half of the key, so without the shift
  // the CA atoms of all residues would start at the same slot. The mask replaces a remainder only
  // because the number of slots is a power of two.
  std::size_t s = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (keys_[s] != 0 && keys_[s] != key) s = (s + 1) & mask;
  return s;
}

void AtomIndex::insert(std::uint64_t key, int atom) {
  // Tested before the key is placed, so that at most half the slots are ever taken. An index made
  // without build has no slots, passes this test and gets its first 16 here.
  if (2 * (used_ + 1) > keys_.size()) {
    // Twice the slots, the keys placed again.
    std::vector<std::uint64_t> keys(std::max<std::size_t>(16, 2 * keys_.size()), 0);
    std::vector<int> atoms(keys.size(), 0);
    // After the swaps the members are the larger, empty table, which slot_of searches, and the
    // locals hold the old entries. The same keys are placed again, so used_ does not change.
    keys.swap(keys_);
    atoms.swap(atoms_);
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (keys[k] != 0) {
        const std::size_t s = slot_of(keys[k]);
        keys_[s] = keys[k];
        atoms_[s] = atoms[k];
      }
  }
  const std::size_t s = slot_of(key);
  if (keys_[s] != 0) return;  // the first atom of the name stays
  keys_[s] = key;
  atoms_[s] = atom;
  ++used_;
}

void AtomIndex::add(int atom, int residue, std::string_view name) {
  std::size_t p = 0;
  while (p < name.size()) {
    while (p < name.size() && name[p] == ' ') ++p;
    std::size_t e = p;
    while (e < name.size() && name[e] != ' ') ++e;
    if (e > p) {
      // A word of more than four characters has key 0 and is not indexed; find returns 0 for it as
      // well.
      if (const std::uint64_t key = name_key(residue, name.substr(p, e - p))) insert(key, atom);
    }
    p = e;
  }
}

int AtomIndex::find(int residue, std::string_view name) const {
  const std::uint64_t key = name_key(residue, trim_both(name));
  if (key == 0 || keys_.empty()) return 0;
  // For an absent key slot_of stops at a free slot, and the atom stored in a free slot is 0, which
  // is the answer for not found.
  return atoms_[slot_of(key)];
}

// --- AtomTyping --------------------------------------------------------------

int AtomTyping::type(std::string_view type_name) {
  const std::string key(trim(type_name));
  const auto it = types_.find(key);
  if (it != types_.end()) return it->second;
  // The result is kept whatever it is, so a name is passed to iacrmtyp only once, even when no
  // type was found.
  const int t = iacrmtyp(rec_.radii, key);
  types_.emplace(key, t);
  return t;
}

int AtomTyping::atom_class(std::string_view resnam, std::string_view atmnam) {
  // The colon keeps the two names apart in the key, as in "ALA:CB".
  std::string key(trim(resnam));
  key += ':';
  key += trim_both(atmnam);
  const auto it = classes_.find(key);
  // A name without a class is looked up again so that its warning is
  // written for every such atom; hydrogens never warn.
  if (it != classes_.end() && (it->second != 0 || trim_both(atmnam).starts_with('H')))
    return it->second;
  const int c = iatmcls(rec_.cls, rec_.res, resnam, atmnam);
  // An entry of 0 may already be there from an earlier atom, so it is overwritten rather than only
  // inserted.
  classes_.insert_or_assign(key, c);
  return c;
}

// --- Feature lists -----------------------------------------------------------

namespace {

// The model's list of one feature kind with its count and capacity.
struct ModelList {
  IntArray<2>& atoms;
  // A reference to the model's own counter, so a ModelList can be passed by value and the model
  // still sees every feature appended through the copy.
  int& count;
  int limit;
  const char* limit_name;
  int per;
};

ModelList model_list(TopologyRecords& rec, FeatureKind kind) {
  mkilst_common& l = rec.lst;
  const dynamic_allocation_common& d = rec.dims;
  // The usable length is the smaller of the configured dimension and the storage the array really
  // has.
  auto cap = [](const IntArray<2>& a, int dim) { return std::min(dim, a.extent(2)); };
  switch (kind) {
    case FeatureKind::Bond: return {l.iatb, l.nbnd, cap(l.iatb, d.maxbnd), "MAXBND", 2};
    case FeatureKind::Improper: return {l.iati, l.nimp, cap(l.iati, d.maximp), "MAXIMP", 4};
    case FeatureKind::Angle: return {l.iata, l.nang, cap(l.iata, d.maxang), "MAXANG", 3};
    case FeatureKind::Dihedral: break;
  }
  return {l.iatd, l.ndih, cap(l.iatd, d.maxdih), "MAXDIH", 4};
}

// Appends one angle or dihedral derived from the bonds to its list; a full
// list is reported by message 223 and ends the derivation (false).
template <std::size_t N>
bool append_derived(ModelList& out, const std::array<int, N>& atoms, std::string_view routine) {
  if (out.count + 1 > out.limit) {
    wrtmsg(223, routine, {.I = {out.count + 1, out.limit}, .S = {out.limit_name}});
    return false;
  }
  ++out.count;
  for (std::size_t k = 0; k < N; ++k) out.atoms(static_cast<int>(k) + 1, out.count) = atoms[k];
  return true;
}

// One feature: resolves its references and appends it, or drops it.
template <std::size_t N>
void getf(TopologyRecords& rec, const AtomIndex& index, ResidueList list, int entry,
          const std::array<topol_common::AtomRef, N>& refs, ModelList& out) {
  std::array<LibraryRef, N> parsed;
  for (std::size_t k = 0; k < N; ++k) {
    parsed[k] = parse_ref(refs[k].view());
    // An undefined reference leaves before the count is touched, so the feature vanishes without a
    // trace or a message.
    if (parsed[k].undf) return;
  }
  // The feature takes its place in the list first and is written there while it is resolved. Each
  // way out that drops it must lower the count again; the values left behind lie past the count
  // and the next feature overwrites them.
  ++out.count;
  if (out.count > out.limit) {
    wrtmsg(223, "getf", {.I = {out.count, out.limit}, .S = {out.limit_name}});
    --out.count;
    return;
  }
  std::array<int, N> atoms{};
  bool all = true;
  // A reference to the residue before the first or after the last one of
  // the model (the link to a neighbour at a chain end) drops the feature
  // without a warning: the chain ends there, nothing is missing.
  bool chain_end = false;
  for (std::size_t k = 0; k < N; ++k) {
    if (parsed[k].blank) wrtmsg(247, "fndatms");
    const int r = ref_residue(parsed[k], list);
    const bool in_model = r >= 1 && r <= rec.mdl.nres;
    atoms[k] = in_model ? index.find(r, parsed[k].name) : 0;
    out.atoms(static_cast<int>(k) + 1, out.count) = atoms[k];
    all = all && atoms[k] > 0;
    // For residue 1 a reference to the previous residue gives 0, outside the model with offset -1,
    // so the feature is dropped quietly. An atom missing from a residue inside the model does not
    // set this and is reported.
    chain_end = chain_end || (!in_model && parsed[k].offset != 0);
  }
  if (all) return;
  if (wrt_level(3) && !chain_end) {
    std::string types = "              residue type, indices: ";
    put_i(types, entry, 5);
    types += ' ';
    for (int r : list) {
      put_i(types, r, 5);
      types += ' ';
    }
    std::string names = "              atom names           : ";
    for (const auto& ref : refs) {
      names += padded(ref.view(), 5);
      names += ' ';
    }
    std::string indices = "              atom indices         : ";
    for (int a : atoms) {
      put_i(indices, a, 5);
      indices += ' ';
    }
    log_line("");
    log_line("getf_______W> RTF restraint not found in the atoms list:");
    log_line(types);
    log_line(names);
    log_line(indices);
  }
  --out.count;
}

template <std::size_t N>
void getfs_of(TopologyRecords& rec, const AtomIndex& index, ResidueList list, int entry,
              const std::vector<std::array<topol_common::AtomRef, N>>& features, ModelList out) {
  for (const auto& f : features) getf(rec, index, list, entry, f, out);
}

// Entries count from 1. A residue type outside the range adds nothing and writes no message.
bool library_entry(int entry) {
  return entry >= 1 && entry <= topol_common::MRESTYP;
}

}  // namespace

void getfs(TopologyRecords& rec, const AtomIndex& index, ResidueList list, int entry,
           FeatureKind kind) {
  if (!library_entry(entry)) return;
  // The library's vectors are indexed from 0, the entries from 1.
  const int e = entry - 1;
  const ModelList out = model_list(rec, kind);
  switch (kind) {
    case FeatureKind::Bond: getfs_of(rec, index, list, entry, rec.top.tbnd[e], out); break;
    case FeatureKind::Improper: getfs_of(rec, index, list, entry, rec.top.timp[e], out); break;
    case FeatureKind::Angle: getfs_of(rec, index, list, entry, rec.top.tang[e], out); break;
    case FeatureKind::Dihedral: getfs_of(rec, index, list, entry, rec.top.tdih[e], out); break;
  }
}

void write_topology_counts(const TopologyRecords& rec) {
  const model_common& m = rec.mdl;
  const mkilst_common& l = rec.lst;
  // Each count with its width, under the heading's words.
  const std::array<std::pair<int, int>, 7> counts = {
      {{m.nsegm, 8}, {m.nres, 8}, {m.natm, 5}, {l.nbnd, 5}, {l.nang, 6}, {l.ndih, 9}, {l.nimp, 9}}};
  // Together with the blank written before each count this matches the heading's indent, and each
  // width is the length of its heading word, so the numbers end under their words.
  std::string line(13, ' ');
  for (const auto& [count, width] : counts) {
    line += ' ';
    put_i(line, count, width);
  }
  log_line("              segments residues atoms bonds angles dihedrals impropers:");
  log_line(line);
}

void mkilst(TopologyRecords& rec, const AtomIndex& index, bool add) {
  mkilst_common& l = rec.lst;
  // The counts are cleared and the summary is written even when the segment number is out of range
  // and no feature is added.
  if (!add) l.nbnd = l.nimp = l.nang = l.ndih = 0;
  const model_common& m = rec.mdl;
  if (m.nsegm >= 1 && m.nsegm <= model_common::MAXSEG) {
    // The segment arrays are indexed from 0, while the residue numbers they hold count from 1.
    const int r1 = m.iress1[m.nsegm - 1], r2 = m.iress2[m.nsegm - 1];
    for (FeatureKind kind :
         {FeatureKind::Bond, FeatureKind::Improper, FeatureKind::Angle, FeatureKind::Dihedral}) {
      for (int i = r1; i <= r2; ++i) {
        // With a list of one residue, a reference without digits means the residue itself, and a
        // prefix moves on from it to a neighbour.
        const std::array<int, 1> self{i};
        getfs(rec, index, self, m.irestyp(i), kind);
      }
    }
  }
  if (wrt_level(2)) {
    log_line("");
    log_line("mkilst______> segment topology constructed from sequence and RTF:");
    write_topology_counts(rec);
  }
}

// --- Derived lists -------------------------------------------------------------

void mkbnds(TopologyRecords& rec) {
  mkilst_common& l = rec.lst;
  // Atoms beyond the storage of the neighbour lists are treated like atoms outside the model.
  const int natm = std::min(rec.mdl.natm, l.natc.extent(1));
  // Only the counts are cleared; entries of iatc past an atom's count are stale and must not be
  // read.
  for (int a = 1; a <= natm; ++a) l.natc(a) = 0;
  constexpr int kMax = 5;
  for (int k = 1; k <= l.nbnd; ++k) {
    const int a = l.iatb(1, k), b = l.iatb(2, k);
    if (std::min(a, b) < 1) {
      wrtmsg(299, "mkbnds", {.I = {std::min(a, b), rec.mdl.natm}});
      continue;
    }
    if (std::max(a, b) > natm) {
      wrtmsg(299, "mkbnds", {.I = {std::max(a, b), rec.mdl.natm}});
      continue;
    }
    // An atom with five neighbours would reach 6 and exceeds the limit. The bond stays in the bond
    // list; only the neighbour lists go without it.
    if (std::max(l.natc(a), l.natc(b)) + 1 > kMax) {
      // A sixth neighbour is reported and left out of both lists.
      wrtmsg(471, "mkbnds", {.I = {a, b, l.natc(a) + 1, l.natc(b) + 1}});
      continue;
    }
    // Each bond is entered from both sides, so that the walks in mkangs and mkdihs can start at
    // either atom. The bonds should be distinct: a repeated one takes two places and repeats the
    // angles made from it.
    l.iatc(++l.natc(a), a) = b;
    l.iatc(++l.natc(b), b) = a;
  }
}

// Reversing the angle inverts each of the three comparisons, so for three different atoms one
// order sums to 1 and the other to 2, and exactly one is accepted. 1-2-3 gives 0+0+1 and is kept,
// 3-2-1 gives 1+1+0 and is not. The smaller end need not come first: 3-1-2 is kept and 2-1-3 is
// not.
bool unqang(int i, int j, int l) {
  if (j == i || j == l) wrtmsg(247, "unqang");
  if (i == l) return false;
  const int n = (l < j) + (j < i) + (i < l);
  return n == 1;
}

// Walks two bonds out from every atom of the model, so each angle is met once from either end and
// unqang keeps one of the two. The neighbour lists must be current, which means mkbnds has run
// after the last change of the bonds.
void mkangs(TopologyRecords& rec) {
  mkilst_common& l = rec.lst;
  const int natm = std::min(rec.mdl.natm, l.natc.extent(1));
  ModelList out = model_list(rec, FeatureKind::Angle);
  // Derived angles replace the whole list, including angles taken from library entries.
  out.count = 0;
  for (int i = 1; i <= natm; ++i) {
    for (int p = 1; p <= l.natc(i); ++p) {
      const int j = l.iatc(p, i);
      for (int q = 1; q <= l.natc(j); ++q) {
        const int k = l.iatc(q, j);
        if (!unqang(i, j, k)) continue;
        if (!append_derived(out, std::array{i, j, k}, "mkangs")) return;
      }
    }
  }
}

// Takes each bond as the central one and combines the neighbours of its two atoms. As a bond is
// stored in one direction, its dihedrals come up in one direction too and need no test like
// unqang. Like mkangs, it replaces the whole list and relies on mkbnds.
void mkdihs(TopologyRecords& rec) {
  mkilst_common& l = rec.lst;
  ModelList out = model_list(rec, FeatureKind::Dihedral);
  const int natm = std::min(rec.mdl.natm, l.natc.extent(1));
  out.count = 0;
  for (int k = 1; k <= l.nbnd; ++k) {
    const int b1 = l.iatb(1, k), b2 = l.iatb(2, k);
    // mkbnds has already reported such a bond, so it is passed over silently.
    if (b1 < 1 || b2 < 1 || b1 > natm || b2 > natm) continue;
    for (int p = 1; p <= l.natc(b1); ++p) {
      const int a = l.iatc(p, b1);
      for (int q = 1; q <= l.natc(b2); ++q) {
        const int d = l.iatc(q, b2);
        // Drops the central bond's own atoms as ends, and a three-membered ring, where both ends
        // are one atom. For two bonded carbons with four neighbours each, 7 of the 16 pairs
        // contain a central atom and 9 dihedrals remain.
        if (a == d || a == b2 || d == b1) continue;
        if (!append_derived(out, std::array{a, b1, b2, d}, "mkdihs")) return;
      }
    }
  }
}

// The neighbour lists come first because both derivations read them. A list whose flag is 0 keeps
// the features it already has.
void autgen(TopologyRecords& rec) {
  mkbnds(rec);
  if (rec.top.autang != 0) mkangs(rec);
  if (rec.top.autdih != 0) mkdihs(rec);
}

// --- Internal coordinates ------------------------------------------------------

bool accic(bool improper, int i, int j, int k, int l) {
  // An improper line pairs both i and l with k, an ordinary one pairs i with j and k with l; one
  // complete pair is enough. Atoms 0, 5, 6, 7 are kept through 6 and 7, while 0, 5, 0, 7 are
  // dropped in either case.
  if (improper) return (i > 0 && k > 0) || (k > 0 && l > 0);
  return (i > 0 && j > 0) || (k > 0 && l > 0);
}

void addics(TopologyRecords& rec, const AtomIndex& index, ResidueList list, int entry) {
  if (!library_entry(entry)) return;
  const auto& lines = rec.top.tic[entry - 1];
  intcr_common& ic = rec.ic;
  const int limit = std::min(rec.dims.maxlic, ic.iar.extent(1));
  const int n = static_cast<int>(lines.size());
  // Written once for the entry and counted over all its lines, including those accic will turn
  // down.
  if (ic.nic + n > limit) wrtmsg(223, "addics", {.I = {ic.nic + n, limit}, .S = {"MAXLIC"}});
  for (const auto& line : lines) {
    std::array<int, 4> a{};
    for (int k = 0; k < 4; ++k) {
      const LibraryRef r = parse_ref(line.ticnam[k].view());
      if (r.blank) wrtmsg(247, "fndatms");
      const int res = ref_residue(r, list);
      a[k] = res >= 1 && res <= rec.mdl.nres ? index.find(res, r.name) : 0;
    }
    const bool improper = line.ticnam[2].view().find('*') != std::string_view::npos;
    if (!accic(improper, a[0], a[1], a[2], a[3])) continue;
    if (ic.nic + 1 > limit) return;  // reported above; nothing stored beyond the table
    const int e = ++ic.nic;
    // Unlike the features of getf, a line may be stored with unresolved atoms, so readers of the
    // table must expect 0 here.
    ic.iar(e) = a[0];
    ic.jar(e) = a[1];
    ic.kar(e) = a[2];
    ic.lar(e) = a[3];
    ic.b1ic(e) = line.ticval[0];
    ic.t1ic(e) = line.ticval[1];
    ic.pic(e) = line.ticval[2];
    ic.t2ic(e) = line.ticval[3];
    ic.b2ic(e) = line.ticval[4];
    ic.tar(e) = improper;
  }
}

void mkint(TopologyRecords& rec, const AtomIndex& index, bool add) {
  // Emptying the table comes before the segment check, so without a valid segment it ends up empty
  // unless `add` is set.
  if (!add) rec.ic.nic = 0;
  const model_common& m = rec.mdl;
  if (m.nsegm < 1 || m.nsegm > model_common::MAXSEG) return;
  for (int i = m.iress1[m.nsegm - 1]; i <= m.iress2[m.nsegm - 1]; ++i) {
    const std::array<int, 1> self{i};
    addics(rec, index, self, m.irestyp(i));
  }
}

// --- Atoms -------------------------------------------------------------------

void addatms(TopologyRecords& rec, AtomTyping& typing, ResidueList list, int entry, AddMode mode,
             AtomIndex* index) {
  if (!library_entry(entry)) return;
  const int e = entry - 1;
  model_common& m = rec.mdl;
  const int limit = std::min(rec.dims.maxatm, m.atmnam.extent(1));
  if (mode == AddMode::Create && list.size() > 1) wrtmsg(247, "addatms");
  for (int k = 0; k < rec.top.ntatm[e] && k < topol_common::MAPRES; ++k) {
    const std::string_view ref = rec.top.tatnam[e][k].view();
    int target = 0, residue = 0;
    std::string_view name = ref;
    LibraryRef r;  // outlives `name`, which may view its atom name
    if (mode == AddMode::Patch) {
      r = parse_ref(ref);
      residue = ref_residue(r, list);
      // An atom of a residue outside the model has no place in it.
      if (residue < 1 || residue > m.nres) continue;
      name = r.name;
      // Within the residue's own atoms; for the last residue they run to
      // the current atom count.
      target = indxatm(name, residue, model_view(m));
    } else {
      residue = list.empty() ? 0 : list[0];
    }
    // In creation mode the target is still 0 here, so every atom is appended; in a patch only the
    // atoms not found are.
    if (target == 0) {
      if (m.natm + 1 > limit) {
        wrtmsg(223, "addatms", {.I = {m.natm + 1, limit}, .S = {"MAXATM"}});
        // Atoms appended before the limit was reached stay in the model.
        return;
      }
      // A new atom goes to the end of the atom list even when a patch adds it to a residue in the
      // middle, so afterwards the atoms of a residue need not be contiguous; iresatm tells where
      // it belongs.
      target = ++m.natm;
      // A new atom has no coordinates yet (not those of the atom that held
      // its index in the model before), so that a build places it.
      m.x(target) = m.y(target) = m.z(target) = UNDEFINED_R;
      if (mode == AddMode::Patch) {
        m.vx(target) = m.vy(target) = m.vz(target) = 0.0f;
        m.biso(target) = m.atmacc(target) = 0.0f;
        m.natngh(target) = 0;
        for (int s = 1; s <= 3; ++s) m.picatm(target, s) = false;
      }
      // Only appended atoms are recorded: an updated one was found by its name and residue, and
      // these do not change.
      if (index) index->add(target, residue, name);
    }
    m.iresatm(target) = residue;
    // The name must be stored before the class is looked up, since atom_class is given the stored
    // form.
    m.atmnam(target) = name;
    const int type = typing.type(rec.top.ttyp[e][k].view());
    m.iattyp(target) = type;
    const std::string_view resnam =
        residue >= 1 && residue <= m.nres ? m.resnam(residue).view() : std::string_view{};
    m.iatta(target) = typing.atom_class(resnam, m.atmnam(target).view());
    m.charge(target) = rec.top.tchg[e][k];
    // An atom whose type is no atom type takes the radius of UNDF.
    const int t = type >= 1 ? type : rec.special.iundf;
    const int col = rec.topology_model;
    m.radii(target) = t >= 1 && t <= radii_common::MATTYP && col >= 1 && col <= radii_common::MAXMOD
                          ? rec.radii.radtyp[t][col]
                          : 0.0f;
  }
}
