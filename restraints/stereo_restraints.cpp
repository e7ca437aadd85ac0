#include "restraints/stereo_restraints.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/angles.h"
#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "foundation/words.h"
#include "residues/radii.h"
#include "restraints/features.h"
#include "restraints/rsr_checks.h"
#include "state/mkilst_common.h"
#include "state/model_common.h"
#include "state/param_common.h"
#include "state/restr_common.h"
#include "topology/parameters_read.h"

namespace {

using TypeWord = param_common::TypeWord;

constexpr int MAXICN = 10;  // parameter rows of one coordinate

// One kind's parameter table seen through a common shape: row r (1-based)
// has `nkeys` type words, a force constant, an equilibrium value and, for
// dihedrals and impropers, a multiplicity.
struct KindTable {
  IcKind kind;
  int nkeys;
  int& count;
  int capacity;
  TypeWord* keys;  // row r at keys[(r - 1) * nkeys]
  float* force;
  float* equilibrium;
  int* multiplicity;  // null for bonds and angles

  const TypeWord& key(int r, int w) const { return keys[(r - 1) * nkeys + (w - 1)]; }
};

KindTable table_of(param_common& p, IcKind kind) {
  switch (kind) {
    case IcKind::Bond:
      return {kind, 2, p.nbndpf, param_common::MBNDPF, p.bndtyp[0].data(), p.bndkb.data(),
              p.bndb0.data(), nullptr};
    case IcKind::Angle:
      return {kind, 3, p.nangpf, param_common::MANGPF, p.angtyp[0].data(), p.angkt.data(),
              p.angt0.data(), nullptr};
    case IcKind::Dihedral:
      return {kind, 4, p.ndihpf, param_common::MDIHPF, p.dihtyp[0].data(), p.dihkc.data(),
              p.dihdel.data(), p.dihmul.data()};
    case IcKind::Improper:
      break;
  }
  return {kind, 4, p.nimppf, param_common::MIMPPF, p.imptyp[0].data(), p.impkp.data(),
          p.impp0.data(), p.impmul.data()};
}

// The wildcard key "X", blank-padded as a key is stored.
const TypeWord kWildcard("X");

// Finds the rows of one coordinate whose keys are its types (either order);
// dihedrals take every exact row, else every wildcard row, the others the
// first exact row (impropers: else the first wildcard row). At most MAXICN.
int find_rows(const KindTable& t, std::span<const TypeWord> types, std::array<int, MAXICN>& rows) {
  auto exact = [](const TypeWord& k, const TypeWord& ty) { return k == ty; };
  auto wild = [](const TypeWord& k, const TypeWord& ty) { return k == kWildcard || k == ty; };
  auto word = [&t](int r, int w) -> const TypeWord& { return t.key(r, w); };
  const int last = std::min(t.count, t.capacity);
  if (t.kind != IcKind::Dihedral) {
    int row = ifndprms(types, t.nkeys, word, 1, last, exact);
    if (row == 0 && t.kind == IcKind::Improper) row = ifndprms(types, t.nkeys, word, 1, last, wild);
    rows[0] = row;
    return row > 0 ? 1 : 0;
  }
  int n = 0;
  auto all = [&](auto match) {
    for (int start = 1; start <= last;) {
      const int row = ifndprms(types, t.nkeys, word, start, last, match);
      if (row == 0) break;
      if (n == MAXICN) {
        wrtmsg(223, "addcr", {.I = {n + 1, MAXICN}, .S = {"MAXICN"}});
        break;
      }
      rows[static_cast<std::size_t>(n++)] = row;
      start = row + 1;
    }
  };
  all(exact);
  if (n == 0) all(wild);
  return n;
}

// The type word of every atom type, and "UNDF" for an atom without one.
struct AtomTypes {
  std::vector<TypeWord> by_type;  // [type], type 0 and outside: UNDF
  const model_common& m;
  int ntyp;
  AtomTypes(const radii_common& radii, const model_common& mdl) : m(mdl) {
    ntyp = std::clamp(radii.ntyp, 0, radii_common::MATTYP);
    by_type.assign(static_cast<std::size_t>(ntyp) + 1, TypeWord("UNDF"));
    for (int t = 1; t <= ntyp; ++t) by_type[static_cast<std::size_t>(t)] = radii.typnam[t];
  }
  TypeWord of(int atom) const {
    if (atom < 1 || atom > m.natm || atom > m.iattyp.extent(1)) return TypeWord("UNDF");
    const int t = m.iattyp(atom);
    return t >= 1 && t <= ntyp ? by_type[static_cast<std::size_t>(t)] : TypeWord("UNDF");
  }
};

// The current value of the coordinate in the model, in the library's units
// (angstrom or degrees); -999.0 when an atom lies outside the model or has no
// coordinates, or the dihedral is undefined.
float current_value(const model_common& m, std::span<const int> atoms, int feat) {
  for (int a : atoms) {
    if (a < 1 || a > m.natm || a > m.x.extent(1)) return UNDEFINED_R;
    if (undefined_r(m.x(a)) || undefined_r(m.y(a)) || undefined_r(m.z(a))) return UNDEFINED_R;
  }
  Coords c;
  c.x = m.x.data(), c.y = m.y.data(), c.z = m.z.data();
  c.natmps = m.natm;
  float v[2] = {UNDEFINED_R, UNDEFINED_R};
  if (!feature(c, atoms.data(), static_cast<int>(atoms.size()), feat, v)) return UNDEFINED_R;
  if (feat == FEAT_DISTANCE || undefined_r(v[0])) return v[0];
  return degrees(v[0]);
}

std::string stext(const TypeWord& w) { return std::string(w.view()); }

// A new row for a coordinate the library has none for, from the model
// geometry; 0 when none can be made (a full table, a model without atoms,
// atoms without coordinates).
int addprm(KindTable& t, std::span<const int> atoms, std::span<const TypeWord> types, int feat,
           const model_common& m) {
  const int row = t.count + 1;
  if (row > t.capacity) {
    wrtmsg(223, "addprm", {.I = {row, t.capacity}, .S = {"MBNDPF"}});
    return 0;
  }
  if (m.natmps <= 0) {
    wrtmsg(439, "addprm");
    return 0;
  }
  const float value = current_value(m, atoms, feat);
  if (undefined_r(value)) {
    // A row from undefined coordinates would stay in the library and give
    // every later coordinate of these types a meaningless optimum.
    std::vector<int> ids(atoms.begin(), atoms.end());
    wrtmsg(772, "addprm", {.i = {ids}});
    return 0;
  }
  t.count = row;
  float force = 300.0f;
  int mult = 1;
  switch (t.kind) {
    case IcKind::Bond: break;
    case IcKind::Angle: force = 60.0f; break;
    case IcKind::Dihedral: force = 10.0f, mult = 3; break;
    case IcKind::Improper: force = 60.0f, mult = 0; break;
  }
  t.force[row - 1] = force;
  t.equilibrium[row - 1] = value;
  if (t.multiplicity) t.multiplicity[row - 1] = mult;
  std::vector<std::string> keys;
  for (int w = 1; w <= t.nkeys; ++w) {
    t.keys[(row - 1) * t.nkeys + (w - 1)] = types[static_cast<std::size_t>(w - 1)];
    keys.push_back(stext(types[static_cast<std::size_t>(w - 1)]));
  }
  wrtmsg(440, "addprm",
         {.I = {t.multiplicity ? mult : 1}, .R = {value, force}, .s = {keys}});
  return row;
}

// Appends the restraint of one parameter row to one coordinate; false when
// the row makes none.
bool add_row(restr_common& r, const KindTable& t, int row, std::span<const int> atoms, int group,
             const RsrGrow& grow) {
  const float k = t.force[row - 1];
  if (std::fabs(k) < 1e-6f) return false;
  const int natoms = static_cast<int>(atoms.size());
  make_room(r, grow, 1, natoms, 10);
  if (!chk_rsr_space(r, 1, 10, natoms, "r_stereo")) return false;
  const int mult = t.multiplicity ? t.multiplicity[row - 1] : 0;
  if (t.kind == IcKind::Improper && mult != 0) wrtmsg(603, "r_stereo", {.I = {mult}});
  if (t.kind == IcKind::Dihedral && (mult < 1 || mult > 6)) wrtmsg(604, "r_stereo", {.I = {mult}});
  if (t.kind != IcKind::Dihedral && k < 0.0f) wrtmsg(604, "r_stereo", {.R = {k}});
  const float eq = t.equilibrium[row - 1];
  float p[2];
  int form = FORM_GAUSSIAN, modality = 1;
  int feat = FEAT_DISTANCE;
  switch (t.kind) {
    case IcKind::Bond:
      p[0] = eq, p[1] = for2st(k);
      break;
    case IcKind::Angle:
      feat = FEAT_ANGLE, p[0] = radians(eq), p[1] = for2st(k);
      break;
    case IcKind::Dihedral:
      feat = FEAT_DIHEDRAL, form = FORM_COSINE, modality = mult;
      p[0] = radians(eq + 180.0f), p[1] = k;
      break;
    case IcKind::Improper:
      feat = FEAT_DIHEDRAL, p[0] = radians(eq), p[1] = for2st(k);
      break;
  }
  return addone(r, atoms, p, form, modality, feat, group);
}

int ordinary_group(IcKind kind) {
  switch (kind) {
    case IcKind::Bond: return GRP_BOND;
    case IcKind::Angle: return GRP_ANGLE;
    case IcKind::Dihedral: return GRP_DIHEDRAL;
    case IcKind::Improper: break;
  }
  return GRP_IMPROPER;
}

int feature_of(IcKind kind) {
  return kind == IcKind::Bond ? FEAT_DISTANCE : kind == IcKind::Angle ? FEAT_ANGLE : FEAT_DIHEDRAL;
}

// The restraints of one list: entries whose atoms are selected enough.
int addcrs(restr_common& r, KindTable t, const IntArray<2>& list, int count,
           const model_common& m, const AtomTypes& types, const StereoOptions& opt,
           const RsrGrow& grow) {
  const int natoms = t.nkeys;
  const int n = std::clamp(count, 0, list.extent(2));
  const int made_before = r.ncsr;
  std::array<int, 4> atoms{};
  std::array<TypeWord, 4> tw;
  std::array<int, MAXICN> rows{};
  const int natm = std::min(m.natm, m.picatm.extent(1));
  for (int e = 1; e <= n; ++e) {
    for (int k = 1; k <= natoms; ++k) atoms[static_cast<std::size_t>(k - 1)] = list(k, e);
    const std::span<const int> a(atoms.data(), static_cast<std::size_t>(natoms));
    const int nsel = nselat(a, m.picatm, 1, natm);
    if (nsel != natoms && nsel < opt.restraint_sel_atoms) continue;
    // An atom outside the model (reported by nselat) gets no restraint.
    if (std::any_of(a.begin(), a.end(), [natm](int x) { return x < 1 || x > natm; })) continue;
    for (int k = 0; k < natoms; ++k) tw[static_cast<std::size_t>(k)] = types.of(atoms[static_cast<std::size_t>(k)]);
    const std::span<const TypeWord> ty(tw.data(), static_cast<std::size_t>(natoms));
    int nrows = find_rows(t, ty, rows);
    if (nrows == 0) {
      std::vector<int> ids(a.begin(), a.end());
      std::vector<std::string> tnames, anames, rnames;
      for (int k = 0; k < natoms; ++k) {
        const int at = atoms[static_cast<std::size_t>(k)];
        tnames.push_back(stext(tw[static_cast<std::size_t>(k)]));
        const bool in = at >= 1 && at <= m.natm;
        anames.push_back(in ? std::string(m.atmnam(at).view()) : "");
        const int res = in ? m.iresatm(at) : 0;
        rnames.push_back(res >= 1 && res <= m.nres ? std::string(m.resnam(res).view()) : "");
      }
      wrtmsg(607, "r_stereo", {.i = {ids}, .s = {tnames, anames, rnames}});
      rows[0] = addprm(t, a, ty, feature_of(t.kind), m);
      nrows = rows[0] > 0 ? 1 : 0;
    }
    if (nrows == 0) continue;
    const int kind = idisulfide(a, m, opt.icys);
    const int group = kind == 2   ? GRP_DISULFIDE_BOND
                      : kind == 3 ? GRP_DISULFIDE_ANGLE
                      : kind == 4 ? GRP_DISULFIDE_DIHEDRAL
                                  : ordinary_group(t.kind);
    for (int k = 0; k < nrows; ++k) add_row(r, t, rows[static_cast<std::size_t>(k)], a, group, grow);
  }
  return r.ncsr - made_before;
}

bool named(const model_common& m, int atom, std::string_view word) {
  return indexw(m.atmnam(atom).view(), word) > 0;
}

}  // namespace

