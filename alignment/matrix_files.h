// Writers of a square matrix of values between the entries of a list, each
// row and column labelled by its entry: the matrix file (a count line and one
// labelled row per entry, read back by DENDROGRAM and the principal-components
// analysis) and the tables printed into the log or a report.
//
// The matrix m is held by columns with leading dimension ld: element (i, j),
// row i and column j, is m[(j-1)*ld + (i-1)]. Row i of every output holds
// (i, 1) to (i, n).
//
// Labels: leading blanks are removed and the label is taken at its fixed
// length (label_length: cut or blank-padded). In a field of w columns a label
// of length w or more shows its first w characters, left-aligned; a shorter
// one is right-aligned. Fields are 10 columns in matrix files, 8 in the
// tables of writmat, writi2mat and writ4mat, 7 in those of writimat. A row or
// header line holds at most 999 values or labels and goes on over further
// lines without a label and without the leading columns.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// Labels at least as long as every field: shown left-aligned.
inline constexpr std::size_t kLongLabels = 40;

// Matrix files: "(i4)" with n, then each row's label in 10 columns and its
// values one after the other: reals "f8.2" (writ3mat), integers "i4"
// (writi3mat).
std::vector<std::string> writ3mat(std::span<const std::string> labels, int n, int ld,
                                  const float* m, std::size_t label_length = kLongLabels);
std::vector<std::string> writi3mat(std::span<const std::string> labels, int n, int ld,
                                   const int* m, std::size_t label_length = kLongLabels);

// The matrix made symmetric in place (the upper triangle wins: (j, i) = (i, j)
// for j > i), then written as a matrix file of "f10.4" values into file,
// opened on unit with status UNKNOWN and closed. False when the file could
// not be opened or written (the opener or the writer has reported it).
bool writ5mat(int unit, const std::string& file, std::span<const std::string> labels, int n,
              int ld, float* m, std::size_t label_length = kLongLabels);

// Tables: a header of 9 blanks and the labels in 8 columns, then each row's
// label in 8 columns, a blank and the values in 8 columns: "f8.3" (writmat),
// "i8" (writi2mat).
std::vector<std::string> writmat(std::span<const std::string> labels, int n, int ld,
                                 const float* m, std::size_t label_length = kLongLabels);
std::vector<std::string> writi2mat(std::span<const std::string> labels, int n, int ld,
                                   const int* m, std::size_t label_length = kLongLabels);

// A table of 8 blanks and the labels, then rows of the label and, in 8
// columns each, the nearest integer (halves away from zero) left of the
// diagonal and "f8.3" on and right of it; each row without its leading and
// trailing blanks.
std::vector<std::string> writ4mat(std::span<const std::string> labels, int n, int ld,
                                  const float* m, std::size_t label_length = kLongLabels);

// A table of counts between classes (labels in 7 columns) followed by a
// summary of identities: per entry the count on the diagonal (# ID), the rest
// of its row (# NID, stored in nid[i-1]) and their sum, with percentages of
// the totals of the first n - undefined entries; the last `undefined`
// entries are undefined classes, the last of which gets a row of its own
// against the total of all entries.
std::vector<std::string> writimat(std::span<const std::string> labels, int n, int ld,
                                  const int* m, int undefined, std::span<int> nid,
                                  std::size_t label_length = kLongLabels);
