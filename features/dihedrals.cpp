/*
 * Computes the nine dihedrals of each residue into a column-major table and writes such a table as
 * text. diheds builds a Dihedrals object for a single call. Its constructor turns residue names
 * into types, and table then blanks the table, computes each angle from the library's atom
 * references and finally overwrites the side-chain columns of bridged cysteines. The free
 * functions further down hold the geometry, with dihedral2 as the core that the class and the
 * other angle functions call. Angles stay in radians until the naming check and the folding are
 * done.
 */
#include "features/dihedrals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/angles.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "residues/atom_finder.h"
#include "residues/dihedral_library.h"
#include "residues/model_files.h"
#include "residues/residue_types.h"
#include "residues/restype_cache.h"

namespace {

// Single-precision half and full turn of the naming check.
constexpr float kPi = 3.141593f;
constexpr float kTwoPi = 6.283185f;
// SG atoms closer than this (strictly) make a disulfide bridge here.
constexpr float kBridgeCutoff = 2.4f;
// Cysteines with an SG atom that one structure may list.
constexpr int kMaxCysteines = 100;

// Keeps references to the structure, the library and the residue table, so these must outlive the
// object.
class Dihedrals {
 public:
  Dihedrals(const StructureView& s, const DihedralFlags& flags, const dihlib_common& lib,
            const residues_common& rt)
      : s_(s), view_(s.lookup()), finder_(view_), chains_(s.segment_ends, s.nres), flags_(flags),
        lib_(lib), rt_(rt), types_(rt), dihedrals_(lib) {
    // A negative nres would turn into a huge unsigned size without the max.
    restyp_.resize(static_cast<std::size_t>(std::max(s.nres, 0)));
    for (int i = 1; i <= s.nres; ++i) restyp_[i - 1] = types_.icrm(s.resnam[i - 1].view());
  }

  // The bridge pass must come last: it reads the finished CHI1 column and replaces CHI2 to CHI5 of
  // both cysteines. The span needs room for nine columns of ld values, whatever the library's own
  // count.
  void table(std::span<float> dih, int ld) {
    const int ntyp = std::min(lib_.ndihtyp, static_cast<int>(MDIHTYP));
    // All nine columns are blanked because the next loop may stop at a smaller library count.
    for (int k = 1; k <= MDIHTYP; ++k)
      for (int i = 1; i <= s_.nres; ++i) at(dih, ld, i, k) = UNDEFINED_R;
    for (int k = 1; k <= ntyp; ++k)
      for (int i = 1; i <= s_.nres; ++i) {
        // Reset for each angle, because one() leaves the code alone on its successful and "not
        // applicable" paths.
        int code = dihcode::computed;
        at(dih, ld, i, k) = one(i, k, code);
        errdih(code, i, k);
      }
    bridges(dih, ld);
  }

 private:
  static float& at(std::span<float> dih, int ld, int i, int k) {
    // With ld = 50, type 2 of residue 3 sits at 2 + 1 * 50 = 52. The cast comes before the
    // product, so the offset is formed in size_t.
    return dih[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(k - 1) * ld];
  }

  std::string_view resnam(int i) const { return s_.resnam[static_cast<std::size_t>(i - 1)].view(); }
  std::string_view res3(int i) const { return resnam(i).substr(0, 3); }

  // Angle (radians) of four atoms; -999.0 with code 6 when one is missing.
  float of_atoms(const std::array<int, 4>& a, int& code) const {
    // All four indices are tested before a coordinate is read, since 0 means "not found" and would
    // give a wrapped subscript below.
    for (int v : a)
      if (v < 1) {
        code = dihcode::atom_missing;
        return UNDEFINED_R;
      }
    float xd[4], yd[4], zd[4];
    for (int j = 0; j < 4; ++j) {
      const auto p = static_cast<std::size_t>(a[j] - 1);
      xd[j] = s_.x[p], yd[j] = s_.y[p], zd[j] = s_.z[p];
    }
    return dihedral2(xd, yd, zd, code);
  }

