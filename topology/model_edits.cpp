/*
 * Edits a model in place without adding or removing atoms or residues. iupac_model measures a
 * side-chain dihedral and, through swapatm, exchanges equivalent atoms when it is out of range.
 * mutate_model and unbuild_model work from the first selection set, by residue flags and by atom
 * list, so that set must be filled before they are called.
 */
#include "topology/model_edits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "features/dihedrals.h"
#include "foundation/angles.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/atom_specs.h"
#include "residues/residue_types.h"
#include "state/run.h"

namespace {

// In degrees. The two equivalent atoms lie about 180 degrees apart round the axis, so one of them
// normally falls within the limit: 120 becomes about -60 after the exchange.
constexpr float kLimit = 90.0f;

// One IUPAC rule: the residue name, the dihedral (a type of the residue's
// dihedral list, or four atom names), the pairs exchanged and the message.
struct IupacRule {
  std::string_view residue;
  int dihedral_type;                       // 0: the named atoms below
  std::array<std::string_view, 4> atoms;   // used when dihedral_type is 0
  std::array<std::pair<std::string_view, std::string_view>, 2> pairs;  // "" first: the fourth dihedral atom
  int npairs;
  int message;
};

// The rings of TYR and PHE need both pairs exchanged together; moving only one would leave bonds
// crossing the ring.
constexpr IupacRule kRules[] = {
    {"TYR", 6, {}, {{{"", "CD2"}, {"CE1", "CE2"}}}, 2, 483},
    {"PHE", 6, {}, {{{"", "CD2"}, {"CE1", "CE2"}}}, 2, 483},
    {"ASP", 6, {}, {{{"", "OD2"}, {}}}, 1, 485},
    {"GLU", 7, {}, {{{"", "OE2"}, {}}}, 1, 486},
    {"ARG", 0, {"CD", "NE", "CZ", "NH1"}, {{{"NH1", "NH2"}, {}}}, 1, 487},
};

float dihedral_degrees(const model_common& m, const std::array<int, 4>& a) {
  const FloatSpan x(m.x.data(), static_cast<std::size_t>(m.natm));
  const FloatSpan y(m.y.data(), static_cast<std::size_t>(m.natm));
  const FloatSpan z(m.z.data(), static_cast<std::size_t>(m.natm));
  return degrees(dihedral(x, y, z, a[0], a[1], a[2], a[3]));
}

}  // namespace

// Exchanges the values held per atom while both indices keep their names and places in the
// topology, so index lists stay valid.
void swapatm(model_common& m, int a, int b) {
  std::swap(m.x(a), m.x(b));
  std::swap(m.y(a), m.y(b));
  std::swap(m.z(a), m.z(b));
  std::swap(m.vx(a), m.vx(b));
  std::swap(m.vy(a), m.vy(b));
  std::swap(m.vz(a), m.vz(b));
  std::swap(m.biso(a), m.biso(b));
  std::swap(m.radii(a), m.radii(b));
  std::swap(m.charge(a), m.charge(b));
}

void iupac_model(model_common& m) {
  const StructView view = model_view(m);
  auto atom = [&](std::string_view name, int r) { return indxatm(name, r, view); };
  for (int i = 1; i <= m.nres; ++i) {
    const IupacRule* rule = nullptr;
    for (const IupacRule& r : kRules)
      if (m.resnam(i) == r.residue) rule = &r;
    if (!rule) continue;
    // The rule's atoms; a residue without all of them is not touched.
    std::array<int, 4> dih{};
    if (rule->dihedral_type > 0) {
      // The extent is tested first because the second test reads idihres at residue i.
      if (i > m.idihres.extent(3) || m.idihres(1, rule->dihedral_type, i) == UNDEFINED_I) continue;
      for (int k = 0; k < 4; ++k) dih[k] = m.idihres(k + 1, rule->dihedral_type, i);
    } else {
      for (int k = 0; k < 4; ++k) dih[k] = atom(rule->atoms[k], i);
    }
    std::array<std::pair<int, int>, 2> pairs{};
    bool complete = true;
    // Indices are checked here because dihedral_degrees and swapatm use them unchecked.
    for (int k = 0; k < 4; ++k) complete = complete && dih[k] >= 1 && dih[k] <= m.natm;
    for (int p = 0; p < rule->npairs && complete; ++p) {
      const auto& [first, second] = rule->pairs[p];
      pairs[p] = {first.empty() ? dih[3] : atom(first, i), atom(second, i)};
      complete = pairs[p].first > 0 && pairs[p].second > 0;
    }
    if (!complete) continue;

    const float before = dihedral_degrees(m, dih);
    // Written as a negation so that a NaN angle also skips the residue; exactly 90 is left alone
    // too.
    if (!(std::fabs(before) > kLimit)) continue;
    wrtmsg(rule->message, "iupac_model", {.I = {i}, .R = {before}, .S = {m.resnum(i).view()}});
    for (int p = 0; p < rule->npairs; ++p) swapatm(m, pairs[p].first, pairs[p].second);
    // The same indices now give the angle of the exchanged atoms. If it is still out of range, the
    // exchange stays and message 484 reports it.
    const float after = dihedral_degrees(m, dih);
    if (std::fabs(after) > kLimit) wrtmsg(484, "iupac_model", {.R = {after}});
  }
}

// Changes only the residue type number; atoms and resnam keep their old state, which is why the
// message can show the old name beside the new. An unknown type returns before anything is
// changed.
void mutate_model(model_common& m, const residues_common& res, std::string_view type) {
  const std::string_view name = trim_both(type);
  const int t = icrm2int(res, name);
  if (t == 0) {
    wrtmsg(260, "mutate_model", {.S = {name}});
    return;
  }
  int mutated = 0;
  for (int i = 1; i <= m.nres; ++i) {
    if (!m.picres(i, 1)) continue;
    m.irestyp(i) = t;
    ++mutated;
    wrtmsg(491, "mutate_model",
           {.I = {i}, .S = {m.resnum(i).view(), m.resnam(i).view(), name}});
  }
  if (mutated == 0) wrtmsg(493, "mutate_model");
}

void unbuild_model(model_common& m) {
  // The smaller bound keeps the loop inside indats if the count exceeds the array.
  for (int k = 1; k <= std::min(m.natsel[0], m.indats.extent(1)); ++k) {
    const int a = m.indats(k, 1);
    if (a >= 1 && a <= m.natm) m.x(a) = m.y(a) = m.z(a) = UNDEFINED_R;
  }
}
