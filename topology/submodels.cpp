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

// bndin: every reference of a group names an atom of the entry, or, for a
// patch entry, of the reference set.
template <class Group>
bool bndin(const Group& group, const NameSet& own, const NameSet* reference) {
  for (const auto& ref : group) {
    const NameKey name = plain_name(ref);
    if (contains(own, name)) continue;
    if (reference && contains(*reference, name)) continue;
    return false;
  }
  return true;
}

// rmbnd: keeps the groups of a list whose atoms are all present, in order.
template <class Item, class Refs>
void rmbnd(std::vector<Item>& list, Refs refs, const NameSet& own, const NameSet* reference) {
  std::erase_if(list, [&](const Item& item) { return !bndin(refs(item), own, reference); });
}

}  // namespace

void make_topology_model(int s, topol_common& top) {
  if (s < 1 || s > std::min(top.nsubm, topol_common::MSUBM)) {
    wrtmsg(801, kRoutine, {.I = {s, top.nsubm}});
    return;
  }
  wrtmsg(521, kRoutine, {.I = {s}});
  NameSet reference;  // the atoms entry 1 keeps, for the patch entries
  NameSet own;        // the atoms the current entry keeps
  const int ntres = std::min(top.ntres, topol_common::MRESTYP);
  for (int e = 0; e < ntres; ++e) {
    // Atoms: the kept ones move down in file order.
    const auto& words = top.tsubtyp[e];
    const int natm = std::clamp(top.ntatm[e], 0, topol_common::MAPRES);
    if (top.tsublines[e] > 0)
      wrtmsg(961, kRoutine, {.I = {natm, top.tsublines[e]}, .S = {top.tresnam[e].view()}});
    int kept = 0;
    double q = 0.0, a = 0.0;
    for (int j = 0; j < natm; ++j) {
      const int p = top.tatpos[e][j];
      const bool omitted =
          p >= 1 && p <= static_cast<int>(words.size()) && words[p - 1][s - 1] == kOmitted;
      if (omitted) continue;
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

    // Features whose atoms are all kept.
    own.clear();
    for (int j = 0; j < kept; ++j) own.push_back(plain_name(top.tatnam[e][j]));
    if (e == 0) reference = own;
    const NameSet* ref = top.tpatch[e] == 1 ? &reference : nullptr;
    auto groups = [](const auto& g) -> const auto& { return g; };
    rmbnd(top.tbnd[e], groups, own, ref);
    rmbnd(top.tang[e], groups, own, ref);
    rmbnd(top.tdih[e], groups, own, ref);
    rmbnd(top.timp[e], groups, own, ref);
    rmbnd(top.tdlbnd[e], groups, own, ref);
    rmbnd(top.tdlang[e], groups, own, ref);
    rmbnd(top.tdldih[e], groups, own, ref);
    rmbnd(top.tdlimp[e], groups, own, ref);
    rmbnd(top.tic[e], [](const topol_common::IcLine& ic) -> const auto& { return ic.ticnam; }, own,
          ref);
  }
}