  // Angle of four named atoms of residue i.
  float named(int i, const char* n1, const char* n2, const char* n3, const char* n4, int& code) const {
    return of_atoms({finder_.find(n1, i), finder_.find(n2, i), finder_.find(n3, i), finder_.find(n4, i)},
                    code);
  }

  // Dihedral type k of residue i (dihedral3).
  float one(int i, int k, int& code) {
    const int t = restyp_[i - 1];
    if (t < 1 || t > dihlib_common::MRESTYP) {
      code = dihcode::no_residue_type;
      return UNDEFINED_R;
    }
    // The code stays "computed" here, so errdih writes nothing for a dihedral the residue type
    // simply does not have.
    if (lib_.ndihres[t] < k) return UNDEFINED_R;  // not a dihedral of this residue type
    std::array<int, 4> atoms{};
    LibraryDihedrals::atoms(dihedrals_.get(t, k), finder_, view_, i, chains_.of(i), atoms);
    float angle = of_atoms(atoms, code);
    // Leaves before the check and the folding, which would treat -999.0 as a real negative angle
    // and shift it.
    if (code != dihcode::computed) return UNDEFINED_R;
    // The check and the folding use constants in radians, so the conversion to degrees has to
    // follow both.
    if (flags_.check) dihchk(i, k, angle, code);
    if (flags_.fold) angle = dihunq(angle, res3(i), k);
    if (flags_.degrees) angle = degrees(angle);
    return angle;
  }

  // The naming check of the branched side chains, on the angle in radians.
  void dihchk(int i, int k, float& angle, int& code) const {
    const std::string_view r = res3(i);
    auto alternative = [&](const char* n1, const char* n2, const char* n3, const char* n4) {
      int c = dihcode::computed;
      const float a = named(i, n1, n2, n3, n4, c);
      if (c == dihcode::atom_missing) code = dihcode::atom_missing;
      return a;
    };
    if (k == DIH_CHI1 && (r == "VAL" || r == "THR" || r == "ILE")) {
      const float alt = alternative("N", "CA", "CB", "CG2");
      const bool later = clock180(angle, alt, kPi, kTwoPi);
      // VAL switches when the CG2 angle lies more than half a turn ahead of the current one, THR
      // and ILE when it does not. With 60 degrees now and -60 through CG2, the step ahead is 300 -
      // 60 = 240, so VAL switches and THR keeps its angle.
      if ((r == "VAL") == later) {
        angle = alt;
        code = dihcode::alternative;
      }
    } else if (k == DIH_CHI2 && r == "LEU") {
      int c = dihcode::computed;
      // LEU compares its two branch atoms with each other, CD2 against CD1, instead of using the
      // incoming angle. When the test holds, the angle through CD1 becomes the result.
      const float a1 = named(i, "CA", "CB", "CG", "CD2", c);
      const float alt = alternative("CA", "CB", "CG", "CD1");
      if (clock180(a1, alt, kPi, kTwoPi)) {
        angle = alt;
        code = dihcode::alternative;
      }
    }
  }

