// The score of a loop's main chain in its surroundings by the statistical
// loop potentials: the scene (every residue's main-chain atoms, type and
// chain, as a model or a known structure gives them), the stretch rebuilt,
// and the terms of one placement of it.
#pragma once

#include <array>
#include <vector>

#include "loops/loop_potentials.h"
#include "loops/loop_search.h"

// One residue of a scene: its atoms N, CA, C, O, CB (LoopAtom order) where
// `has` says it has them.
struct SceneResidue {
  std::array<LVec, 5> atom{};
  std::array<bool, 5> has{};
  int type = -1;     // 0-19 (loop_residue_index), -1 for other residue types
  int segment = -1;  // the chain, -1 outside all
};

// The residues of a scene, 1-based (element 0 is unused).
using LoopScene = std::vector<SceneResidue>;

// A stretch of residues first..last (1-based) to rebuild; its stems are
// residues first - 1 and last + 1.
struct LoopRegion {
  int first = 0, last = 0;
};

// The terms of a candidate's score, each weighed by its element of the
// weights in this order: the RMSD of the fragment's stems on the model's,
// main-chain torsions, main-chain atom pairs, CB pairs by residue type,
// main-chain hydrogen bonds, CB packing, the model's restraints, and the
// RMSD of the second stem that remains after closure.
enum LoopTerm { kStemRmsd, kTorsion, kBackbonePair, kCbPair, kHbond, kPacking, kRestraints, kClosure, kLoopTerms };

using LoopTerms = std::array<float, kLoopTerms>;

// An atom of a scene or of a loop.
struct ScoreAtom {
  LVec p;
  int kind;     // LoopAtom
  int residue;  // scene residue
};

// Scores placements of the loop of one region. The environment is every
// residue of the scene within reach of the region but the region's own and
// the excluded ones (excluded[i] != 0: loops not built yet, whose
// coordinates are no guide); the stems count with the loop.
class LoopScorer {
 public:
  LoopScorer(const LoopScene& scene, const LoopPotentials& pot, const std::vector<char>& excluded,
             const LoopRegion& region);

  // The potentials' terms (torsion, backbone pair, CB pair, hydrogen bond,
  // packing) of the loop placed in the region: loop[k] is residue first + k.
  // The other terms are left as they are.
  void score(const std::vector<LoopBackbone>& loop, LoopTerms& terms);

  // The loop's atoms of the last score (with the first stem's O, which
  // follows the loop's first N).
  const std::vector<ScoreAtom>& loop_atoms() const { return latoms_; }

 private:
  struct Polar {
    LVec a, b;  // donor: N, H; acceptor: O, C
    int residue;
  };
  bool far_apart(int i, int j) const;

  const LoopScene& scene_;
  const LoopPotentials& pot_;
  LoopRegion region_;
  std::vector<ScoreAtom> atoms_;
  std::vector<std::pair<LVec, int>> centres_;
  std::vector<Polar> donors_, acceptors_;
  std::vector<ScoreAtom> latoms_;
  std::vector<std::pair<LVec, int>> lcentres_;
  std::vector<Polar> ldonors_, lacceptors_;
};

// Sum of the weighed terms.
double weighed_score(const LoopTerms& terms, const std::array<float, kLoopTerms>& weights);
