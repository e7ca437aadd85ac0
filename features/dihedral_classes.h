// Dihedral classes and main-chain conformation classes: the small integer
// bins that the feature tables count.
#pragma once

#include <span>

#include "state/qfx_qfx_common.h"

struct dihlib_common;

// How the angles and the class ranges are given.
struct ClassUnits {
  bool angles_in_degrees = true;  // the angles handed in
  bool ranges_in_degrees = false; // the library's class ranges
};

// The class (1..number of classes) of one angle of dihedral type k of a
// residue of type restyp: the first class whose range holds the angle, the
// angle plus a turn or the angle minus a turn (bounds included);
// ndihcl + 1 when none does, the residue type is below 1 or the angle is
// undefined.
int idihcls(float angle, int restyp, int k, ClassUnits units, const dihlib_common& lib);
void dihclsn(std::span<const float> angles, std::span<const int> restyp, int k,
             std::span<int> classes, ClassUnits units, const dihlib_common& lib);

// The main-chain class of a residue from its PHI and PSI (degrees) in the
// 36 x 36 grid of one residue type's plane; nmnchcls + 1 when either angle
// is undefined.
int iwclsmcbin(float phi, float psi, int restyp, const qfx_qfx_common& q);
void mccnfwbin(std::span<const float> phi, std::span<const float> psi,
               std::span<const int> restyp, std::span<int> classes, const qfx_qfx_common& q);

// Combined CHI1/CHI2 bin 1..16 from the two classes, each capped at 4.
void sc12dihbin(std::span<const float> chi1, std::span<const float> chi2,
                std::span<const int> restyp, std::span<int> bins, ClassUnits units,
                const dihlib_common& lib, int type1, int type2);

// Main-chain class 1..4 from PHI and a secondary-structure letter.
int iclsmcbin(float phi, char ss);
void mccnfbin(std::span<const float> phi, std::span<const char> ss, std::span<int> classes);
