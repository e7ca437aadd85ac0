// Stereochemical restraints: every bond, angle, dihedral and improper of the
// model's topology lists whose atoms are selected becomes one restraint per
// matching row of the parameter library. Bonds, angles and impropers become
// harmonic (Gaussian) restraints whose spread comes from the force constant;
// dihedrals become cosine restraints with the library's constant, phase and
// multiplicity. A coordinate the library has no row for gets a row made from
// the current model geometry, which stays in the library.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "restraints/restraint_set.h"

struct mkilst_common;
struct model_common;
struct param_common;
struct radii_common;
struct restr_common;

// Which kinds a restraint type asks for: STEREO all four, BOND, ANGLE,
// DIHEDRAL and IMPROPER their own, each as a whole word in any case.
struct StereoKinds {
  bool bonds = false, angles = false, dihedrals = false, impropers = false;
  bool any() const { return bonds || angles || dihedrals || impropers; }
};
StereoKinds stereo_kinds(std::string_view type);

// The kinds of internal coordinate, in the order they are made.
enum class IcKind { Bond = 1, Angle = 2, Dihedral = 3, Improper = 4 };

// 1 an ordinary coordinate, 2 the SG-SG bond of two cysteines, 3 a CB-SG-SG
// (or SG-SG-CB) angle, 4 the CB-SG-SG-CB dihedral of a disulfide bridge.
// An atom count other than 2, 3 or 4 gives message 235 and 1.
int idisulfide(std::span<const int> atoms, const model_common& m, int icys);

// What r_stereo reads besides the records it is handed.
struct StereoOptions {
  StereoKinds kinds;
  int restraint_sel_atoms = 1;  // fewest selected atoms of an entry
  int icys = 0;                 // the CYS residue type
};

// Appends the restraints of the switched-on kinds in the order bonds,
// angles, dihedrals, impropers (message 606 with the counts) and returns the
// number made of each kind. Rows made for coordinates without one are added
// to `prm` (messages 607 and 440).
std::array<int, 4> r_stereo(restr_common& r, param_common& prm, const mkilst_common& lists,
                            const model_common& m, const radii_common& radii,
                            const StereoOptions& opt, const RsrGrow& grow);
