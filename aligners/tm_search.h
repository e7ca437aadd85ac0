// Structure alignment toward the TM-score: a search over many starting
// alignments, each refined by superposition on the pairs that score best and
// dynamic programming on 1 / (1 + (d / d0)^2), keeping the alignment of the
// highest TM-score.
//
// The TM-score of an alignment of two chains is the largest, over all rigid
// motions of chain 2, of sum 1 / (1 + (d_k / d0)^2) over the aligned pairs k,
// divided by a normalisation length L, with d0 = 1.24 (L - 15)^(1/3) - 1.8
// (0.5 at least). Residues are points (one atom each); a residue without a
// point takes no part in a superposition and scores 0 against anything.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "aligners/dp_kernel.h"

// One chain: a point per residue (0-based storage), with `has` false where
// the residue has none; the points are centred on their mean.
struct TmChain {
  std::vector<float> x, y, z;
  std::vector<unsigned char> has;
  std::vector<char> ss;  // secondary structure from the points: H, E, T or C
  int n() const { return int(x.size()); }
};

// Builds a chain from coordinates of n residues; `has` false marks residues
// without a point. The secondary structure follows from the points.
TmChain tm_chain(std::span<const float> x, std::span<const float> y, std::span<const float> z,
                 std::span<const unsigned char> has);

// The secondary structure of each residue from the distances of the points
// two to four residues apart: H helix, E strand, T turn, C anything else.
std::vector<char> point_secondary_structure(const TmChain& c);

// d0 of the TM-score for a normalisation length.
double tm_d0(int length);

// The sum, in double precision, of n pair scores in order. Scores lie in
// (0, 1]; when each is at least 2^-(30 - b), with n < 2^b,
// every score is a whole multiple of 2^-(53 - b) and every partial sum one
// below 2^b, held exactly by a double: the sum is then the same in any
// order, and is taken in four running sums at once. Otherwise (a score below
// that, or not a number) it is taken one score after another.
double sum_of_scores(const float* term, int n);

// A rigid motion of chain 2 onto chain 1: p' = r p + t, r row by row.
struct Rigid {
  std::array<double, 9> r{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 3> t{0, 0, 0};
};

// The least-squares motion of points b onto points a (n of them, n >= 1);
// false when it is not defined (fewer than three points or all in one place),
// with the identity rotation.
bool kabsch(std::span<const float> ax, std::span<const float> ay, std::span<const float> az,
            std::span<const float> bx, std::span<const float> by, std::span<const float> bz,
            Rigid& m);

// An alignment as the residue of chain 2 paired with each residue of chain 1
// (1-based; index 0 unused, 0 = none), increasing where not 0.
using TmMatch = std::vector<int>;

// The TM-score of an alignment and a motion of chain 2 that reaches it.
struct TmScored {
  double tm = 0.0;
  Rigid motion;
};

// The TM-score of the alignment (normalised by `length`), searched over the
// motions that superpose fragments of the aligned pairs and the pairs that
// then lie close. `thorough` tries every fragment start.
TmScored tm_score(const TmChain& c1, const TmChain& c2, const TmMatch& m, int length,
                  bool thorough);

// The dynamic programming the search runs: the band, the free end gaps and
// the local mode of the command.
struct TmDpSettings {
  int diagonal = 100;
  int overhang = 0;
  bool local = false;
  float local_cutoff = 0.0f;
};

// What the search found: the alignment as the two position lists of the
// dynamic programming (la / lb: residue of chain 1 / 2 at each position, 0 a
// gap), its TM-score and the value of the last dynamic programming.
struct TmSearchResult {
  bool found = false;
  std::vector<int> la, lb;
  double tm = 0.0;
  float dp_score = 0.0f;
};

// The search for the alignment of the highest TM-score (normalised by
// `length`): the starts it is given and starts of its own (the best ungapped
// placements, secondary-structure matches), each refined until it settles;
// the best of them, under its best motion, realigned to pair what lies
// close. Nothing is found when a chain has fewer than three points.
class TmAligner {
 public:
  TmAligner(const TmChain& c1, const TmChain& c2, int length, const TmDpSettings& dp);
  ~TmAligner();
  TmAligner(const TmAligner&) = delete;
  TmAligner& operator=(const TmAligner&) = delete;

  // The refined alignment from a start (the start itself when a chain has
  // too few points); it competes for the best.
  TmMatch refine(const TmMatch& start);

  // The best alignment, after the starts of the search's own.
  TmSearchResult best();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
