/*
 * Finds atoms by comparing packed integer names within a residue, and uses this to locate the four
 * atoms of library dihedrals. Names are packed once for the structure and once per library
 * reference; where packing is impossible the work passes to the general text look-up. Chain limits
 * are applied on top, so that a neighbour offset cannot reach into another chain.
 */
#include "residues/atom_finder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/text.h"
#include "residues/dihedral_library.h"

std::uint64_t pack_name(std::string_view n) {
  // Every atom of a structure is packed: plain loops over its few
  // characters, with no call per name.
  std::size_t b = 0, e = n.size();
  while (b < e && n[b] == ' ') ++b;
  while (e > b && n[e - 1] == ' ') --e;
  // The all-ones value marks a name without a packed form: blank, longer than eight characters, or
  // with a blank inside.
  if (b == e || e - b > 8) return kUnpackedName;
  std::uint64_t v = 0;
  for (std::size_t k = b; k < e; ++k) {
    if (n[k] == ' ') return kUnpackedName;
    // The first character goes into the lowest byte: " CA " becomes 0x4143.
    v |= std::uint64_t{static_cast<unsigned char>(n[k])} << (8 * (k - b));
  }
  return v;
}

AtomFinder::AtomFinder(const StructView& s) : s_(s), packed_(static_cast<std::size_t>(std::max(s.natm, 0))) {
  for (int a = 1; a <= s.natm; ++a) packed_[a - 1] = pack_name(s.atmnam[a - 1].view());
}

int AtomFinder::find(std::string_view name, std::uint64_t word, int ires) const {
  if (ires < 1 || ires > s_.nres) return 0;
  if (word == kUnpackedName) return indxatm(name, ires, s_);
  const int a1 = std::max(1, s_.iatmr1[ires - 1]);
  const int a2 = std::min(s_.natm, iatmr2(s_.iatmr1, s_.nres, s_.natm, ires));
  for (int a = a1; a <= a2; ++a) {
    if (packed_[a - 1] == word) return a;
    // An unpacked atom name might still match as text, so the general look-up decides from here; a
    // packed match before it has already been returned.
    if (packed_[a - 1] == kUnpackedName) return indxatm(name, ires, s_);
  }
  return 0;
}

// One end that does not rise or exceeds nres discards them all: with ends 40 and 40 the structure
// is one chain.
Chains::Chains(std::span<const int> segment_ends, int nres) : ends_(segment_ends), nres_(nres) {
  int previous = 0;
  for (int e : ends_) {
    if (e <= previous || e > nres) {
      ends_ = {};
      break;
    }
    previous = e;
  }
}

// With ends 40 and 100, residue 41 passes the first end and gets 41 to 100. Residues after the
// last end form a chain up to nres.
ResidueSpan Chains::of(int i) const {
  ResidueSpan chain{1, nres_};
  for (int e : ends_) {
    if (i <= e) {
      chain.last = e;
      break;
    }
    chain.first = e + 1;
  }
  return chain;
}

LibraryDihedrals::LibraryDihedrals(const dihlib_common& lib)
    : lib_(lib), slot_(dihlib_common::MRESTYP + 1, 0) {}

const ParsedDihedral& LibraryDihedrals::get(int t, int k) {
  // The first request parses all dihedrals of the type together, so later ones only index.
  if (slot_[t] == 0) {
    std::array<ParsedDihedral, 10>& type = parsed_.emplace_back();
    slot_[t] = static_cast<int>(parsed_.size());
    const int n = std::min(lib_.ndihres[t], dihlib_common::MDIHTYP);
    for (int kk = 1; kk <= n; ++kk) {
      ParsedDihedral& d = type[kk];
      for (int j = 0; j < 4; ++j) {
        d.refs[j] = lib_.dihatm[t][kk][j + 1];
        AtomRef r = atmparse2(d.refs[j]);
        // A single reference of this kind sends the whole dihedral to the general look-up.
        d.general = d.general || d.refs[j].empty() || d.refs[j][0] == ' ' || r.position > 1;
        d.offset[j] = r.offset;
        d.name[j] = std::move(r.name);
        d.word[j] = pack_name(d.name[j]);
      }
    }
  }
  return parsed_[static_cast<std::size_t>(slot_[t] - 1)][k];
}

bool LibraryDihedrals::atoms(const ParsedDihedral& d, const AtomFinder& finder, const StructView& s,
                             int i, ResidueSpan chain, std::array<int, 4>& out) {
  auto within = [&](int j) {
    const int r = i + d.offset[j];
    return r >= chain.first && r <= chain.last;
  };
  if (d.general) {
    const std::array<int, 1> self{i};
    bool all = fndatms(d.refs, s, self, out);
    // The general search knows nothing of chains, so atoms found outside the chain are dropped
    // afterwards.
    for (int j = 0; j < 4; ++j)
      if (!within(j)) out[j] = 0, all = false;
    return all;
  }
  bool all = true;
  for (int j = 0; j < 4; ++j) {
    // For the first residue of a chain, an offset of -1 falls outside and gives 0 without a
    // search.
    out[j] = within(j) ? finder.find(d.name[j], d.word[j], i + d.offset[j]) : 0;
    all = all && out[j] > 0;
  }
  return all;
}
