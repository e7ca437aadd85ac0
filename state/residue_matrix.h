// A residue-residue matrix: a similarity or a distance for every pair of
// residue types.
#pragma once

#include "sizing/on_demand.h"
#include "state/deferred.h"

// A 150 x 150 matrix indexed by residue type in both dimensions (1-based,
// first index fastest). The pages of the matrix that no residue type reaches
// are never written.
struct ResidueMatrix {
  static constexpr int N = 150;
  ZeroArray<float, std::size_t{N} * N> v;
  // The values of a file read at start-up, written in when first needed:
  // pending.ready() before reading the matrix. Reading a file into the
  // matrix drops them.
  DeferredTables pending;
  float& operator()(int a, int b) { return v[(a - 1) + (b - 1) * N]; }
  float operator()(int a, int b) const { return v[(a - 1) + (b - 1) * N]; }
};
