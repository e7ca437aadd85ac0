/*
 * Changes dihedral angles of the model in place by turning the atoms on one side of the central
 * bond. rotate_dihedrals goes through the library types that the options name and runs one of two
 * sweeps over the residues for each: random changes, or moves to the optimum of a restraint. The
 * second finds its restraint in an index built from the selected ones and its target through
 * bigmean. Both sweeps measure the present angle just before the turn, take the atoms to move from
 * movind and leave the writing of coordinates to chgidih.
 */
#include "coordinates/dihedral_rotation.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "features/dihedrals.h"
#include "foundation/angles.h"
#include "foundation/messages.h"
#include "foundation/random.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/words.h"
#include "objective/violations.h"
#include "restraints/dihedral_key.h"
#include "restraints/restraint_set.h"
#include "restraints/rsr_checks.h"
#include "state/run.h"

namespace {

// Numbers of two types in the dihedral library, in the order that the loop of rotate_dihedrals
// follows; rngstr gives wrong answers if that order changes.
constexpr int kOmega = 4, kChi1 = 5;

// The selected restraints on each dihedral: the first in selection order
// wins, a dihedral-pair restraint as r for its first four atoms and -r for
// its last four (tested in that order).
using RestraintIndex = std::unordered_map<DihedralKey, int, DihedralKeyHash>;

// try_emplace leaves a key that is already present alone, which makes the first restraint win: if
// the selection lists 7 and then 3 on the same dihedral, 7 stays. Numbers outside 1..ncsr and
// restraints with too few atoms are passed over.
RestraintIndex index_dihedral_restraints(const restr_common& r) {
  RestraintIndex idx;
  for (int k = 1; k <= r.nindcsr; ++k) {
    const int i = r.indcsr(k);
    if (i < 1 || i > r.ncsr) continue;
    const int feature = rsr_header(r, i, HDR_FEATURE);
    const std::span<const int> a = rsr_atoms(r, i);
    if (feature == FEAT_DIHEDRAL && a.size() >= 4) {
      idx.try_emplace(dihedral_key(a.data()), i);
    } else if (feature == FEAT_DIHEDRAL_PAIR && a.size() >= 8) {
      // Restraint 12 on a pair is entered as 12 and as -12; bigmean reads the sign to choose
      // between the two angles.
      idx.try_emplace(dihedral_key(a.data()), i);
      idx.try_emplace(dihedral_key(a.data() + 4), -i);
    }
  }
  return idx;
}

// The residue is left out for type k: proline but for OMEGA, cysteine
// beyond CHI1.
bool rngstr(int type, int k, const residues_common& res) {
  // By these constants proline keeps type 4 alone, and cysteine keeps types 1 to 5.
  return (type == res.ipro && k != kOmega) || (type == res.icys && k > kChi1);
}

// Four atom indices counted from 1, with a2-a3 as the central bond; list() lays them out side by
// side for the key and the messages.
struct Dihedral {
  int a1, a2, a3, a4;
  std::array<int, 4> list() const { return {a1, a2, a3, a4}; }
};

// The indices must lie within 1..natm, which the sweeps establish with valid before they come
// here. The result is in radians and can be the undefined value, which current tests for.
float dihedral_of(const model_common& m, const Dihedral& d) {
  const FloatSpan x(m.x.data(), m.natm), y(m.y.data(), m.natm), z(m.z.data(), m.natm);
  return dihedral(x, y, z, d.a1, d.a2, d.a3, d.a4);
}

// Turns the moving atoms by delta about the axis a2 -> a3 through a3; the
// dihedral is then checked against phi + delta (message 247).
void chgidih(model_common& m, float phi, float delta, const Dihedral& d,
             std::span<const int> moving) {
  // a3 is the origin of the turn. movind leaves a2 and a3 out of its list, so the axis stays put
  // while the atoms move.
  const float ox = m.x(d.a3), oy = m.y(d.a3), oz = m.z(d.a3);
  double ux = ox - m.x(d.a2), uy = oy - m.y(d.a2), uz = oz - m.z(d.a2);
  const double len = std::sqrt(ux * ux + uy * uy + uz * uz);
  // Written as a negation so that a length that is not a number is caught along with one that is
  // too short.
  if (!(len >= 1.0e-8)) {
    // No axis to turn about: the dihedral stays as it is.
    const std::array<int, 4> atoms = d.list();
    wrtmsg(936, "chgidih", {.i = {atoms}});
    return;
  }
  ux /= len, uy /= len, uz /= len;
  // Rodrigues' formula, p + (u x p) sin + (u (u.p) - p)(1 - cos). A quarter turn about z takes (1,
  // 0, 0) to (0, 1, 0): the cross product adds 1 to y, and the last term takes 1 from x.
  const double s = std::sin(delta), c1 = 1.0 - std::cos(delta);
  for (int a : moving) {
    const double px = m.x(a) - ox, py = m.y(a) - oy, pz = m.z(a) - oz;
    const double dot = ux * px + uy * py + uz * pz;
    const double cx = uy * pz - uz * py, cy = uz * px - ux * pz, cz = ux * py - uy * px;
    m.x(a) = static_cast<float>(ox + px + cx * s + (ux * dot - px) * c1);
    m.y(a) = static_cast<float>(oy + py + cy * s + (uy * dot - py) * c1);
    m.z(a) = static_cast<float>(oz + pz + cz * s + (uz * dot - pz) * c1);
  }
  // Measured again from the stored coordinates. If a4 were missing from the moving atoms the angle
  // would stay at phi, and the comparison would show it.
  const float now = dihedral_of(m, d);
  if (std::fabs(diffrad2(phi + delta, now)) > 0.001f) wrtmsg(247, "chgidih");
}

// The dihedral's current value, or message 512 under routine when it cannot
// be computed.
std::optional<float> current(const model_common& m, const Dihedral& d, const char* routine) {
  const float phi = dihedral_of(m, d);
  if (undefined_r(phi)) {
    const std::array<int, 4> atoms = d.list();
    wrtmsg(512, routine, {.i = {atoms}});
    return std::nullopt;
  }
  return phi;
}

// Holds the data for both sweeps, each of which handles one type k over the residues. Only the
// model is changed, so the references must outlive the object but need no copies.
struct Rotator {
  const restr_common& r;
  model_common& m;
  const mkilst_common& bonds;
  const residues_common& res;

