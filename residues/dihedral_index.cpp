/*
 * Fills the model's table of four atom indices per residue and dihedral type. The first pass
 * resolves the library's definitions residue by residue within each chain; the second adds the
 * dihedrals across disulfide bridges, which need atoms of two residues.
 */
#include "residues/dihedral_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "residues/atom_finder.h"
#include "residues/atom_specs.h"
#include "residues/dihedral_library.h"
#include "state/model_common.h"

namespace {

constexpr int kUndefined = -999;
constexpr int kTypes = 9;

// Resolves four references relative to a residue list into dihedral k of
// residue i; the first index becomes -999 unless all four are found.
void store(model_common& mdl, const StructView& s, int i, int k,
           const std::array<std::string, 4>& refs, std::span<const int> reslist) {
  std::array<int, 4> atoms{};
  bool all = fndatms(refs, s, reslist, atoms);
  // The indices are written first and the marker after them, or the first index would overwrite
  // it.
  for (int j = 0; j < 4; ++j) mdl.idihres(j + 1, k, i) = atoms[j];
  if (!all) mdl.idihres(1, k, i) = kUndefined;
}

}  // namespace

void inddihs(model_common& mdl, const dihlib_common& lib) {
  const StructView s = model_view(mdl);
  const AtomFinder finder(s);
  LibraryDihedrals dihedrals(lib);
  const Chains chains(segment_ends(mdl), mdl.nres);
  for (int i = 1; i <= mdl.nres; ++i) {
    // All types are marked before the type check, so skipped residues and types beyond the
    // library's count read as undefined.
    for (int k = 1; k <= kTypes; ++k) mdl.idihres(1, k, i) = kUndefined;
    const int t = mdl.irestyp(i);
    if (t < 1 || t > dihlib_common::MRESTYP) continue;
    const int n = std::min(lib.ndihres[t], kTypes);
    const ResidueSpan chain = chains.of(i);
    for (int k = 1; k <= n; ++k) {
      std::array<int, 4> atoms{};
      const bool all = LibraryDihedrals::atoms(dihedrals.get(t, k), finder, s, i, chain, atoms);
      for (int j = 0; j < 4; ++j) mdl.idihres(j + 1, k, i) = atoms[j];
      if (!all) mdl.idihres(1, k, i) = kUndefined;
    }
  }
  // Must follow the residue loop, which resets these entries.
  for (int b = 0; b < std::min(mdl.nss, static_cast<int>(mdl.issres.size())); ++b) {
    const int r1 = mdl.issres[b][0], r2 = mdl.issres[b][1];
    if (r1 < 1 || r1 > mdl.nres || r2 < 1 || r2 > mdl.nres) continue;
    // The prefix 2 means the partner residue, hence a list for each direction.
    const std::array<int, 2> fwd{r1, r2}, back{r2, r1};
    store(mdl, s, r1, 6, {"CA", "CB", "SG", "2SG"}, fwd);
    // Type 7 is stored under r1 only.
    store(mdl, s, r1, 7, {"CB", "SG", "2SG", "2CB"}, fwd);
    store(mdl, s, r2, 6, {"CA", "CB", "SG", "2SG"}, back);
  }
}
