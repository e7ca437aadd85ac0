// The optimisation of the model and the narrowing of selection set 1 to
// the atoms of strongly violated restraints.
#pragma once

#include "optimization/optimizers.h"

struct Run;

// The problem of the model: the atoms of selection set 1 moved on the
// objective function of the run, traced by the run's trace settings (t
// must outlive the problem).
OptProblem model_problem(Run& run, const TraceSettings& t);

// The optimisation of OPTIMIZE: preparation, the optimiser of the method,
// its report (unless OUTPUT holds NO_REPORT) and the model's remark line.
// OPTIMIZER_STATUS gets the exit status of conjugate gradients (0, 1, 3), 0
// or 3 for molecular dynamics, -999 when no optimiser ran.
void optimize(Run& run);

// Narrows selection set 1 to the atoms of strongly violated restraints and
// their neighbourhood (pick_hot_atoms).
void pick_hot_atoms(Run& run);
