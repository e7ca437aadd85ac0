// Significance of the hits of a sequence search: z-scores of a chain's
// percent identity and score against its 20 neighbours in the chain list
// (SIGNI2, SIGNI3), and of its score against the scores of shuffled
// sequences (SIGNI); the shuffle, the window statistics and the partial sort
// that ranks the chains.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "aligners/dp_kernel.h"
#include "aligners/search_kernel.h"

// The per-chain values of a search, 0-based by chain.
struct ChainScores {
  std::vector<float> score, pid, signi, signi2, signi3;
  std::vector<int> nid, length;
};

// Neighbours on each side of a chain in the window of SIGNI2 and SIGNI3.
inline constexpr int kSigRange = 10;

// Shuffles the first n residue types in place: 1.5 n swaps of positions
// drawn by iran2 (seed made non-negative first, then advanced).
void seqshuffl(std::span<int> types, int n, int& seed);

struct MeanSd {
  float mean = 0.0f, sd = 0.0f;
};
// Mean and standard deviation of x(lo..hi) without x(i) (1-based), with m
// as the divisor (m - 1 for the deviation).
MeanSd avgsd(std::span<const float> x, int i, float m, int lo, int hi);

// Ranks the chains: rank = 1..n, then the first nsel places get the nsel
// largest values in descending order by a selection with swaps (of equal
// values the one met first, in the list's order at that step). Keys: 1
// SIGNI, 2 SIGNI2, 3 %ID, 4 SCORE (a value that is not a number never
// wins), 5 the chain length; another key gives message 235. rank is 1-based.
std::vector<int> sortlist(int nsel, int n, int key, const ChainScores& v);

// Ranks the chains by score: rank is a permutation of 1..n whose first nsel
// places hold the nsel best scores, best first (the largest for a similarity
// matrix, sense -1, the smallest for a distance matrix, sense +1); of equal
// scores the one earlier in the list comes first, and a score that is not a
// number comes after every number.
std::vector<int> rank_by_score(int nsel, int n, float sense, const ChainScores& v);

// SIGNI2 and SIGNI3 of every chain whose score is above 0: its %ID and score
// against the chains around it in the list (20 of them when the list has
// more than 20). A window that leaves the list gives message 369 and is cut
// to the list; a zero spread is replaced by 1.0e-15 (message 213).
// Without with_pid only SIGNI3 is computed (SIGNI2 stays as it is), for a
// caller that needs SIGNI2 of a few chains only and gives it through
// neighbour_pid_significance once their windows' %ID are known.
void neighbour_significance(ChainScores& v, bool with_pid = true);

// The window of chain c (1-based) in a list of nchn chains: the 20 positions
// around it, shifted to stay in the list; a list of 20 chains or fewer leaves
// it (lo < 1 or hi > nchn).
struct NeighbourWindow {
  int lo = 0, hi = 0;
};
NeighbourWindow neighbour_window(int c, int nchn);

// SIGNI2 of the given chains (1-based), as neighbour_significance gives it,
// from the %ID of each one's window cut to the list (no message 369: the
// first call wrote those).
void neighbour_pid_significance(ChainScores& v, std::span<const int> chains);

// What the shuffle estimate needs besides the scores.
struct ShuffleInput {
  std::span<const int> target;                  // residue types of the target
  std::span<const ChainTypes> chains;           // residue types of each chain
  std::span<const std::string_view> codes;      // codep of each chain (20 characters), for very_long
  std::string_view target_code;                 // ALIGN_CODES(1), 150 characters
  const float* m = nullptr;                     // the 150 x 150 substitution matrix
  DpOptions opt;                                // kernel options (sign, gaps, band, ...)
  int randomizations = 0;
  bool length_significance = false;
  float randomize_cutoff = 0.0f;
  bool very_long = false;                       // log every shuffled score
  int threads = 1;                              // threads the alignments are spread over
};

// SIGNI of every chain (skipped, 0.0, when length significance is on and
// SIGNI3 is not above the cutoff): the score's distance from the mean of the
// shuffled scores in standard deviations, positive when the true alignment is
// better. The shuffles continue one random sequence from seed: target,
// chain, target, chain, ..., chain after chain.
void shuffle_significance(const ShuffleInput& in, ChainScores& v, int& seed);