  // The report of one residue's dihedral.
  void errdih(int code, int i, int k) const {
    // Residues with a blank name are passed over in silence, whatever the code.
    if (code == dihcode::computed || trim_view(resnam(i)).empty()) return;
    switch (code) {
      case dihcode::collinear:
        wrtmsg(642, "errdih", {.I = {code, i}, .S = {resnam(i)}});
        break;
      case dihcode::undefined_point:
        wrtmsg(641, "errdih", {.I = {k, i}, .S = {resnam(i)}});
        break;
      // These codes are set by the bond tests of dihedral4; code - 2 turns them into bond number
      // 1, 2 or 3.
      case 3:
      case 4:
      case 5:
        wrtmsg(640, "errdih", {.I = {code - 2, k}, .S = {resnam(i)}});
        break;
      case dihcode::atom_missing: {
        // The chain ends lack these atoms by nature.
        // OMEGA of a residue is the peptide bond before it.
        const ResidueSpan chain = chains_.of(i);
        // ALPHA is excused at the first residue and the last two, so in a chain from 1 to 50 at 1,
        // 49 and 50. From CHI2 on, a cysteine's dihedrals reach into its bridge partner, as
        // bridge() shows, so an unpaired one lacks those atoms without being incomplete.
        const bool end = (k == DIH_PSI && i == chain.last) ||
                         ((k == DIH_PHI || k == DIH_OMEGA) && i == chain.first) ||
                         (k == DIH_ALPHA && (i == chain.first || i >= chain.last - 1)) ||
                         (k >= DIH_CHI2 && restyp_[i - 1] == rt_.icys && rt_.icys > 0);
        if (!end) wrtmsg(638, "errdih", {.I = {k, i}, .S = {resnam(i)}});
        break;
      }
      case dihcode::no_residue_type:
        wrtmsg(638, "errdih", {.I = {k, i}, .S = {resnam(i)}});
        break;
      case dihcode::alternative:
        wrtmsg(639, "errdih", {.I = {k, i}, .S = {resnam(i)}});
        break;
      default:
        wrtmsg(235, "errdih", {.I = {code}});
    }
  }

  static std::string_view trim_view(std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
  }

  // The side-chain dihedrals across disulfide bridges (dihdisn).
  void bridges(std::span<float> dih, int ld) {
    struct Cys {
      int res, sg;
    };
    std::vector<Cys> cys;
    for (int i = 1; i <= s_.nres; ++i) {
      // Without the first test, an icys of 0 would match residues whose type is also 0.
      if (rt_.icys < 1 || restyp_[i - 1] != rt_.icys) continue;
      const int sg = finder_.find("SG", i);
      // Keeps the list free of index 0, so the distance loop can subtract 1 without a test of its
      // own.
      if (sg < 1) continue;
      if (static_cast<int>(cys.size()) == kMaxCysteines) {
        // Only the first hundred take part; nothing is stored beyond them.
        wrtmsg(223, "dihdisn", {.I = {kMaxCysteines + 1, kMaxCysteines}, .S = {"MAXCYS"}});
        break;
      }
      cys.push_back({i, sg});
    }
    // Pairs are visited in residue order, and each close pair is written at once. If a cysteine is
    // close to two others, the later pair overwrites what the earlier one stored for it.
    for (std::size_t a = 0; a < cys.size(); ++a)
      for (std::size_t b = a + 1; b < cys.size(); ++b) {
        const auto p = static_cast<std::size_t>(cys[a].sg - 1), q = static_cast<std::size_t>(cys[b].sg - 1);
        if (dist1(s_.x[p], s_.y[p], s_.z[p], s_.x[q], s_.y[q], s_.z[q]) < kBridgeCutoff)
          bridge(cys[a].res, cys[b].res, dih, ld);
      }
  }

