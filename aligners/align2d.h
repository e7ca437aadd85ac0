// ALIGN2D: the sequences after a block of template structures aligned to
// that block, with gap penalties that depend on where in the templates a gap
// falls (shared helices and strands, buried and straight stretches, and the
// distance in space between the residues on either side of the gap).
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "aligners/dp_kernel.h"
#include "alignment/aln_view.h"

struct Run;
struct qfx_dat_common;

// Whether residue r (1-based) of a structure with classes cls counts as
// class t: its own class is t; or it is a terminus (-1) or kink (-2) right
// after a residue of class t; or it is a kink right before one.
bool sstyp(std::span<const int> cls, int r, int t);

// The structural profile of the l1 positions of the template block (entries
// 1..t, accepted structures only) into a.prof: per position the fraction of
// helix, the fraction of strand, the mean buriedness 1 - acc/100 and the mean
// straightness 1 - curvature/180 of the templates' residues there.
void structural_profile(const AlnView& a, const qfx_dat_common& dat, int t, int l1);

// The structure weights w1..w7 of the gap penalties (GAP_PENALTIES_2D 1-7).
using GapWeights2d = std::array<float, 7>;

// The gap-penalty matrix of the template block, Gp(k, i) at gp[k + i * ldg]
// for 0 <= k <= i <= l1 + 1: inside the block 1 + w1 H + w2 S + w3 B + w4 C +
// w5 max(D - w6, 0)^w7 over the window k..i (H, S the smallest helix and
// strand fractions, B, C the mean buriedness and straightness, D the mean CA
// distance of positions k and i over the templates, 15 A when none measures
// it); row 0 and column l1 + 1 (the gaps reaching the ends of the block) get
// 1 + w3 B + w4 C of the first or last position. Reads a.prof and the CA
// atoms in idsta1 of the accepted templates; gp holds ldg * (l1 + 2) values.
void gap_weights(const AlnView& a, const qfx_dat_common& dat, int t, int l1, const GapWeights2d& w,
                 float* gp, int ldg);

// The burial of the l1 positions of the template block (entries 1..t,
// accepted structures with their CA atoms in idsta1): per position the mean
// over the templates of their residue's burial, the number of the template's
// other residues whose CB (CA where there is none) lies within 10 A of the
// residue's own, as a z-score over the template's residues; 0 where no
// template has a residue.
std::vector<float> position_burial(const AlnView& a, const qfx_dat_common& dat, int t, int l1);

// Spreads the rows of the ncol columns of A (leading dimension ld) over the
// merged alignment: for every zero of the pair list v (m long) the rows from
// there move down by one and a row of -1.0 goes in; r counts the rows in use.
// Message 247 when r does not end at m.
void disperse2(std::span<const int> v, float* A, int m, int ld, int ncol, int& r);

// The settings of one ALIGN2D, from its TOP variables.
struct Align2dOptions {
  std::string metric_file;              // METRIC_FILE, resolved
  DpOptions dp;                         // GAP_PENALTIES, DIAGONAL, OVERHANG, LOCAL_ALIGNMENT, MATRIX_OFFSET
  int max_gap = 20;                     // MAX_GAP_LENGTH
  float gap_diagonal = 0.0f;            // GAP_PENALTIES_2D(8)
  GapWeights2d w{};                     // GAP_PENALTIES_2D(1..7)
  float burial_weight = 0.0f;           // BURIAL_WEIGHT_2D
  std::array<float, 5> fix_offsets{};   // FIX_OFFSETS
  bool fit = true;                      // FIT: off reads the templates and makes the profile only
  bool read_matrix = false;             // READ_SCORE_MATRIX
  bool write_matrix = false;            // WRITE_SCORE_MATRIX
  std::string matrix_input;             // SCORE_MATRIX_INPUT
  std::string matrix_output;            // SCORE_MATRIX_OUTPUT
};

// The run of ALIGN2D on the current alignment (ALIGN_BLOCK and the length of
// ALIGN_CODES are read and may be written back).
void align2d(Run& run, Align2dOptions& opt);
