// Loop candidates from the loop library: fragments whose first and last
// residues (the stems) fit the model's residues either side of a loop,
// superposed onto them, and the geometry they are scored by.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/threads.h"
#include "loops/loop_library.h"

using LVec = std::array<double, 3>;

// Main-chain atoms of one residue.
struct LoopBackbone {
  LVec n{}, ca{}, c{};
};

// A fragment of the library: the library residue of its N-terminal stem and
// the RMSD (A) of its stems' N, CA, C on the model's after superposition.
struct LoopCandidate {
  std::uint32_t start = 0;
  float stem_rmsd = 0.0f;
};

// What a search asks for.
struct LoopQuery {
  LoopBackbone stem1, stem2;  // the model's residues before and after the loop
  int length = 0;             // residues between the stems
  int keep = 200;             // candidates kept, the best fitting
  float max_rmsd = 1.0f;      // stem RMSD above which a fragment is not taken
};

// The fragments of length + 2 residues of one chain, bonded throughout,
// whose stems fit below max_rmsd, the best `keep` of them by stem RMSD
// (ties by library order). With a pool, its threads search parts of the
// library side by side; the outcome is the same.
std::vector<LoopCandidate> find_loop_candidates(const LoopLibrary& lib, const LoopQuery& q,
                                                WorkThreads* pool = nullptr);

// The loop residues of a candidate (length of them) in the model's frame:
// the fragment superposed on the model's first stem by its N, CA, C, then
// closed onto the second by turning its phi and psi angles (cyclic
// coordinate descent). Returns the RMSD (A) of the fragment's second stem
// on the model's that remains.
float place_loop_candidate(const LoopLibrary& lib, const LoopCandidate& cand, const LoopQuery& q,
                          std::vector<LoopBackbone>& loop);

// Main-chain N, CA, C of library residue i in A.
LoopBackbone library_residue(const LoopLibrary& lib, std::uint32_t i);

// Least-squares superposition of b onto a (n points): rotation r (row-major)
// and translation t with a ~ r b + t; returns the RMSD after it.
double superpose_points(std::span<const LVec> a, std::span<const LVec> b, std::array<double, 9>& r, LVec& t);
// The RMSD of superpose_points alone, without the rotation (several times
// quicker: the library search tests every fragment whose stems come near).
double superposed_rmsd(std::span<const LVec> a, std::span<const LVec> b);

// Geometry of the atoms the potentials score: CB at the ideal tetrahedral
// position from N, CA, C; O in the peptide plane from CA, C and the next N;
// the amide H from the previous C, N and CA.
LVec place_cb(const LVec& n, const LVec& ca, const LVec& c);
LVec place_o(const LVec& ca, const LVec& c, const LVec& n_next);
LVec place_h(const LVec& c_prev, const LVec& n, const LVec& ca);
// Dihedral angle p0-p1-p2-p3 in degrees (-180..180).
double dihedral_deg(const LVec& p0, const LVec& p1, const LVec& p2, const LVec& p3);
