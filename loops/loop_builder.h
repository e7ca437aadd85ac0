// Loops of a model from the loop library: the stretches around insertions
// and deletions of the alignment, each rebuilt from the library fragment
// whose stems fit the model's residues either side and whose main chain
// scores best by the statistical potentials and the model's restraints.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "loops/loop_library.h"
#include "loops/loop_potentials.h"

struct Run;
struct model_common;
struct align_common;

// A stretch of model residues first..last (1-based) to rebuild; its stems
// are residues first - 1 and last + 1.
struct LoopRegion {
  int first = 0, last = 0;
};

// The terms of a candidate's score, each weighed by its element of
// LoopSettings::weights in this order.
enum LoopTerm { kStemRmsd, kTorsion, kBackbonePair, kCbPair, kHbond, kPacking, kRestraints, kLoopTerms };

struct LoopSettings {
  int candidates = 200;       // fragments scored per loop (the best fitting stems)
  float max_stem_rmsd = 1.0f;  // A
  int max_length = 14;         // residues of the longest loop rebuilt
  std::array<float, kLoopTerms> weights{5.0f, 1.0f, 0.2f, 0.2f, 1.0f, 0.5f, 1.0f};
  float restraint_sd = 0.0f;   // sd of the CA distances that hold a loop built (0: none)
};

// What happened to one region.
struct LoopOutcome {
  LoopRegion region;
  int candidates = 0;          // fragments that fit the stems
  int closed = 0;              // of them, those closed onto the second stem and scored
  bool built = false;
  float stem_rmsd = 0.0f, score = 0.0f;
  std::array<float, kLoopTerms> terms{};
  std::string source;          // library chain and residue of the fragment chosen
};

// The regions of the model (the alignment's last entry) around its
// insertions (residues no template has, with an aligned residue before and
// after) and deletions (template residues between two consecutive target
// residues): an insertion with one residue either side, a deletion with
// two residues either side; overlapping regions merged; regions whose
// stems fall outside a chain, or longer than max_length, left out.
std::vector<LoopRegion> loop_regions(const model_common& m, const align_common& aln, int nseq,
                                     int max_length);

// Rebuilds each region from the library (the best candidate's main chain,
// its side chains rebuilt from internal coordinates), in order, and adds
// the CA distance restraints of the loops built when restraint_sd > 0.
std::vector<LoopOutcome> build_loops(Run& run, const LoopLibrary& lib, const LoopPotentials& pot,
                                     const LoopSettings& settings, int nseq);
