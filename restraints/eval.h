// What one evaluation of restraint energies reads and writes: the constants
// that the preparation fixes, and plain views of the coordinates, the
// per-atom data and the gradient; and the energy of one restraint at given
// feature values, which the restraint generators tabulate.
//
// Atom indices are 1-based as everywhere in the restraint set: atom a lives
// at element a - 1 of every per-atom pointer.
#pragma once

#include "restraints/restraint_set.h"  // the codes of forms, features and groups

struct Run;

// The thermal energy in which the forms from probability densities express
// their energies, kcal/mol.
inline constexpr float RT = 0.590099096f;

// Constants of the Lennard-Jones and Coulomb forms, fixed by the preparation:
// switching distances on and off, the switching factors 1/d^3 and 6/d^3 of
// each range, and the Coulomb factor.
struct EvalSettings {
  float lj_on = 6.5f, lj_off = 7.5f, swlj3 = 1.0f, swlj6 = 6.0f;
  float cou_on = 6.5f, cou_off = 7.5f, swcou3 = 1.0f, swcou6 = 6.0f;
  float fcoul = 0.0f;
};

// Coordinates and the per-atom values of features 7 and 8, for atoms
// 1..natmps.
template <class R>
struct CoordsT {
  const R* x = nullptr;
  const R* y = nullptr;
  const R* z = nullptr;
  const R* atmacc = nullptr;  // per-atom value (feature 7)
  const int* natngh = nullptr;  // per-atom count (feature 8)
  int natmps = 0;
};
using Coords = CoordsT<float>;

// The gradient arrays, added to by every term.
template <class R>
struct GradT {
  R* dx = nullptr;
  R* dy = nullptr;
  R* dz = nullptr;
};
using Grad = GradT<float>;

// The constants of the forms as the preparation of the evaluations (preppdf)
// left them in the run: switching distances and factors, the Coulomb factor.
EvalSettings eval_settings(Run& run);

// Energy of a restraint at given feature value(s) (two for a dihedral pair),
// times scale, without coordinates (featpdf). An undefined dihedral angle
// (-999.0) gives 0.0.
float featpdf(float scale, const float* values, int form, int modality, int feat,
              const float* params, int nparams, const EvalSettings& s);
