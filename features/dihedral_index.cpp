#include "features/dihedral_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "residues/dihedral_library.h"
#include "residues/model_common.h"
#include "residues/atom_specs.h"
#include "foundation/text.h"

namespace {

constexpr int kUndefined = -999;
constexpr int kTypes = 9;

// Resolves four references relative to a residue list into dihedral k of
// residue i; the first index becomes -999 unless all four are found.
void store(model_common& mdl, const StructView& s, int i, int k,
           const std::array<std::string, 4>& refs, std::span<const int> reslist) {
  std::array<int, 4> atoms{};
  bool all = fndatms(refs, s, reslist, atoms);
  for (int j = 0; j < 4; ++j) mdl.idihres(j + 1, k, i) = atoms[j];
  if (!all) mdl.idihres(1, k, i) = kUndefined;
}

// Atom names packed into one integer each, blanks trimmed, so that finding
// an atom of a residue compares integers. A name with a blank inside or of
// more than eight characters cannot be packed; its residue is searched by
// name as indxatm does.
constexpr std::uint64_t kUnpacked = ~std::uint64_t{0};

std::uint64_t pack_name(std::string_view n) {
  n = trim_both(n);
  if (n.empty() || n.size() > 8 || n.find(' ') != std::string_view::npos) return kUnpacked;
  std::uint64_t v = 0;
  std::memcpy(&v, n.data(), n.size());
  return v;
}

class AtomFinder {
 public:
  explicit AtomFinder(const StructView& s) : s_(s), packed_(static_cast<std::size_t>(s.natm)) {
    for (int a = 1; a <= s.natm; ++a) packed_[a - 1] = pack_name(s.atmnam[a - 1].view());
  }

  // As indxatm(name, ires, s), with `word` = pack_name(name).
  int find(std::string_view name, std::uint64_t word, int ires) const {
    if (ires < 1 || ires > s_.nres) return 0;
    if (word == kUnpacked) return indxatm(name, ires, s_);
    const int a1 = std::max(1, s_.iatmr1[ires - 1]);
    const int a2 = std::min(s_.natm, iatmr2(s_.iatmr1, s_.nres, s_.natm, ires));
    for (int a = a1; a <= a2; ++a) {
      if (packed_[a - 1] == word) return a;
      if (packed_[a - 1] == kUnpacked) return indxatm(name, ires, s_);
    }
    return 0;
  }

 private:
  const StructView& s_;
  std::vector<std::uint64_t> packed_;
};

}  // namespace

// One dihedral of the library with its four references parsed once: the
// residue offset and the atom name of each. References that need the general
// path (a blank one, or a position beyond the residue itself) keep their text.
struct ParsedDihedral {
  bool general = false;
  std::array<int, 4> offset{};
  std::array<std::string, 4> name;
  std::array<std::uint64_t, 4> word{};
  std::array<std::string, 4> refs;
};

void inddihs(model_common& mdl, const dihlib_common& lib) {
  const StructView s = model_view(mdl);
  const AtomFinder finder(s);
  // Every residue of a type shares the type's references: parse them once
  // instead of once per residue.
  std::vector<std::array<ParsedDihedral, kTypes + 1>> parsed(dihlib_common::MRESTYP + 1);
  std::vector<char> seen(dihlib_common::MRESTYP + 1, 0);
  for (int i = 1; i <= mdl.nres; ++i) {
    for (int k = 1; k <= kTypes; ++k) mdl.idihres(1, k, i) = kUndefined;
    const int t = mdl.irestyp(i);
    if (t < 1 || t > dihlib_common::MRESTYP) continue;
    const int n = std::min(lib.ndihres[t], kTypes);
    if (!seen[t]) {
      seen[t] = 1;
      for (int k = 1; k <= n; ++k) {
        ParsedDihedral& d = parsed[t][k];
        for (int j = 0; j < 4; ++j) {
          d.refs[j] = lib.dihatm[t][k][j + 1];
          const AtomRef r = atmparse2(d.refs[j]);
          d.general = d.general || d.refs[j].empty() || d.refs[j][0] == ' ' || r.position > 1;
          d.offset[j] = r.offset;
          d.name[j] = r.name;
          d.word[j] = pack_name(r.name);
        }
      }
    }
    const std::array<int, 1> self{i};
    for (int k = 1; k <= n; ++k) {
      const ParsedDihedral& d = parsed[t][k];
      if (d.general) {
        store(mdl, s, i, k, d.refs, self);
        continue;
      }
      bool all = true;
      for (int j = 0; j < 4; ++j) {
        const int a = finder.find(d.name[j], d.word[j], i + d.offset[j]);
        mdl.idihres(j + 1, k, i) = a;
        all = all && a > 0;
      }
      if (!all) mdl.idihres(1, k, i) = kUndefined;
    }
  }
  for (int b = 0; b < std::min(mdl.nss, model_common::MAXSS); ++b) {
    const int r1 = mdl.issres[b][0], r2 = mdl.issres[b][1];
    if (r1 < 1 || r1 > mdl.nres || r2 < 1 || r2 > mdl.nres) continue;
    const std::array<int, 2> fwd{r1, r2}, back{r2, r1};
    store(mdl, s, r1, 6, {"CA", "CB", "SG", "2SG"}, fwd);
    store(mdl, s, r1, 7, {"CB", "SG", "2SG", "2CB"}, fwd);
    store(mdl, s, r2, 6, {"CA", "CB", "SG", "2SG"}, back);
  }
}
