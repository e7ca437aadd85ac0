// Weighted pair-group average clustering of a distance matrix.
#pragma once

#include <span>
#include <vector>

// One merge: cluster b joins cluster a (a < b) at the given height.
struct Merge {
  int a = 0, b = 0;
  float height = 0.0f;
};

// Clusters the n items of the symmetric distance matrix d (column by column,
// leading dimension ld; element (i, j) at d[(i - 1) + (j - 1) * ld]), which
// it overwrites. Pairs of clusters that are each other's nearest merge in
// passes until one cluster is left; the distance of a merged cluster to
// another is the plain mean of the two it replaces. Every pair offered is
// traced on the log ("(3f15.5)") and every merge written ("(6x,2i5,f15.5)").
// Returns the n - 1 merges in the order made.
std::vector<Merge> wpga(std::span<float> d, int ld, int n);
