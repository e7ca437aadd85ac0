// Finding an atom of a residue by name, fast: the atom names of a structure
// packed into one integer each (blanks trimmed), so that a look-up compares
// integers within the residue's atoms. Names that cannot be packed (a blank
// inside, more than eight characters) take the general whole-word look-up.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "residues/atom_specs.h"

struct dihlib_common;

inline constexpr std::uint64_t kUnpackedName = ~std::uint64_t{0};

// The packed form of a name, kUnpackedName when it has none.
std::uint64_t pack_name(std::string_view name);

class AtomFinder {
 public:
  explicit AtomFinder(const StructView& s);
  // As indxatm(name, ires, s), with `word` = pack_name(name); 0 when absent.
  int find(std::string_view name, std::uint64_t word, int ires) const;
  int find(std::string_view name, int ires) const { return find(name, pack_name(name), ires); }

 private:
  StructView s_;
  std::vector<std::uint64_t> packed_;
};

// The residues that make one chain of a structure, first to last.
struct ResidueSpan {
  int first = 1, last = 0;
};

// The chains of a structure from the last residue of each of its segments (a
// segment is a chain: a TER record or a change of chain starts a new one).
// Ends that do not rise within 1..nres say nothing, and the structure is then
// one chain, as is a structure with no segments.
class Chains {
 public:
  Chains(std::span<const int> segment_ends, int nres);
  // The chain that holds residue i.
  ResidueSpan of(int i) const;

 private:
  std::span<const int> ends_;
  int nres_;
};

// One dihedral of the dihedral library with its four references parsed once:
// the residue offset and the atom name of each. References that need the
// general look-up (a blank one, or a position beyond the residue itself)
// keep their text.
struct ParsedDihedral {
  bool general = false;
  std::array<int, 4> offset{};
  std::array<std::string, 4> name;
  std::array<std::uint64_t, 4> word{};
  std::array<std::string, 4> refs;
};

// The library's dihedrals, parsed when a residue type first asks for them
// (every residue of a type shares its type's references). Only the types a
// structure holds are parsed and stored, so making one costs next to nothing.
class LibraryDihedrals {
 public:
  explicit LibraryDihedrals(const dihlib_common& lib);
  // Dihedral k (1..9) of residue type t (1..150); the type must define it.
  const ParsedDihedral& get(int t, int k);
  // The four atoms of dihedral d for residue i (0 where not found); true
  // when all four are found. A reference to a neighbour beyond the chain
  // (residue i's, `chain`) finds nothing: no dihedral joins two chains.
  static bool atoms(const ParsedDihedral& d, const AtomFinder& finder, const StructView& s, int i,
                    ResidueSpan chain, std::array<int, 4>& out);

 private:
  const dihlib_common& lib_;
  // The parsed dihedrals of the types seen so far; a deque, so that a
  // reference handed out stays valid while later types are added.
  std::deque<std::array<ParsedDihedral, 10>> parsed_;
  std::vector<int> slot_;  // per type, 1 + its place in parsed_; 0 before it is parsed
};