  // The three dihedrals of the bridge (r, s) and the copies across it (dihdis).
  void bridge(int r, int s, std::span<float> dih, int ld) {
    const int ca_r = finder_.find("CA", r), cb_r = finder_.find("CB", r), sg_r = finder_.find("SG", r);
    const int ca_s = finder_.find("CA", s), cb_s = finder_.find("CB", s), sg_s = finder_.find("SG", s);
    std::array<int, 3> codes{};
    auto angle = [&](const std::array<int, 4>& atoms, int& code) {
      code = dihcode::computed;
      float a = of_atoms(atoms, code);
      if (code == dihcode::atom_missing) {
        // Gets a code of its own, so message 300 can tell a missing bridge atom from collinear
        // atoms, which keep code 1.
        code = dihcode::bridge_atom_missing;
        return UNDEFINED_R;
      }
      if (code == dihcode::computed && flags_.degrees) a = degrees(a);
      return a;
    };
    // The columns of r are filled first because those of s are copied from them. A dihedral has
    // the same value read from either end, so the CA-CB-SG-SG angle of one residue is the
    // SG-SG-CB-CA angle of the other, and CHI3 is common to both.
    at(dih, ld, r, DIH_CHI2) = angle({ca_r, cb_r, sg_r, sg_s}, codes[0]);
    at(dih, ld, r, DIH_CHI3) = angle({cb_r, sg_r, sg_s, cb_s}, codes[1]);
    at(dih, ld, r, DIH_CHI4) = angle({sg_r, sg_s, cb_s, ca_s}, codes[2]);
    // CHI1 values are copied as they stand, so both must already be in the table in their final
    // unit.
    at(dih, ld, r, DIH_CHI5) = at(dih, ld, s, DIH_CHI1);
    at(dih, ld, s, DIH_CHI2) = at(dih, ld, r, DIH_CHI4);
    at(dih, ld, s, DIH_CHI3) = at(dih, ld, r, DIH_CHI3);
    at(dih, ld, s, DIH_CHI4) = at(dih, ld, r, DIH_CHI2);
    at(dih, ld, s, DIH_CHI5) = at(dih, ld, r, DIH_CHI1);
    // One message per bridge carries all three codes; a single nonzero code is enough to write it.
    if (*std::max_element(codes.begin(), codes.end()) > 0)
      wrtmsg(300, "dihdisn", {.I = {r, s, codes[0], codes[1], codes[2]}});
  }

  const StructureView& s_;
  // Members are initialised in order of declaration: view_ must stand before finder_, which is
  // built from it.
  StructView view_;
  AtomFinder finder_;
  Chains chains_;
  DihedralFlags flags_;
  const dihlib_common& lib_;
  const residues_common& rt_;
  ResTypeCache types_;
  std::vector<int> restyp_;
  LibraryDihedrals dihedrals_;
};

}  // namespace

float dihedral2(const float (&xd)[4], const float (&yd)[4], const float (&zd)[4], int& code) {
  // a = P1 - P2, b = P3 - P2, c = P3 - P4; u = a x b, v = b x c.
  const double ax = double(xd[0]) - xd[1], ay = double(yd[0]) - yd[1], az = double(zd[0]) - zd[1];
  const double bx = double(xd[2]) - xd[1], by = double(yd[2]) - yd[1], bz = double(zd[2]) - zd[1];
  const double cx = double(xd[2]) - xd[3], cy = double(yd[2]) - yd[3], cz = double(zd[2]) - zd[3];
  // u and v are the normals of the planes through points 1-2-3 and 2-3-4, and the angle between
  // them is the size of the dihedral. The differences are taken in double to limit the loss of
  // digits.
  const double ux = ay * bz - az * by, uy = az * bx - ax * bz, uz = ax * by - ay * bx;
  const double vx = by * cz - bz * cy, vy = bz * cx - bx * cz, vz = bx * cy - by * cx;
  const double d = std::sqrt(ux * ux + uy * uy + uz * uz) * std::sqrt(vx * vx + vy * vy + vz * vz);
  // The product of the normals' lengths nears zero when three successive points lie on a line or
  // two neighbours coincide. No plane is defined then, and the division below would be
  // meaningless.
  if (d < 0.0001) {
    code = dihcode::collinear;
    return UNDEFINED_R;
  }
  // s = b . (u x v): its sign is the sign of the angle.
  const double wx = uy * vz - uz * vy, wy = uz * vx - ux * vz, wz = ux * vy - uy * vx;
  const double s = bx * wx + by * wy + bz * wz;
  // Rounding can push the cosine slightly past 1 for flat arrangements, where acos would return
  // NaN.
  const double c = std::clamp((ux * vx + uy * vy + uz * vz) / d, -1.0, 1.0);
  code = dihcode::computed;
  // Points (0,1,0), (0,0,0), (1,0,0), (1,0,1) give u = (0,0,-1), v = (0,1,0), c = 0 and s = 1,
  // hence +90 degrees. With s exactly 0 the sign is positive, so a flat trans arrangement gives
  // +180, not -180.
  const double angle = std::acos(c);
  return static_cast<float>(s < 0 ? -angle : angle);
}

