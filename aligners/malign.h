// Progressive multiple sequence alignment (MALIGN) and consensus alignment
// (ALIGN_CONSENSUS) of the current alignment.
#pragma once

#include <string>
#include <vector>

#include "aligners/block_align.h"
#include "aligners/dp_kernel.h"
#include "alignment/aln_view.h"
#include "residues/rr_matrix.h"

struct residues_common;
struct Units;

// The cell score of MALIGN: residue r of entry k against position p of the
// entries 1..k-1, the mean of metric(type of r, type at p) over those entries
// (a gap counts as the gap type).
float distseq(const AlnView& a, const MetricTypes& mt, int k, int r, int p, const ResidueMatrix& metric);

// The score matrix of entry k (distseq of every block position p = 1..l and
// residue r = 1..nres), stored in s with leading dimension max(l, 1).
void malign_scores(const AlnView& a, const MetricTypes& mt, int k, int l, int nres, const ResidueMatrix& metric,
                   std::vector<float>& s);

struct MalignOptions {
  std::string metric_file;
  DpOptions dp;         // gap costs, band, overhang, local mode and cutoff; the sign comes from the metric
  int align_block = 1;  // the fixed leading block; clamped to 1..n
};

// Aligns entries align_block+1..n one by one against the profile of all
// entries before them and merges them; then rebuilds the letters, clears
// noaln and writes the report. A pending error after an entry's alignment
// ends the command at once (entries merged so far stay merged, no report).
void malign(int unit, const residues_common& res, const AlnView& a, const AlnCodes& rc, int n, int& noaln,
            MalignOptions& opt);

struct ConsensusOptions {
  std::string lib_dir;  // the library directory, for $(LIB)
  int align_block = 1;  // the last entry of block 1
  float u = 0.0f;       // gap costs of the final alignment on the pair frequencies
  float v = 0.0f;
  int maxgap = 0;
  bool read_matrix = false;
  bool write_matrix = false;
  std::string matrix_input;
  std::string matrix_output;
};

// The consensus of 32 block alignments in ALIGNMENT mode (two library
// metrics, sixteen pairs of gap penalties): the blocks are aligned on the
// frequencies of the aligned pairs, and the frequency of each aligned pair
// becomes the accuracy of its position (alnacc, MAXRES long).
void align_consensus(Units& units, int input_unit, int output_unit, const residues_common& res,
                     const AlnView& a, const AlnCodes& rc, int n, int& noaln, float* alnacc,
                     ConsensusOptions& opt);
