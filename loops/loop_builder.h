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
#include "loops/loop_score.h"

struct Run;
struct model_common;
struct align_common;
struct restr_common;

struct LoopSettings {
  int candidates = 200;       // fragments scored per loop (the best fitting stems)
  float max_stem_rmsd = 1.0f;  // A
  int max_length = 14;         // residues of the longest loop rebuilt
  std::array<float, kLoopTerms> weights{5.0f, 1.0f, 0.2f, 0.2f, 1.0f, 0.5f, 1.0f, 0.0f};
  float restraint_sd = 0.0f;   // sd of the CA distances that hold a loop built (0: none)
  float within_sd = 0.0f;      // sd of those between two CA atoms of loops built (0: restraint_sd)
  int insertion_flank = 1;     // aligned residues rebuilt either side of an insertion
  int deletion_flank = 2;      // residues rebuilt either side of a deletion
};

// What happened to one region.
struct LoopOutcome {
  LoopRegion region;
  int candidates = 0;          // fragments that fit the stems
  int closed = 0;              // of them, those closed onto the second stem and scored
  bool built = false;
  float stem_rmsd = 0.0f, score = 0.0f;
  LoopTerms terms{};
  std::string source;          // library chain and residue of the fragment chosen
};

// The regions of the model (the alignment's last entry) around its
// insertions (residues no template has, with an aligned residue before and
// after) and deletions (template residues between two consecutive target
// residues): an insertion with insertion_flank aligned residues either
// side, a deletion with deletion_flank residues either side; overlapping
// regions merged; regions whose stems fall outside a chain left out, and
// those longer than max_length put in too_long (when given) instead.
std::vector<LoopRegion> loop_regions(const model_common& m, const align_common& aln, int nseq, int max_length,
                                     int insertion_flank, int deletion_flank,
                                     std::vector<LoopRegion>* too_long = nullptr);

// The restraints that the loop score counts, listed under each of their
// atoms (atoms 1..natm; element 0 unused), each restraint once per atom in
// restraint order: those of features that need no per-atom data, but not
// the bonds and angles of the stereochemistry (groups GRP_BOND, GRP_ANGLE).
std::vector<std::vector<int>> restraints_by_atom(const restr_common& r, int natm);

// The unaligned ends of each chain (aligned[i] != 0: residue i is aligned
// to a template residue), before its first aligned residue and after its
// last; a chain with no aligned residue has none.
std::vector<LoopRegion> unaligned_ends(const model_common& m, const std::vector<char>& aligned);

// The envelope of a set of points: the point nearest their centroid (its
// index, -1 for no points) and the largest distance of a point from it.
struct Envelope {
  int centre = -1;
  double radius = 0.0;
};
Envelope point_envelope(const std::vector<LVec>& points);

// A CA distance that holds a loop built where it was placed: residues a and
// b (1-based) and the standard deviation of its Gaussian.
struct LoopHold {
  int a = 0, b = 0;
  float sd = 0.0f;
};

// The CA distances that hold the loops built (in_loop[i] != 0: residue i
// lies in one) in the scene as it stands: from each CA of a loop to every
// CA within 10 A but its own and its neighbours' in the chain, each pair of
// loop residues once, in residue order; within_sd for a pair of two loop
// residues (0: sd), sd for the others.
std::vector<LoopHold> loop_holds(const LoopScene& scene, const std::vector<char>& in_loop, float sd, float within_sd);

// Rebuilds each region from the library (the best candidate's main chain,
// its side chains rebuilt from internal coordinates), in order, and adds
// the CA distance restraints of the loops built and the envelope
// restraints of the regions too long for the library and of the unaligned
// chain ends up to max_length residues when restraint_sd > 0.
std::vector<LoopOutcome> build_loops(Run& run, const LoopLibrary& lib, const LoopPotentials& pot,
                                     const LoopSettings& settings, int nseq);