  // A first atom of -999 marks a residue without a dihedral of type k.
  bool eligible(int i, int k) const {
    return m.picres(i, 1) && m.idihres(1, k, i) != -999 && !rngstr(m.irestyp(i), k, res);
  }
  Dihedral atoms(int i, int k) const {
    return {m.idihres(1, k, i), m.idihres(2, k, i), m.idihres(3, k, i), m.idihres(4, k, i)};
  }
  // dihedral_of and chgidih index the coordinates with these numbers directly, so a dihedral with
  // an index out of range has to be dropped first.
  bool valid(const Dihedral& d) const {
    for (int a : d.list())
      if (a < 1 || a > m.natm) return false;
    return true;
  }

  void random_mode(int k, float deviation, int& seed) {
    const float half = std::fabs(radians2(deviation));
    int n = 0;
    for (int i = 1; i <= m.nres; ++i) {
      if (!eligible(i, k)) continue;
      const Dihedral d = atoms(i, k);
      if (!valid(d)) continue;
      // Counted before the angle is known to be computable, so the total in message 516 includes
      // dihedrals that current then turns away.
      ++n;
      const std::optional<float> phi = current(m, d, "randih");
      if (!phi) continue;
      // Spreads the draw evenly over -half..half: with a deviation of 30 degrees a draw of 0.75
      // gives +15. Skipped dihedrals draw nothing, so the selection influences which number each
      // later one gets.
      const float delta = 2.0f * half * (ran4(seed) - 0.5f);
      chgidih(m, *phi, delta, d, movind(d.a2, d.a3, m, bonds));
    }
    wrtmsg(516, "setrdih", {.I = {m.nres, k, n}});
  }

