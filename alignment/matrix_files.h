// Writers of a square matrix of reals with one label per row: the table for
// the log and the matrix file that the clustering commands read.
#pragma once

#include <span>
#include <string>
#include <vector>

// The n x n matrix m (leading dimension ld, first index fastest) as a table:
// "(8x,1x,999(a8))" with the labels left-adjusted, then one line per row
// "(a8,1x,999(f8.3))" with the row's label and values.
std::vector<std::string> writmat(std::span<const std::string> labels, int n, int ld, const float* m);

// The matrix-file form: "(i4)" with n, then one line per row
// "(a10,999(f8.2))" with the left-adjusted label and the row's values.
std::vector<std::string> writ3mat(std::span<const std::string> labels, int n, int ld, const float* m);
