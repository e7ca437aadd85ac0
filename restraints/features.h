// Restraint features on model coordinates: values, derivatives with respect
// to the atoms' coordinates, and differences from reference values in the
// feature's unit.
//
// Feature types: 1 distance (2 atoms), 2 angle at the second of 3 atoms, in
// [0, pi], 3 dihedral angle of 4 atoms, in [-pi, pi] (-999.0 for collinear
// atoms), 4 dihedral pair (2 x 4 atoms, two values), 5 rejected, 6 smallest
// distance over the atom pairs (1,2), (3,4), ..., 7 per-atom value and 8
// per-atom count of the first atom.
#pragma once

#include <array>

#include "restraints/eval.h"

// Stores the feature value(s) of the m listed atoms in v (two for feature 4).
// Message 202 (routine "feature") for code 5 or a code outside 1..8; v is
// then left as it was and the answer is false.
bool feature(const Coords& c, const int* atoms, int m, int feat, float v[2]);

// Fills dfdx, dfdy, dfdz (m entries, by position in the atom list) with the
// derivatives of the feature whose value(s) v feature() gave. Features 7 and
// 8 have zero derivatives. Message 202 for code 5 or a code outside 1..8;
// the arrays are then left as they were.
void featder(const Coords& c, const int* atoms, int m, const float v[2], int feat, float* dfdx,
             float* dfdy, float* dfdz);

// x - ref in the feature's unit: wrapped into [-pi, pi] for angles and
// dihedral angles, plain for features 1, 6, 7 and 8. Features 4 and 5 give
// message 235 under "featpdf", other codes under "deltaf"; the difference is
// then 0.0.
float deltaf(float x, float ref, int feat);
// deltaf divided by the standard deviation.
float deltafn(float x, float ref, float sd, int feat);
// Both differences of a dihedral pair, each wrapped into [-pi, pi].
std::array<float, 2> deltaf2(const float x[2], const float ref[2]);
// As deltaf2 divided by the two standard deviations; an undefined angle
// gives -999.0 before the division.
std::array<float, 2> deltafn2(const float x[2], const float ref[2], const float sd[2]);

// Reports a fault met by the restraint kernels (kern::Fault) with its
// numbered message: 235 with the form under the given routine name for a
// form code out of range, 202 under "feature" for an unsupported feature,
// 235 with the feature for a feature that has no difference rule.
void report_fault(int fault, int form, int feat, const char* routine);
