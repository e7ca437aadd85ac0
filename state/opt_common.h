// The optimiser state: what one command's evaluations of the objective
// function share with its preparation, the optimisers and the reports.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "sizing/resizable.h"

struct EvalThreads;

struct opt_common {
  float rngstat = 0.0f;  // range of the dynamic statistical pair term

  RealArray<1> dvx;  // (MAXATM) derivative of the objective function by x of each atom
  RealArray<1> dvy;  // (MAXATM) ... by y
  RealArray<1> dvz;  // (MAXATM) ... by z

  std::array<float, 34> ephy{};  // [1..33] energy of each physical group, last evaluation
  float fcoul = 0.0f;            // Coulomb factor 4170.04443 / (4 pi RELATIVE_DIELECTRIC)
  float swlj3 = 0.0f, swlj6 = 0.0f;    // Lennard-Jones switching factors 1/d^3, 6/d^3
  float swcou3 = 0.0f, swcou6 = 0.0f;  // Coulomb switching factors 1/d^3, 6/d^3
  // Counters of the last command: [1] iterations, [2] objective-function calls,
  // [3] evaluations that kept the pair list, [4] pair-list builds.
  std::array<int, 11> icount{};
  int ipairrt = 0;    // pair-search routine 1..6 chosen by the preparation
  int imthcur = 0;    // method settled for commands that keep OPTIMIZATON_METHOD
  float shfmax = 0.0f, shfsum = 0.0f;  // largest and mean atomic shift of the last step
  float shfupd = 0.0f;  // shift accumulated since the last pair-list build
  float einit = 0.0f, ecurr = 0.0f;  // first and current objective value of an optimisation

  // The contact shell in force for this command's pair list: CONTACT_SHELL,
  // or the shell derived from the active terms when CONTACT_SHELL is
  // undefined (the derived value is not written back into the TOP store).
  float contact_shell = 0.0f;
  // Work area of the soft-sphere term: position and radius of each atom.
  std::vector<std::array<float, 4>> sphere_atoms;
  // The command's refusal to evaluate with an error pending has been written.
  bool refusal_reported = false;
  // Threads an evaluation may spread over (TESSARIN_THREADS, read by the
  // run's first preparation in each process, whose id threads_pid is; 0
  // before it; a count set by hand has threads_pid 0 and stands), and their
  // work areas, made by the first evaluation large enough to be shared out.
  int threads = 0;
  long threads_pid = 0;
  std::shared_ptr<EvalThreads> eval_threads;
};
