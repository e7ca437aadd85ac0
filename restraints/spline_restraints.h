// SPLINE_RESTRAINTS: every selected restraint of one form, feature type and
// group is replaced in the selection by a cubic-spline restraint (form 10)
// that tabulates its energy; the source restraint stays in the set,
// unselected. With the option word SPLINE two plot files per converted
// restraint show the table and compare the two restraints.
#pragma once

#include <array>

struct Run;

struct SplineSettings {
  std::array<int, 3> select{};  // SPLINE_SELECT: form, feature type, group
  int min_points = 0;           // SPLINE_MIN_POINTS
  float dx = 0.0f;              // SPLINE_DX
  float range_k = 0.0f;         // SPLINE_RANGE
  bool plots = false;           // SPLINE among the OUTPUT words
  int work_capacity = 400;      // values of one new parameter block
};

// The step SPLINE_DX is a positive number.
bool spline_step_valid(const SplineSettings& s);

// Converts the matching selected restraints; returns how many were
// converted (message 463). The energies are tabulated with the constants of
// the forms that the preparation of the evaluations (preppdf) left in the
// run, and only restraints that can be evaluated are converted: the caller
// prepares first. A step that is not valid is refused before anything is
// converted (message 795). A restraint whose spline cannot be made or
// appended stays selected as it was.
int spline_restraints(Run& run, const SplineSettings& s);
