// The objective function: the selected restraints, each scaled by its
// physical group's factor at the current schedule step, the dynamic
// non-bonded terms over the pair list, the per-atom solvent term and the
// symmetry term, with the derivatives by every atom's coordinates.
//
// Every command prepares its evaluations first (preppdf), which fixes the
// switching and Coulomb factors, the radii, the Lennard-Jones tables, the
// contact shell and the pair-search routine that the evaluation reads.
#pragma once

#include <array>

#include "objective/restraint_batches.h"
#include "objective/soft_sphere.h"
#include "restraints/eval.h"

struct Run;
struct restr_common;

// The view of the run that the terms of one evaluation read: the prepared
// constants, the coordinates and gradient, the current step's group factors
// (0.0 outside groups 1..nphycns) and the switches of the dynamic terms.
struct EvalContext {
  EvalSettings settings;
  Coords coords;
  Grad grad;
  std::array<float, 34> factor{};
  int nphycns = 0;
  bool sphere = false, coulomb = false, lennard = false, stat = false, solvent = false;
  float sphere_sd = 0.0f;
  Run* run = nullptr;
};

// Plain views of the run's restraint set for the restraint loop.
RestraintViews restraint_views(const restr_common& r);

// The context of an evaluation at schedule step `step` (1..50).
EvalContext eval_context(Run& run, int step);

// Energy of one restraint on the coordinates, times scale (featpdf2); with
// deriv the scaled gradient is added at its atoms. Form 8 gives 0.0; a form
// outside 1..10 gives message 235 under "featpdf2", an unsupported feature
// message 202, and 0.0.
float featpdf2(bool deriv, float scale, int form, int modality, int feat, const int* atoms,
               int natoms, const float* params, int nparams, const EvalSettings& s,
               const Coords& c, Grad& g);

// The dynamic terms of one atom pair (featpdf_non_bonded): soft sphere
// (group 5), Coulomb (7), Lennard-Jones (6) and the statistical pair
// potential (31), each when its switch is on; with groups each is also
// added to ephy of its group.
float featpdf_non_bonded(EvalContext& ctx, bool deriv, int i, int j, bool groups,
                         std::array<float, 34>& ephy);
// The solvent term of one atom (featpdf_dynamic_solvent, group 32).
float featpdf_dynamic_solvent(EvalContext& ctx, bool deriv, int a, bool groups,
                              std::array<float, 34>& ephy);

// The dynamic terms of the pairs ip[2p], ip[2p + 1], p < npairs, as the
// evaluation sums them: with sphere_atoms (the atoms gathered for the soft
// sphere when it is the only dynamic term) the soft-sphere term alone,
// else every term that is on, pair by pair; each pair's energy is added to
// total, or with groups to group_sum of its groups.
void pair_terms(EvalContext& ctx, bool deriv, bool groups, const SphereAtom* sphere_atoms,
                const int* ip, int npairs, std::array<double, 34>& group_sum, double& total);

// Evaluates the objective function into value (objfunc); with deriv the
// gradient in opt.dvx, dvy, dvz (reset first for every atom), with groups
// the energy of each physical group in opt.ephy.
//
// An evaluation is refused while an error is pending in the run
// (ERROR_STATUS > 0): message 790 says so once per command, value is -999.0,
// nothing is changed and the answer is false. The answer is also false when
// the evaluation itself met an error; callers must not use such a value.
bool objfunc(Run& run, bool deriv, bool groups, float& value);
