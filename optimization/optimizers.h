// The two optimisers of OPTIMIZE: conjugate gradients (conmin) and molecular
// dynamics (md). Both move the listed atoms of a problem and call its
// evaluation once per point; neither allocates per step.
#pragma once

#include <functional>

#include "optimization/trace.h"

struct opt_common;
struct md_common;
struct ranlib_common;
class WorkThreads;

// What an optimiser works on: the coordinates and gradient arrays (atom a at
// element a - 1), the atoms that move, and the evaluation of the objective
// function at the current coordinates.
struct OptProblem {
  float* x = nullptr;
  float* y = nullptr;
  float* z = nullptr;
  const float* gx = nullptr;  // gradient, filled by evaluate(true, ...)
  const float* gy = nullptr;
  const float* gz = nullptr;
  const int* list = nullptr;  // the atoms that move (1-based), n of them
  int n = 0;
  int natm = 0;  // atoms of the arrays (sizes the work storage)
  // The value at the current coordinates, with the gradient when deriv; false
  // when an error is pending (the value must not be used).
  std::function<bool(bool deriv, float& value)> evaluate;
  // The trace writer (may be empty).
  std::function<void(bool closing, const TraceColumns&)> trace;
  // Threads for the passes over many atoms (null: the calling thread alone;
  // the results are the same).
  WorkThreads* threads = nullptr;
};

// Exit status of conjugate gradients.
enum CgStatus { kCgConverged = 0, kCgMaxCalls = 1, kCgError = 3 };

// Minimises by conjugate gradients with Beale restarts (Shanno and Phua) and
// a cubic line search. Stops when the largest atomic shift of an accepted
// step is at most min_shift (or the gradient vanishes at a start): status 0;
// when the evaluations exceed max_calls: status 1; on an error or a search
// direction that is not downhill: status 3. The model leaves with the better
// of the last trial point and the start of the last line search (both were
// evaluated); opt.ecurr holds its value. Fills opt.icount(1..2), einit,
// ecurr, shfmax, shfsum and adds to shfupd.
int conmin(OptProblem& p, opt_common& opt, int max_calls, float min_shift);

// The settings of one molecular-dynamics run.
struct MdSettings {
  int equilibrate = 0;        // rescale velocities every |equilibrate| steps; 0 never
  bool return_final = true;   // MD_RETURN holds FINAL; else the lowest-energy coordinates
  bool init_velocities = false;
  float temperature = 0.0f;   // K
  float time_step = 0.0f;     // fs
  float cap_shift = 0.0f;     // largest displacement along one axis in one step, Angstrom
  int steps = 0;              // MAX_ITERATIONS
};

// Velocities of the listed atoms from a normal distribution of temperature t
// (speeda); the seed is RAND_SEED.
void speeda(float* vx, float* vy, float* vz, const int* list, int n, ranlib_common& rng,
            int& seed, float t);
// Sum of squared velocities of the listed atoms times half the carbon mass.
double ekinetic(const float* vx, const float* vy, const float* vz, const int* list, int n);
// Temperature of n atoms of kinetic energy k (kcal/mol); 0 when n <= 0.
float tmpkin(double k, int n);

// Leapfrog molecular dynamics at the carbon mass with velocity capping and
// rescaling; statistics of the objective value in md. Answers false when an
// evaluation met an error (the statistics then describe the steps that were
// completed).
bool md(OptProblem& p, opt_common& opt, md_common& mdc, const MdSettings& s, float* vx,
        float* vy, float* vz, ranlib_common& rng, int& seed);
