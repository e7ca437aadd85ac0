// ALIGN3D: two structures aligned by alternating least-squares superposition
// and dynamic programming on the distances of their representative atoms.
#pragma once

#include "aligners/structure_align_settings.h"
#include "alignment/aln_view.h"

struct Run;

// The settings of one ALIGN3D, from its TOP variables; with FIT it
// realigns in every cycle.
struct Align3dOptions : StructureAlignSettings {
  bool similarity = false;      // SCORE_BY_SIMILARITY
  bool initial_trials = false;  // INITIAL_TRIALS
};

// What one iteration run leaves.
struct Align3dRun {
  bool done = false;      // got past its first superposition
  int aligned = 0;        // aligned residue pairs
  int fitted = 0;         // pairs with representative atoms on both sides
  int equivalences = 0;   // fitted pairs within the cutoff after the fit
  float score = 0.0f;     // of the last dynamic programming (0 when none ran)
  float rms_eq = 0.0f, rms_all = 0.0f;
};

// Builds the ungapped alignment of n1 and n2 residues that starts structure 1
// at position s1 and structure 2 at s2, in columns 1 and 2 of a; false
// (message 223) when it would not fit MAXRES.
bool initaln(const AlnView& a, int n1, int n2, int s1, int s2);

// The run of ALIGN3D on entries 1 and 2 of the current alignment; the
// framework goes into entry f (3, or the entry after all entries).
void align3d(Run& run, Align3dOptions& opt);
