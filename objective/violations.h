// Violation measures: how far the model is from what a restraint prefers.
//
// The local-minimum set refers to the mode nearest to the model: its
// position (restr), the difference from it (viol) and that difference in
// standard deviations (rviol). The best-value set refers to the mode of
// largest weight: RESTR, VIOL and RVIOL. For single-mode forms the two sets
// coincide. Lennard-Jones restraints have no relative measures; Coulomb and
// inert restraints no measures at all (0.0).
#pragma once

#include "restraints/eval.h"

// One restraint as the measures read it: header codes, atoms and parameters.
struct RestraintView {
  int form = 0, modality = 0, feat = 0;
  const int* atoms = nullptr;
  int natoms = 0;
  const float* params = nullptr;
  int nparams = 0;
};

// The six measures (a form outside 1..10 gives message 235 under the
// measure's own name and 0.0). Each computes the feature on the coordinates.
float rsrmin(const RestraintView& r, const Coords& c, const EvalSettings& s);
float vmin(const RestraintView& r, const Coords& c, const EvalSettings& s);
float rvmin(const RestraintView& r, const Coords& c, const EvalSettings& s);
float rsrheavy(const RestraintView& r, const Coords& c, const EvalSettings& s);
float vheavy(const RestraintView& r, const Coords& c, const EvalSettings& s);
float rvheavy(const RestraintView& r, const Coords& c, const EvalSettings& s);

// The six measures of one restraint, as the functions above give them:
// position, difference and relative difference for the nearest mode
// (rsrmin, vmin, rvmin) and for the heaviest (rsrheavy, vheavy, rvheavy).
// The minimum of a spline restraint, the costly part, is found once for all.
struct ViolationMeasures {
  float rsrmin, vmin, rvmin, rsrheavy, vheavy, rvheavy;
};
ViolationMeasures violation_measures(const RestraintView& r, const Coords& c, const EvalSettings& s);

// True when |RVIOL| is strictly larger than the cutoff.
bool violrsr(float cutoff, const RestraintView& r, const Coords& c, const EvalSettings& s);

// The local minimum and the best value of the second angle of a form-9
// restraint (the mean of psi of the nearest and of the heaviest mode).
float rsrmin92(const RestraintView& r, const Coords& c);
float rsrheavy92(const RestraintView& r, const Coords& c);

// The relative difference of a form-4 restraint from its mode k (1-based).
float rvmin4i(const RestraintView& r, const Coords& c, int k);

// The minimum of a cubic-spline restraint (rsr10): the position of the
// lowest energy found by a scan of the knots refined within one spacing,
// that energy, and the width of a harmonic well with the same rise.
struct SplineMinimum {
  float position, energy, width;
};
SplineMinimum rsr10(const RestraintView& r, const EvalSettings& s);
