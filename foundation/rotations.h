// Translations, rigid transformations and rotations of point sets.
//
// A 3 x 3 matrix is nine reals stored column by column: t(r, c) lies at
// t[(r - 1) + 3 (c - 1)]. A transformation maps p to t p + v. Rotations by an
// angle (radians) about an axis are right-handed. Point sets come as
// coordinate arrays, triples or 1-based point lists, as in vectors.h.
#pragma once

#include <array>
#include <span>

#include "foundation/vectors.h"

using Mat3 = std::array<float, 9>;
using Mat3In = std::span<const float, 9>;

// Element (r, c) of a 3 x 3 matrix stored column by column, 1-based.
constexpr int m3(int r, int c) { return (r - 1) + 3 * (c - 1); }

// Translations.
void trans1(std::span<float> x, std::span<float> y, std::span<float> z, int n, float dx,
            float dy, float dz);
void trans2(std::span<float> triples, int n, Vec3In d);
void trans3(std::span<float> x, std::span<float> y, std::span<float> z, float dx, float dy,
            float dz, std::span<const int> list, int nl);

// p = t p + v.
void trnsf1(std::span<float> x, std::span<float> y, std::span<float> z, int n, Mat3In t,
            Vec3In v);
void trnsf2(std::span<float> triples, int n, Mat3In t, Vec3In v);
void trnsf3(FloatSpan x, FloatSpan y, FloatSpan z, std::span<float> x2, std::span<float> y2,
            std::span<float> z2, int n, Mat3In t, Vec3In v);

// p = t p.
void rotat1(std::span<float> x, std::span<float> y, std::span<float> z, int n, Mat3In t);
void rotat2(FloatSpan a, std::span<float> b, int n, Mat3In t);

// The rotation matrix for angle about the axis u, taken as given (not
// normalised).
Mat3 scr2mat(Vec3In u, float angle);
Mat3 rotmat(Vec3In u, float angle);

// Rotates the first n points about a copy of the axis scaled to unit length;
// the caller's axis stays unchanged. An axis shorter than 1e-8 stops the run.
void scrot1(std::span<float> x, std::span<float> y, std::span<float> z, int n, float ux,
            float uy, float uz, float angle);
// Rotates the triples of a into b about u, taken as given.
void scrot2(FloatSpan a, std::span<float> b, int n, Vec3In u, float angle);
// Scales the caller's axis to unit length, then rotates the listed points.
void scrot3(std::span<float> x, std::span<float> y, std::span<float> z, float& ux, float& uy,
            float& uz, float angle, std::span<const int> list, int nl);

// The angles (degrees) about x, y and z with t = Rz(ang3) Ry(ang2) Rx(ang1).
Vec3 rotphi(Mat3In t);
