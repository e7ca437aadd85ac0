// Banded affine-gap dynamic programming: the kernel on which the pairwise
// aligners rest. It finds the best path through a diagonal band of the
// dynamic-programming matrix of two sequences A (nA positions) and B (nB
// positions), globally with free end gaps up to an overhang, or locally, and
// traces it back into two lists of aligned positions.
//
// Scores are single-precision; sums are formed and compared in double
// precision and stored in single precision. With the sign +1 the scores are
// distances (lower is better), with -1 similarities (higher is better); gap
// penalties are added as they are given, so similarity callers pass them
// negative. Ties go to the diagonal, then to a run of B positions opposite
// gaps; extending a run wins over opening one at the same value.
#pragma once

#include <span>
#include <vector>

// Gap costs, band and mode of one alignment.
struct DpOptions {
  float u = 0.0f;       // gap introduction penalty
  float v = 0.0f;       // gap extension penalty (a gap of length L costs u + v*L)
  int diagonal = 0;     // band width (DIAGONAL); a negative width is used as 0
  float sign = -1.0f;   // +1 distances, -1 similarities (only the sign counts)
  int overhang = 0;     // free end-gap length; the kernels replace a negative value by 0
  bool local = false;   // local instead of global alignment
  float cutoff = 0.0f;  // local mode: a cell worse than this restarts the alignment
};

// Position scores of the two sequences: S(i, j), i = 1..nA, j = 1..nB, stored
// column by column with leading dimension ld (first index fastest).
struct ScoreView {
  const float* data = nullptr;
  int ld = 0;
  float operator()(int i, int j) const { return data[(i - 1) + size_t(j - 1) * size_t(ld)]; }
};

// The aligned positions: la[p] / lb[p] (0-based p) is the position of A / B at
// alignment position p + 1, 0 for a gap. The capacity is the length of the
// shorter list; an alignment that reaches it is abandoned (message 252).
struct DpPath {
  std::span<int> la;
  std::span<int> lb;
  int count = 0;
  bool complete = false;  // the traceback reached its end
};

// Working storage of the kernels, grown as needed and kept between calls by
// a caller that aligns many pairs.
struct DpWork {
  std::vector<float> d;        // path values: three rows of nB + 1
  std::vector<int> t;          // directions, one row of nB per row 1..nA
  std::vector<float> p;        // vertical run values per column
  std::vector<int> pstart;     // row after which each vertical run began
  std::vector<float> lastcol;  // D(i, nB) of every row, for the end search
  std::vector<float> profile;  // substitution scores of each residue type of A against B
  std::vector<int> slot;       // profile row of each residue type
};

// Direction of the start of a local alignment (also of every cell outside the
// band, which is never computed).
inline constexpr int kResetDirection = -999;

// The kernel on a score matrix (align9 for the block aligner, align8 for the
// structure, multiple and consensus aligners; both behave identically).
// Returns the score, the value of the chosen end cell. opt.overhang is
// replaced by 0 when negative.
float align9(ScoreView s, int na, int nb, DpOptions& opt, DpPath& path, DpWork& work);
float align9(ScoreView s, int na, int nb, DpOptions& opt, DpPath& path);
float align8(ScoreView s, int na, int nb, DpOptions& opt, DpPath& path);

// The same kernel scoring position i of A against position j of B by the
// substitution matrix m(typea[i], typeb[j]) (ldm x ldm, column by column,
// residue types 1-based). A type outside 1..ldm scores 0.0 against anything.
float align5(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
             int na, int nb, DpOptions& opt, DpPath& path, DpWork& work);
float align5(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
             int na, int nb, DpOptions& opt, DpPath& path);
// Score only: the score align5 returns for the same arguments, without the
// direction matrix (memory of one row).
float align7(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
             int na, int nb, DpOptions& opt, DpWork& work);
float align7(std::span<const int> typea, std::span<const int> typeb, const float* m, int ldm,
             int na, int nb, DpOptions& opt);

// Traceback from the end cell (ie, je) over the direction matrix t (row i,
// column j at (i - 1) * nb + (j - 1)): unaligned leading positions of B, then
// of A; the path; unaligned trailing positions of B, then of A. Returns false
// (message 252, the lists left incomplete) when the alignment reaches the
// capacity of the lists.
bool pntdp(int na, int nb, DpPath& path, const int* t, int ie, int je);
