// The model's covalent topology made from the residue topology library: the
// atoms of a library entry added to the model, the bond, improper, angle and
// dihedral lists (mkilst_common), the bonded-neighbour lists and the angles
// and dihedrals derived from the bonds, and the internal coordinates
// (intcr_common).
//
// Atom references of the library ("[k][prefix]name") are resolved against a
// residue list: residue k of the list (the first without digits), moved by
// the prefix to the previous (-), next (+) or second next (#) residue of the
// whole model, and the first atom of that residue with that name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sizing/resizable.h"

struct Run;
struct atmcls_common;
struct dynamic_allocation_common;
struct intcr_common;
struct mkilst_common;
struct model_common;
struct radii_common;
struct residues_common;
struct special_common;
struct topol_common;

// The records the topology operations read and write.
struct TopologyRecords {
  model_common& mdl;
  mkilst_common& lst;
  intcr_common& ic;
  const topol_common& top;
  const residues_common& res;
  const radii_common& radii;
  const special_common& special;
  const atmcls_common& cls;
  const dynamic_allocation_common& dims;
  int topology_model = 0;  // TOPOLOGY_MODEL: the radius column of new atoms
};

TopologyRecords topology_records(Run& run);

using ResidueList = std::span<const int>;

// One library atom reference taken apart: the residue-list position (0 when
// the reference has no digits), the residue shift and the bare atom name.
struct LibraryRef {
  int position = 0;
  int offset = 0;
  std::string name;
  bool blank = false;  // the reference is empty
  bool undf = false;   // the reference is exactly "UNDF"
};
LibraryRef parse_ref(std::string_view ref);

// The residue a reference names in a residue list: 0 when its position lies
// beyond the list (message 283).
int ref_residue(const LibraryRef& r, ResidueList list);

// First atom of each (residue, atom name) of the model, so that a reference
// resolves without a scan of the atoms. An atom name counts under each of its
// blank-separated words, as the whole-word comparison of names finds it.
class AtomIndex {
 public:
  AtomIndex() = default;
  explicit AtomIndex(const model_common& mdl) { build(mdl); }
  // Indexes atoms 1 to natm.
  void build(const model_common& mdl);
  // Records an atom appended after the indexed ones.
  void add(int atom, int residue, std::string_view name);
  // The first atom of the residue with that name, 0 when none.
  int find(int residue, std::string_view name) const;

 private:
  // Open addressing in a table of a power of two slots, at most half of
  // them taken: each slot a key (0: free) and its atom. (A patch indexes
  // the whole model twice; a table of nodes took most of its time.)
  std::size_t slot_of(std::uint64_t key) const;
  void insert(std::uint64_t key, int atom);
  std::vector<std::uint64_t> keys_;
  std::vector<int> atoms_;
  std::size_t used_ = 0;
};

// The force-field type and atom class of new atoms, each looked up once per
// name in a command (the class warning 286 is still written for every atom).
class AtomTyping {
 public:
  explicit AtomTyping(const TopologyRecords& rec) : rec_(rec) {}
  int type(std::string_view type_name);
  int atom_class(std::string_view resnam, std::string_view atmnam);

 private:
  const TopologyRecords& rec_;
  std::unordered_map<std::string, int> types_, classes_;
};

// The four feature kinds of the model topology.
enum class FeatureKind { Bond, Improper, Angle, Dihedral };

// Appends the features of one kind of library entry `entry` to the model's
// list of that kind, each resolved in `list`; a feature whose atoms do not
// all resolve is dropped (with a warning block at output level 3), one that
// names "UNDF" is skipped.
void getfs(TopologyRecords& rec, const AtomIndex& index, ResidueList list, int entry,
           FeatureKind kind);

// Appends the bonds, impropers, angles and dihedrals of every residue of the
// last segment (counts first set to 0 unless `add`), then writes the summary
// at output level 2.
void mkilst(TopologyRecords& rec, const AtomIndex& index, bool add);

// The bonded-neighbour lists from the bonds, then, when the library asks for
// them, the angles and the dihedrals derived from the bonds.
void autgen(TopologyRecords& rec);
void mkbnds(TopologyRecords& rec);
void mkangs(TopologyRecords& rec);
void mkdihs(TopologyRecords& rec);
// True when (i, j, l) is the one stored order of the angle i-j-l.
bool unqang(int i, int j, int l);

// Appends the internal coordinates of every residue of the last segment
// (count first set to 0 unless `add`).
void mkint(TopologyRecords& rec, const AtomIndex& index, bool add);
// Appends the IC lines of library entry `entry` resolved in `list`.
void addics(TopologyRecords& rec, const AtomIndex& index, ResidueList list, int entry);
// Whether an IC line with the atoms i, j, k, l (0 = not resolved) is kept.
bool accic(bool improper, int i, int j, int k, int l);

// How addatms adds the atoms of an entry: appended to the one residue of the
// list (creation), or resolved in the list and updated where they exist
// (patch).
enum class AddMode { Create, Patch };

// Adds the atoms of library entry `entry`. Appended atoms are also recorded
// in `index` when one is given. Patch mode leaves out atoms whose residue
// lies outside the model and gives appended atoms undefined coordinates.
void addatms(TopologyRecords& rec, AtomTyping& typing, ResidueList list, int entry, AddMode mode,
             AtomIndex* index);

// The summary lines of the counts ("segments residues atoms ..."), after the
// head line the caller writes.
void write_topology_counts(const TopologyRecords& rec);
