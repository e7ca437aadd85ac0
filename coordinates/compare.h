// COMPARE (36): every structure of the alignment superposed on the first,
// the spread of one atom per alignment position about its average, pairwise
// position, distance and dihedral RMS deviations, sequence identities and
// the substitutions of main-chain and dihedral classes, as tables in the
// log; on request the RMS or distance-RMS matrix as a matrix file, four plot
// files and a residue-by-residue listing of the last three structures.
#pragma once

#include <string>
#include <vector>

struct Run;

// What COMPARE computes per alignment position and per pair of structures,
// for the plots and the listing and for tests. Matrices are nseq x nseq,
// element (i, j) at [(i - 1) + (j - 1) nseq].
struct Comparison {
  int nseq = 0, naln = 0, ntyp = 0;
  std::vector<int> presence;           // structures with the distance atom, per position
  std::vector<float> variability;      // RMS deviation about the average position
  std::vector<float> pair_distance;    // mean over pairs of the per-position mean distance
  std::vector<float> pair_local_drms;  // mean over pairs of the per-position local DRMS
  std::vector<float> deviation;        // [(p - 1) + (j - 1) naln]: distance to structure 1
  std::vector<float> rms, drms;        // cutoff RMS and DRMS above, their counts below
  std::vector<std::vector<float>> dihedral_rms;  // per dihedral type
  std::vector<int> identity;           // residues, identical residues, percent identity
  std::vector<int> mainchain;          // (ncls + 1)^2 class substitution counts
  std::vector<std::vector<int>> dihedral_classes;  // per type, (ndihcl + 1)^2
};

// The whole command on the run's alignment and structures.
Comparison compare(Run& run);
