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

#include <cstddef>
#include <cstdint>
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

// The directions of every computed cell, four bits each, as the fill leaves
// them. The columns are filled in strips of w side by side, the cells of a
// strip one step at a time along its anti-diagonals: step s holds cell
// (s - k, j0 + k) of lane k. Each step of a strip is one word of four planes
// of w bits: the planes 0 and 1 the choice of the cell (0 the pair, 1 a run
// of A positions opposite gaps, 2 a run of B positions opposite gaps, 3 the
// start of a local alignment or a cell outside the band), the plane 2 set
// where the vertical run of the cell opens there (rather than extending the
// run of the cell above) and the plane 3 the same for the horizontal run.
struct DpTrace {
  int w = 1;                       // lanes of a strip
  std::vector<int> first, last;    // the steps of each strip that were filled
  std::vector<size_t> offset;      // each strip's first word
  std::vector<std::uint64_t> words;
  // The four bits of cell (i, j): the choice, then the two openings.
  unsigned code(int i, int j) const {
    const int q = (j - 1) / w, k = (j - 1) % w, s = i + k;
    if (s < first[size_t(q)] || s > last[size_t(q)]) return 3;
    const std::uint64_t word = words[offset[size_t(q)] + size_t(s - first[size_t(q)])];
    return unsigned((word >> k) & 1) | unsigned((word >> (w + k)) & 1) << 1 |
           unsigned((word >> (2 * w + k)) & 1) << 2 | unsigned((word >> (3 * w + k)) & 1) << 3;
  }
};

// Working storage of the kernels, grown as needed and kept between calls by
// a caller that aligns many pairs.
struct DpWork {
  std::vector<float> border;      // the column before a strip: values, then horizontal runs
  std::vector<float> row0;        // row 0 of every column
  std::vector<float> lastcol;     // D(i, nB) of every row, for the end search
  std::vector<float> lastrow;     // D(nA, j) of every column
  std::vector<int> rows;          // the first and the last band row of every column
  std::vector<std::int64_t> col;  // where each column of scores starts
  std::vector<float> profile;     // substitution scores of A against each residue type of B
  std::vector<int> slot;          // profile column of each residue type
  DpTrace trace;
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

// Whether a complete path of na positions of A against nb of B touches the
// edge of the band of that width where the band cuts the matrix, between its
// first and last aligned pair: the band may then have kept the best path out.
bool path_on_band_edge(const DpPath& path, int na, int nb, int diagonal);

// Traceback from the end cell (ie, je) over the directions of the fill:
// unaligned leading positions of B, then of A; the path; unaligned trailing
// positions of B, then of A. Returns false (message 252, the lists left
// incomplete) when the alignment reaches the capacity of the lists.
bool pntdp(int na, int nb, DpPath& path, const DpTrace& t, int ie, int je);
