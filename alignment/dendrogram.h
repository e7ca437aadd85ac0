// DENDROGRAM: a distance matrix read from a matrix file, clustered by
// weighted pair-group averaging and printed as a text tree in the log.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

// The merges of a clustering, in the order they were made: pair (i, j),
// i < j, means that the cluster represented by item j joined the cluster
// represented by item i at the given height.
struct Merges {
  std::vector<std::array<int, 2>> pair;
  std::vector<float> height;
  int count() const { return int(pair.size()); }
};

// Weighted pair-group average clustering of n items. d holds the distances
// by columns (d[(i-1)*ld + (j-1)] is the distance of item j from item i) and
// is overwritten. Writes the trace and merge lines to out_unit. Normally
// n - 1 merges; a pass that cannot merge anything (a matrix that is not
// symmetric, distances that are not numbers or of 1.0e35 and more) ends the
// clustering with the merges made so far (message 247).
Merges wpga(int out_unit, std::span<float> d, int ld, int n);

// Prints the tree of the merges of n items with their 10-character labels
// (an item with a blank label is shown by its number). Messages 247 (no
// merge to start the leaf order from) and 353 (all heights equal).
void prndnd(int out_unit, const Merges& m, int n, std::span<const std::string> labels);

// Reads the matrix file on in_unit and prints the clustering on out_unit.
// A file of more than maxseq items is refused (223); a row missing from the
// file (261) or holding fewer than n readable numbers (259) ends the command
// before the clustering.
void dendrogram(int in_unit, int out_unit, const std::string& file, int maxseq);

// The lines written to a unit: the log when it is unit 6.
void put_line(int unit, std::string_view line);