  void optimum_mode(int k, const RestraintIndex& idx) {
    if (r.ncsr <= 0) {
      wrtmsg(513, "setodih");
      return;
    }
    // c1 counts the selected residues that have the dihedral, including those the proline and
    // cysteine rule leaves out; this is why the tests of eligible are spelled out here. c2 counts
    // those with a restraint, even if no optimum follows.
    int c1 = 0, c2 = 0;
    for (int i = 1; i <= m.nres; ++i) {
      if (!m.picres(i, 1) || m.idihres(1, k, i) == -999) continue;
      ++c1;
      if (rngstr(m.irestyp(i), k, res)) continue;
      const Dihedral d = atoms(i, k);
      const auto found = idx.find(dihedral_key(d.list().data()));
      if (found == idx.end() || !valid(d)) continue;
      ++c2;
      const std::optional<float> target = bigmean(found->second, r);
      if (!target || undefined_r(*target)) {
        // Without an optimum the dihedral keeps its value.
        wrtmsg(514, "setodih");
        continue;
      }
      const std::optional<float> phi = current(m, d, "setidih");
      if (!phi) continue;
      // Target minus present value: from 60 to 90 degrees the turn is +30.
      chgidih(m, *phi, diffrad2(*target, *phi), d, movind(d.a2, d.a3, m, bonds));
    }
    wrtmsg(515, "setodih", {.I = {m.nres, k, c1, c2}});
  }
};

}  // namespace

// A breadth-first walk over the bonds from a3. With a chain 1-2-3-4-5 and the bond 2-3 cut, it
// goes from 3 to 4 to 5 and returns {4, 5}.
std::vector<int> movind(int a2, int a3, const model_common& m, const mkilst_common& bonds) {
  const int natm = m.natm;
  std::vector<char> marked(static_cast<std::size_t>(natm) + 1, 0);
  auto in_range = [&](int a) { return a >= 1 && a <= natm; };
  if (!in_range(a3)) return {};
  // Marking a2 beforehand blocks the way back across the cut bond.
  if (in_range(a2)) marked[a2] = 1;
  marked[a3] = 1;
  std::vector<int> queue{a3};
  const int nbonded = bonds.natc.extent(1);
  // The queue grows while it is read, so it is walked by index: push_back may move its storage.
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const int t = queue[q];
    // An atom beyond the bond table has no bond list; it can be moved itself, but nothing is
    // followed from it.
    if (t > nbonded) continue;
    const int nc = std::clamp(bonds.natc(t), 0, bonds.iatc.extent(1));
    for (int j = 1; j <= nc; ++j) {
      const int b = bonds.iatc(j, t);
      // A bond between residues 5 and 30, such as a disulfide bridge, is not followed, so the turn
      // does not carry the distant part along.
      if (!in_range(b) || marked[b] || std::abs(m.iresatm(b) - m.iresatm(t)) > 1) continue;
      marked[b] = 1;
      queue.push_back(b);
    }
  }
  if (in_range(a2)) marked[a2] = 0;
  marked[a3] = 0;
  std::vector<int> moving;
  // Reading the marks instead of the queue gives increasing order, whatever order the walk took.
  for (int a = 1; a <= natm; ++a)
    if (marked[a]) moving.push_back(a);
  return moving;
}

