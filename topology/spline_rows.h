// Completion of the cubic-spline rows of the class-restraint section of a
// parameter library (rows that follow a TES5 line).
#pragma once

#include <array>
#include <span>

// Mathematical form code of a cubic-spline restraint.
inline constexpr int kSplineForm = 10;

// For a row of form 10 with modality n whose first 6 + n parameters are read
// (first value, minimum, maximum, spacing, two slopes, n values): the second
// derivatives of the natural cubic spline through the values go after them,
// parameters 5 and 6 become the spline's slopes at the minimum and the
// maximum, and header word 6 and the parameter counter grow by n. `params`
// holds room for 6 + 2n parameters. Rows of other forms are left as read.
void complete_spline_row(std::span<float> params, std::array<int, 7>& header, int& counter);
