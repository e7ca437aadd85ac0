// Cubic-spline restraints: the conversion of a restraint into a spline
// restraint (form 10) that tabulates its energy. The spline itself and the
// layout of a spline restraint's parameter block are in
// foundation/cubic_spline.h.
#pragma once

#include <span>

#include "foundation/cubic_spline.h"

struct restr_common;
struct EvalSettings;

// The i-th of n equally spaced values from a to b (a when n < 2).
float xline(float a, float b, int n, int i);

// The feature range of restraint r that a conversion tabulates (rsrrng):
// [-pi, pi] for angles, dihedrals and dihedral pairs; mean -/+ k sd for a
// gaussian; from the lowest to the highest mode for a multiple gaussian; a
// spline's own range. Distance ranges start at 0.0 or above. Returns false,
// after message 202 (forms without a range) or 235 (form out of range), when
// there is none.
bool rsrrng(const restr_common& restr, int r, float k, float& xmin, float& xmax);

// The number of knots of a spline over [xmin, xmax] spaced dx apart: enough
// to reach xmax (the span over dx plus 2, truncated), at least min_points.
// A span that is not a number counts as empty; the count is capped at 1e9.
long long spline_points(float xmin, float xmax, float dx, int min_points);

// Tabulates restraint r into the spline parameter block work[0..2n+5]
// (crspline): the grid starts at the range's min and has n points, at least
// min_points and enough to reach the range's max, spaced dx apart. Returns
// false without writing the block when the restraint has no range, or (after
// message 459 with 2n + 6) when the block does not fit the work area.
bool crspline(const restr_common& restr, int r, std::span<float> work, int& n, float& xmin,
              float& xmax, const EvalSettings& settings, float range_k, int min_points, float dx);

// Replaces restraint r, which must be the last restraint of the set and own
// the last parameters, by its spline (splinelast): the parameters are
// rewritten in place, the header becomes form 10 with n knots. Message 223
// ("MPRMCNS") when the new parameters do not fit; the restraint is then left
// as it was. Returns true when the restraint was converted.
bool splinelast(restr_common& restr, int r, int mprmcns, const EvalSettings& settings,
                float range_k, int min_points, int work_capacity, float dx);