StereoKinds stereo_kinds(std::string_view type) {
  const bool all = strgin(type, "STEREO");
  return {all || strgin(type, "BOND"), all || strgin(type, "ANGLE"),
          all || strgin(type, "DIHEDRAL"), all || strgin(type, "IMPROPER")};
}

int idisulfide(std::span<const int> atoms, const model_common& m, int icys) {
  const int natm = std::min(m.natm, std::min(m.iresatm.extent(1), m.atmnam.extent(1)));
  for (int a : atoms) {
    if (a < 1 || a > natm) return 1;
    const int res = m.iresatm(a);
    if (res < 1 || res > m.nres || res > m.irestyp.extent(1) || m.irestyp(res) != icys) return 1;
  }
  auto sg = [&](std::size_t k) { return named(m, atoms[k], "SG"); };
  auto cb = [&](std::size_t k) { return named(m, atoms[k], "CB"); };
  switch (atoms.size()) {
    case 2:
      return sg(0) && sg(1) ? 2 : 1;
    case 3:
      return (cb(0) && sg(1) && sg(2)) || (sg(0) && sg(1) && cb(2)) ? 3 : 1;
    case 4:
      return cb(0) && sg(1) && sg(2) && cb(3) ? 4 : 1;
    default:
      wrtmsg(235, "idisulfide", {.I = {static_cast<int>(atoms.size())}});
      return 1;
  }
}

std::array<int, 4> r_stereo(restr_common& r, param_common& prm, const mkilst_common& lists,
                            const model_common& m, const radii_common& radii,
                            const StereoOptions& opt, const RsrGrow& grow) {
  const int before = r.ncsr;
  const AtomTypes types(radii, m);
  std::array<int, 4> made{};
  if (opt.kinds.bonds)
    made[0] = addcrs(r, table_of(prm, IcKind::Bond), lists.iatb, lists.nbnd, m, types, opt, grow);
  if (opt.kinds.angles)
    made[1] = addcrs(r, table_of(prm, IcKind::Angle), lists.iata, lists.nang, m, types, opt, grow);
  if (opt.kinds.dihedrals)
    made[2] =
        addcrs(r, table_of(prm, IcKind::Dihedral), lists.iatd, lists.ndih, m, types, opt, grow);
  if (opt.kinds.impropers)
    made[3] =
        addcrs(r, table_of(prm, IcKind::Improper), lists.iati, lists.nimp, m, types, opt, grow);
  wrtmsg(606, "r_stereo", {.I = {before, r.ncsr}, .i = {std::span<const int>(made)}});
  return made;
}
