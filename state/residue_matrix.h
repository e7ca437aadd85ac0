// A residue-residue matrix: a similarity or a distance for every pair of
// residue types.
#pragma once

#include <vector>

// A 150 x 150 matrix indexed by residue type in both dimensions (1-based,
// first index fastest).
struct ResidueMatrix {
  static constexpr int N = 150;
  std::vector<float> v = std::vector<float>(N * N, 0.0f);
  float& operator()(int a, int b) { return v[(a - 1) + (b - 1) * N]; }
  float operator()(int a, int b) const { return v[(a - 1) + (b - 1) * N]; }
};
