// The target of a sequence search aligned with many database chains at once.
//
// For each chain the kernel gives what align5 and its traceback give: the
// score, the number of aligned pairs of identical residue types (nidc2 of the
// two lists) and the number of aligned pairs (the alignment has
// na + nb - pairs positions). It runs the very recurrence of align5 (band,
// borders, overhang, tie-breaks, local reset and end search) for several
// chains side by side, one chain per lane of a vector register, and carries
// the identity and pair counts of each cell's path along with its value, so
// no traceback is needed.
//
// Scores stay exact: the lanes compute in single precision, which gives the
// values of align5's double-precision sums and comparisons whenever every
// score, gap cost and cutoff is a multiple of a small power of two and no
// path value is large; a chain for which this cannot be vouched (or whose
// end cell holds the band's sentinel, or whose local end is ambiguous) is
// left to the caller, who runs align5 for it. Local scores over the whole
// matrix with a zero cutoff (a database scan) run in 16-bit integer lanes
// where the processor has 512-bit vectors, twice as many side by side; a
// chain whose value reaches their limit is run again in single precision.
// The counts of such a scan follow in 16-bit lanes too, over the rows and
// columns up to each chain's end.
#pragma once

#include <span>

#include "aligners/dp_kernel.h"

// One chain: its residue types, as integers, or as bytes: types below 256,
// or characters whose types a table of the 256 characters gives.
struct ChainTypes {
  const int* types = nullptr;
  int n = 0;
  const unsigned char* bytes = nullptr;  // used when types is null
  const unsigned char* type_of = nullptr;  // 256 entries, or null: the bytes are types
  int type(int j) const { return types ? types[j] : type_of ? type_of[bytes[j]] : bytes[j]; }
};

struct ChainResult {
  float score = 0.0f;    // the score align5 returns
  int nid = 0;           // aligned pairs of identical residue types (-1: not counted)
  int pairs = 0;         // aligned pairs (-1: not counted)
  bool no_end = false;   // local mode found no end better than the cutoff (message 251)
  bool done = false;     // false: not computed here; run align5 for this chain
};

// The vector instruction sets of the kernel; `best` picks the widest the
// processor has.
enum class LaneSet { best, generic, avx2, avx512 };

// Lanes of the chosen instruction set (chains aligned side by side).
int lane_width(LaneSet set = LaneSet::best);

// Aligns the target (residue types, na = target.size()) with every chain,
// scoring pairs by the substitution matrix m (ldm x ldm, column by column;
// a type outside 1..ldm scores 0.0). opt.overhang must not be negative.
// Without counts only the scores (and local mode's missing ends) are
// computed, about twice as fast. Writes no message: the caller writes those
// align5 would write. The batches of chains are spread over `threads`
// threads; the results are the same for any number.
void align_chains(std::span<const int> target, std::span<const ChainTypes> chains, const float* m,
                  int ldm, const DpOptions& opt, std::span<ChainResult> out, bool counts = true,
                  LaneSet set = LaneSet::best, int threads = 1);

// Scores of many pairs, each of a target of its own and a chain (the target
// and chain shuffles of the significance estimate): align7's score for the
// pair targets[k], chains[k]. Every target has the length of the first; a
// pair whose target differs in length is left to the caller.
void align_pairs(std::span<const ChainTypes> targets, std::span<const ChainTypes> chains,
                 const float* m, int ldm, const DpOptions& opt, std::span<ChainResult> out,
                 LaneSet set = LaneSet::best, int threads = 1);
