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

  sched_common() {
    imthsch[1] = 1;
    irngsch[1][1] = 0;
    irngsch[1][2] = 1000000;
    for (int g = 1; g <= NGROUP; ++g) scfsch[1][g] = 1.0f;
  }
};
