// PRINCIPAL_COMPONENTS (86): the items of a labelled distance matrix placed
// in a plane whose distances reproduce the given ones as closely as possible
// (classical metric scaling: double centring of the squared distances, the
// eigenvectors of the result, coordinates from the two leading ones).
#pragma once

#include <string>
#include <string_view>
#include <vector>


// A labelled square matrix as the matrix files hold it.
struct DistanceMatrix {
  int n = 0;
  std::vector<std::string> labels;  // 10 characters each
  std::vector<float> d;             // row by row: d[(i - 1) n + (j - 1)] = value j of row i
  float operator()(int i, int j) const { return d[static_cast<std::size_t>(i - 1) * n + (j - 1)]; }
};

// Reads a matrix file from its text: the count on line 1, then one line per
// item, its label in columns 1-10 and its n values after them. A count that
// is not a positive number, more rows announced than the file holds, or a
// row with fewer than n values is a numbered message and the result is
// false.
bool rddist(std::string_view text, std::string_view name, DistanceMatrix& m);

// The doubly centred metric G of the squared distances.
std::vector<float> get_metric(const DistanceMatrix& m);

// The whole command: reads in_name on in_unit, reports in the log, writes
// the coordinates to out_name on out_unit. False when nothing was written.
bool principal_components(int in_unit, int out_unit, const std::string& in_name,
                          const std::string& out_name, int m);
