#include "topology/submodels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/text.h"

namespace {

constexpr std::string_view kRoutine = "make_topology_model";
constexpr std::string_view kOmitted = "####";

// Atom names packed into one integer each, so that they compare as numbers.
using NameKey = std::uint32_t;
using NameSet = std::vector<NameKey>;

// The plain atom name of a reference, as the reference parser reads it: the
// leading digits (a residue position) and one offset mark (-, +, # or *) go,
// and the rest is cut or blank-padded to the four characters of an atom name.
// The reference's own trailing blanks pad alike, so it need not be trimmed.
template <int N>
NameKey plain_name(const Chars<N>& ref) {
  const std::string_view s = ref.view();
  std::size_t k = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
  if (k < s.size() && (s[k] == '-' || s[k] == '+' || s[k] == '#' || s[k] == '*')) ++k;
  std::array<char, 4> name;
  name.fill(' ');
  s.substr(k).copy(name.data(), name.size());
  NameKey key;
  static_assert(sizeof key == sizeof name);
  std::memcpy(&key, name.data(), sizeof key);
  return key;
}

bool contains(const NameSet& set, NameKey name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// Whether a reference names an atom of another residue: one with a residue
// number or a shift mark. A '*' marks the central atom of an improper
// internal coordinate, which is the entry's own.
template <int N>
bool foreign(const Chars<N>& ref) {
  const std::string_view s = ref.view();
  std::size_t k = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
  return k > 0 || (k < s.size() && (s[k] == '-' || s[k] == '+' || s[k] == '#'));
}

// The atom names a reduction keeps and removes. A feature goes only when it
// refers to a removed atom: a name that was never an atom of the entry stays,
// so that topology generation or patching reports it as unresolved. A
// reference to the entry's own atom is removed with that atom; one to another
// residue's atom, or a patch's reference, which may name an atom of whatever
// residue it patches, when any entry lost an atom of that name.
struct Names {
  NameSet own;          // the atoms the current entry keeps
  NameSet own_removed;  // the atoms the submodel took from the current entry
  NameSet reference;    // the atoms entry 1 keeps, for the patch entries
  NameSet removed;      // the atoms the submodel took from any entry
  bool patch = false;
};

// bndin: no reference of a group names an atom the submodel removed.
template <class Group>
bool bndin(const Group& group, const Names& n) {
  for (const auto& ref : group) {
    const NameKey name = plain_name(ref);
    if (contains(n.own, name)) continue;
    if (n.patch && contains(n.reference, name)) continue;
    const bool own_atom = !n.patch && !foreign(ref);
    if (contains(own_atom ? n.own_removed : n.removed, name)) return false;
  }
  return true;
}

// rmbnd: keeps the groups of a list that name no removed atom, in order.
template <class Item, class Refs>
void rmbnd(std::vector<Item>& list, Refs refs, const Names& n) {
  std::erase_if(list, [&](const Item& item) { return !bndin(refs(item), n); });
}

// Whether submodel s omits atom j of entry e, by the atom's file position.
bool omitted(const topol_common& top, int e, int j, int s) {
  const auto& words = top.tsubtyp[e];
  const int p = top.tatpos[e][j];
  return p >= 1 && p <= static_cast<int>(words.size()) && words[p - 1][s - 1] == kOmitted;
}

int atom_count(const topol_common& top, int e) {
  return std::clamp(top.ntatm[e], 0, topol_common::MAPRES);
}

}  // namespace

void make_topology_model(int s, topol_common& top) {
  if (s < 1 || s > std::min(top.nsubm, topol_common::MSUBM)) {
    wrtmsg(801, kRoutine, {.I = {s, top.nsubm}});
    return;
  }
  wrtmsg(521, kRoutine, {.I = {s}});
  const int ntres = std::min(top.ntres, topol_common::MRESTYP);
  Names names;
  for (int e = 0; e < ntres; ++e)
    for (int j = 0; j < atom_count(top, e); ++j)
      if (omitted(top, e, j, s)) names.removed.push_back(plain_name(top.tatnam[e][j]));
  for (int e = 0; e < ntres; ++e) {
    // Atoms: the kept ones move down in file order.
    const int natm = atom_count(top, e);
    if (top.tsublines[e] > 0)
      wrtmsg(961, kRoutine, {.I = {natm, top.tsublines[e]}, .S = {top.tresnam[e].view()}});
    names.own_removed.clear();
    int kept = 0;
    double q = 0.0, a = 0.0;
    for (int j = 0; j < natm; ++j) {
      const int p = top.tatpos[e][j];
      if (omitted(top, e, j, s)) {
        names.own_removed.push_back(plain_name(top.tatnam[e][j]));
        continue;
      }
      top.tatnam[e][kept] = top.tatnam[e][j];
      top.ttyp[e][kept] = top.ttyp[e][j];
      top.tchg[e][kept] = top.tchg[e][j];
      top.tatpos[e][kept] = p;
      q += top.tchg[e][kept];
      a += std::fabs(top.tchg[e][kept]);
      ++kept;
    }
    top.ntatm[e] = kept;

    // Charges: each changes in proportion to its size, so that they sum to
    // the entry's total charge.
    if (a > 1.0e-6) {
      const double f = (top.trechg[e] - q) / a;
      double sum = 0.0;
      for (int j = 0; j < kept; ++j) {
        float& c = top.tchg[e][j];
        c = static_cast<float>(c + f * std::fabs(c));
        sum += c;
      }
      if (std::fabs(sum - top.trechg[e]) > 1.0e-4)
        wrtmsg(520, kRoutine, {.I = {e + 1}, .R = {static_cast<float>(sum), top.trechg[e]}});
    }

    // Features that name no removed atom.
    names.own.clear();
    for (int j = 0; j < kept; ++j) names.own.push_back(plain_name(top.tatnam[e][j]));
    if (e == 0) names.reference = names.own;
    names.patch = top.tpatch[e] == 1;
    auto groups = [](const auto& g) -> const auto& { return g; };
    rmbnd(top.tbnd[e], groups, names);
    rmbnd(top.tang[e], groups, names);
    rmbnd(top.tdih[e], groups, names);
    rmbnd(top.timp[e], groups, names);
    rmbnd(top.tdlbnd[e], groups, names);
    rmbnd(top.tdlang[e], groups, names);
    rmbnd(top.tdldih[e], groups, names);
    rmbnd(top.tdlimp[e], groups, names);
    rmbnd(top.tic[e], [](const topol_common::IcLine& ic) -> const auto& { return ic.ticnam; },
          names);
  }
}
