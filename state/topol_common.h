// The residue topology library (READ_TOPOLOGY): residue and patch entries
// with their atoms, force-field atom types and charges, their bonds, angles,
// dihedrals, impropers and internal coordinates, the atoms and features that
// a patch deletes, the words of the topology submodels, the masses of the
// atom types and the default patches.
//
// Entry ir is the entry of residue type ir (element ir - 1 of every per-entry
// array). Atom j of an entry is element j - 1 of its atom arrays. The feature
// lists of an entry hold its groups in file order; the size of a list is its
// count (ntbnd(ir) is tbnd[ir - 1].size(), and so on), never above MCNSRES.
#pragma once

#include <array>
#include <vector>

#include "sizing/on_demand.h"
#include "sizing/resizable.h"

struct topol_common {
  static constexpr int MRESTYP = 150;  // entries (residue types)
  static constexpr int MAPRES = 100;   // atoms per entry, also deleted atoms per entry
  static constexpr int MCNSRES = 200;  // groups of each feature list of an entry
  static constexpr int MATTYP = 170;   // atom types
  static constexpr int MSUBM = 11;     // topology submodels

  // An atom reference as the file writes it: optional leading digits (the
  // residue of a multi-residue patch), an optional prefix - + # * and the
  // atom name, cut to seven characters.
  using AtomRef = Chars<7>;
  template <int N>
  using RefGroup = std::array<AtomRef, N>;
  // One internal-coordinate line: four references and five values in file
  // order (first bond, first angle, dihedral, second angle, second bond).
  struct IcLine {
    RefGroup<4> ticnam;
    std::array<float, 5> ticval{};
  };
  using SubmodelWords = std::array<Chars<4>, MSUBM>;
  // The per-entry lists take memory once a library is read: a run that reads
  // none neither builds nor clears them.
  template <class T>
  using PerEntry = OnDemand<std::array<T, MRESTYP>>;

  int ntopf = 0;   // topology files read into the library; 0 = no library
  int ntres = 0;   // entries in use (residue types of the library at the last fresh read)
  int autang = 0;  // 1: topology generation derives the angles from the bonds
  int autdih = 0;  // 1: topology generation derives the dihedrals from the bonds
  int nsubm = 0;   // topology submodels that the submodel library defines
  std::array<float, MATTYP> tmass{};  // mass of atom type t at [t - 1]; 0.0 when none read

  // Per entry.
  std::array<int, MRESTYP> tdefd{};      // 1 when defined by a RESI or PRES line
  std::array<int, MRESTYP> tpatch{};     // 1 for a patch entry (PRES), 0 for a residue
  std::array<Chars<4>, MRESTYP> tresnam{};  // name as on the RESI or PRES line
  std::array<float, MRESTYP> trechg{};   // total charge
  std::array<std::array<Chars<4>, 2>, MRESTYP> tdefpat{};  // default first, last patch; "NONE"
  std::array<int, MRESTYP> ntatm{};      // atoms

  // Per atom of an entry: name, force-field atom type, partial charge, and
  // the atom's position in the file's ATOM lines (which the submodel words
  // refer to; a reduction to a submodel keeps it).
  // Memory only once read.
  OnDemand<std::array<std::array<Chars<4>, MAPRES>, MRESTYP>> tatnam, ttyp;
  Zeroed<std::array<std::array<float, MAPRES>, MRESTYP>> tchg;  // memory only once read
  Zeroed<std::array<std::array<int, MAPRES>, MRESTYP>> tatpos;

  // Per entry, its atoms as the topology file gives them: name and partial
  // charge, in file order. A reduction to a submodel keeps them, so that a
  // patch can weigh the charge it takes from a residue as the file does.
  struct FileAtom {
    Chars<4> name;
    float charge = 0.0f;
  };
  PerEntry<std::vector<FileAtom>> tfilatm;

  // Feature lists of an entry, in file order.
  PerEntry<std::vector<RefGroup<2>>> tbnd;  // bonds
  PerEntry<std::vector<RefGroup<3>>> tang;  // angles
  PerEntry<std::vector<RefGroup<4>>> tdih;  // dihedrals
  PerEntry<std::vector<RefGroup<4>>> timp;  // impropers
  PerEntry<std::vector<IcLine>> tic;        // internal coordinates

  // What a patch deletes (DELE lines): atom names and features.
  PerEntry<std::vector<Chars<4>>> tdlatm;
  PerEntry<std::vector<RefGroup<2>>> tdlbnd;
  PerEntry<std::vector<RefGroup<3>>> tdlang;
  PerEntry<std::vector<RefGroup<4>>> tdldih;
  PerEntry<std::vector<RefGroup<4>>> tdlimp;

  // Submodel words of an entry by file position of the atom: element [p - 1]
  // holds the words of the atom at position p for submodels 1 to 11; "####"
  // means that the submodel omits the atom.
  PerEntry<std::vector<SubmodelWords>> tsubtyp;
  // Atom lines the submodel library gave an entry that has fewer atoms (a
  // library reduced to a submodel, read back): their number, and then the
  // lines are not used; 0 otherwise.
  std::array<int, MRESTYP> tsublines{};
};