std::optional<float> bigmean(int r, const restr_common& rs) {
  const int q = std::abs(r);
  const std::span<const float> p = rsr_params(rs, q);
  const int n = rsr_header(rs, q, HDR_MODALITY);
  const int form = rsr_header(rs, q, HDR_FORM);
  // Parameters are counted from 1; one that the restraint does not hold gives no value.
  auto param = [&](int k) -> std::optional<float> {
    if (k < 1 || k > static_cast<int>(p.size())) return std::nullopt;
    return p[k - 1];
  };
  // The heaviest of the n weights, the first of equals.
  auto heaviest = [&]() {
    int best = 1;
    for (int k = 2; k <= std::min<int>(n, p.size()); ++k)
      if (p[k - 1] > p[best - 1]) best = k;
    return best;
  };
  switch (form) {
    case FORM_LOWER_BOUND:
    case FORM_UPPER_BOUND:
    case FORM_GAUSSIAN:
      return param(1);
    case FORM_MULTI_GAUSSIAN:
      if (n < 1) return std::nullopt;
      // The n weights come first, then the n means. With weights 0.2, 0.5, 0.3 the second is
      // heaviest, and its mean is parameter 3 + 2 = 5.
      return param(n + heaviest());
    // For positive k the result brings n * angle + phase to minus a full turn, where the cosine is
    // 1, otherwise to half a turn, where it is -1. With n = 3 and phase 0 these are -120 and 60
    // degrees, each one of n equivalent minima.
    case FORM_COSINE: {
      const std::optional<float> phase = param(1), k = param(2);
      if (!phase || !k || n < 1) return std::nullopt;
      // The minimum of the cosine form.
      if (*k > 0.0f) return -(*phase + TURN_RADIANS) / static_cast<float>(n);
      return (HALF_TURN_RADIANS - *phase) / static_cast<float>(n);
    }
    case FORM_MULTI_BINORMAL:
      if (n < 1) return std::nullopt;
      // The means follow the weights in pairs: with n = 2 and the second weight heaviest, r > 0
      // takes parameter 5 and r < 0 parameter 6.
      return param(n + 2 * heaviest() - (r > 0 ? 1 : 0));
    case FORM_CUBIC_SPLINE: {
      // The angle of the spline's lowest value, as the violation measures
      // find it; a spline on a dihedral pair has no optimum for one angle.
      const std::span<const int> atoms = rsr_atoms(rs, q);
      if (rsr_header(rs, q, HDR_FEATURE) != FEAT_DIHEDRAL) break;
      // Computed in 64 bits so that a very large n cannot overflow the product.
      if (n < 1 || static_cast<long long>(p.size()) < 2LL * n + 6) return std::nullopt;
      const RestraintView view{form, n, FEAT_DIHEDRAL, atoms.data(), static_cast<int>(atoms.size()),
                               p.data(), static_cast<int>(p.size())};
      return rsr10(view, EvalSettings{}).position;
    }
    case FORM_LENNARD_JONES:
    case FORM_COULOMB:
    case FORM_INERT:
      break;
    default:
      wrtmsg(235, "bigmean", {.I = {form}});
      return std::nullopt;
  }
  // Reached by the cases that break out of the switch; a restraint that merely lacks parameters
  // has returned above without a message.
  wrtmsg(202, "bigmean");
  return std::nullopt;
}

void rotate_dihedrals(const DihedralRotation& opt, const restr_common& r, model_common& m,
                      const mkilst_common& bonds, const dihlib_common& lib,
                      const residues_common& res, int& seed) {
  Rotator rot{r, m, bonds, res};
  const int ntyp = std::clamp(lib.ndihtyp, 0, static_cast<int>(lib.dihnam.size()) - 1);
  // Bounded by the model's dihedral table too, since the library may name more types than it has
  // room for.
  const int kmax = std::min(ntyp, m.idihres.extent(2));
  std::optional<RestraintIndex> idx;
  for (int k = 1; k <= kmax; ++k) {
    const std::string& name = lib.dihnam[k];
    if (trim_both(name).empty() || ifind5word(name, opt.types) == 0) continue;
    if (opt.randomize) {
      wrtmsg(518, "rotate_dihedrals", {.R = {opt.deviation}});
      if (std::fabs(opt.deviation) < 1.2e-6f) {
        wrtmsg(519, "rotate_dihedrals");
        continue;
      }
      rot.random_mode(k, opt.deviation, seed);
    } else {
      wrtmsg(517, "rotate_dihedrals");
      // Built at the first type that needs it and kept for the others; the restraints do not
      // change during the command.
      if (!idx) idx = index_dihedral_restraints(r);
      rot.optimum_mode(k, *idx);
    }
  }
}
