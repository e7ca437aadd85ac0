// The optimisation schedule: up to 50 steps of method, residue range and
// factors of the 33 physical restraint groups.
#pragma once

#include <array>
#include <string>

struct sched_common {
  static constexpr int MSTEP = 50;
  static constexpr int NGROUP = 33;
  std::array<int, MSTEP + 1> imthsch{};                                   // method of each step
  std::array<std::array<int, 3>, MSTEP + 1> irngsch{};                    // [step][1..2] residue range
  std::array<std::array<float, NGROUP + 1>, MSTEP + 1> scfsch{};          // [step][group] factor
  std::string schlib;                                                     // SCHED_LIB
  // When MAKE_SCHEDULE cut the schedule short for the model: the upper
  // residue bound of the last step kept (0 for a schedule not cut), and the
  // residue count of the larger model that this was last reported for.
  int cut_bound = 0;
  int cut_reported = 0;

  sched_common() {
    imthsch[1] = 1;
    irngsch[1][1] = 0;
    irngsch[1][2] = 1000000;
    for (int g = 1; g <= NGROUP; ++g) scfsch[1][g] = 1.0f;
  }
};