float dihedral(FloatSpan x, FloatSpan y, FloatSpan z, int a1, int a2, int a3, int a4) {
  float xd[4], yd[4], zd[4];
  const int atoms[4] = {a1, a2, a3, a4};
  for (int j = 0; j < 4; ++j) {
    // No index is tested here: the caller must pass 1-based indices within the coordinate arrays.
    const auto p = static_cast<std::size_t>(atoms[j] - 1);
    xd[j] = x[p], yd[j] = y[p], zd[j] = z[p];
  }
  int code = 0;
  return dihedral2(xd, yd, zd, code);
}

float dihedral4(const float (&xd)[4], const float (&yd)[4], const float (&zd)[4], int& code) {
  // An undefined x stands for the whole point; y and z are not looked at.
  for (int j = 0; j < 4; ++j)
    if (undefined_r(xd[j])) {
      code = dihcode::undefined_point;
      return UNDEFINED_R;
    }
  // Zero-based point pairs in the order of the codes: the third bond, b = 2, gives code 5.
  const int bonds[3][2] = {{0, 1}, {2, 1}, {2, 3}};
  for (int b = 0; b < 3; ++b) {
    const int i = bonds[b][0], j = bonds[b][1];
    if (dist1(xd[i], yd[i], zd[i], xd[j], yd[j], zd[j]) > 2.4f) {
      code = 3 + b;
      return UNDEFINED_R;
    }
  }
  return dihedral2(xd, yd, zd, code);
}

bool clock180(float a, float b, float h, float f) {
  // Measures how far b lies ahead of a in the direction of growing angle. With h = 180 and f =
  // 360, a = 170 and b = -170 give 190 - 170 = 20, false; a = 10 and b = -20 give 340 - 10 = 330,
  // true.
  const float bb = b < a ? b + f : b;
  return bb - a > h;
}

float dihunq(float angle, std::string_view resnam, int type) {
  const std::string_view r = resnam.substr(0, std::min<std::size_t>(3, resnam.size()));
  const bool symmetric = (type == DIH_CHI2 && (r == "ASP" || r == "TYR" || r == "PHE")) ||
                         (type == DIH_CHI3 && r == "GLU");
  // Needs a defined angle in radians: -1.0 becomes about 2.14, but -999.0 would be shifted just
  // the same.
  return symmetric && angle < 0.0f ? angle + kPi : angle;
}

void dihunqn(std::span<float> angles, std::span<const ResName> resnam, int type) {
  for (std::size_t i = 0; i < angles.size() && i < resnam.size(); ++i)
    angles[i] = dihunq(angles[i], resnam[i].view(), type);
}

void diheds(const StructureView& s, const DihedralFlags& flags, const dihlib_common& lib,
            const residues_common& rt, std::span<float> dih, int ld) {
  Dihedrals(s, flags, lib, rt).table(dih, ld);
}

void wrdih(int unit, std::string_view file, std::span<const float> dih, int ld,
           std::span<const ResName> resnam, int nres, int ndihtyp) {
  write_whole_file(unit, file, [&] {
    std::string out = fmt_line("(a,i4)", "TOTAL RES: ", nres) + "\n";
    out += "   #   RES   ALPHA    PHI    PSI  OMEGA  CHI_1  CHI_2  CHI_3  CHI_4  CHI_5\n";
    // The row width follows this count, while the header line names all nine types.
    const int ntyp = std::clamp(ndihtyp, 0, static_cast<int>(MDIHTYP));
    for (int i = 1; i <= nres; ++i) {
      // (i4, 3x, a4, 999f7.1)
      put_i(out, i, 4);
      out += "   ";
      out += fmt_a(resnam[static_cast<std::size_t>(i - 1)].view(), 4);
      for (int k = 1; k <= ntyp; ++k)
        put_f(out, dih[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(k - 1) * ld], 7, 1);
      out += '\n';
    }
    return out;
  });
}
