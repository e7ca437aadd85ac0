// Rigid motions and randomisation of the model's coordinates: a translation,
// a rotation matrix and a rotation about an axis (ROTATE_MODEL), the centre
// moved to the origin and the principal axes of inertia turned onto the
// coordinate axes (ORIENT_MODEL), and random displacement or placement of
// the selected atoms (RANDOMIZE_XYZ). Atoms without coordinates stay so.
#pragma once

#include <array>
#include <span>

struct model_common;
struct ranlib_common;

// Translation t, then the matrix r (nine values column by column), then the
// rotation by `angle` degrees about `axis` through the origin, applied to the
// first n atoms. An angle of 0 skips the axis step.
void rotate_model(std::span<float> x, std::span<float> y, std::span<float> z, int n,
                  const std::array<float, 3>& t, const std::array<float, 9>& r,
                  const std::array<float, 3>& axis, float angle);

// Displaces each listed atom by up to d per coordinate (0.5 at most in a ring
// residue) when d > 0, or places it in the cube of half-width |d| about the
// origin when d < 0; nothing when |d| is zero (message 499).
void randomize_xyz(model_common& m, float d, ranlib_common& random, int& seed);

// Replaces a 3 x 3 matrix (column by column) by the nearest orthonormal one,
// (R R^T)^(-1/2) R, after a report on the log when its determinant is not 1.
void orthog(std::array<float, 9>& r);

// Moves the centre of the atoms with coordinates to the origin and turns
// their principal axes of inertia onto x (largest moment), y and z
// (smallest), printing the matrices on the log.
void orient_model(model_common& m);

// ROTATE_MODEL, ORIENT_MODEL and RANDOMIZE_XYZ.
