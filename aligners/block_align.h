// Block alignment and merging: the two blocks of the current alignment
// (entries 1..nb1 and nb1+1..nseq) are aligned with each other as profiles on
// a residue-residue metric and merged, each block keeping its own internal
// alignment and getting gap columns where the other block needs them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "aligners/dp_gapfn.h"
#include "aligners/dp_kernel.h"
#include "alignment/aln_view.h"
#include "residues/rr_matrix.h"

struct residues_common;
struct Units;

// Residue types as the metric scores them: the gap type for a gap, and
// glycine (as for every unusual residue) for a residue whose type is not in
// the 150 x 150 table, such as a letter the residue library does not know.
struct MetricTypes {
  int gap = 0;
  int gly = 0;
  int of(int residue, const int* types) const {
    if (residue <= 0) return gap;
    const int t = types[residue - 1];
    return (t >= 1 && t <= ResidueMatrix::N) ? t : gly;
  }
};
MetricTypes metric_types(const residues_common& res);

// Entries 1..nseq cleaned for sequence alignment while the object lives
// (fixseq): B and Z become N and Q, unusual residues glycine, chain breaks
// gaps. The aligners score the cleaned types, but the entries keep their own
// residues: when the object goes, each residue the cleaning changed gets its
// type and letter back, the letter also at the residue's position in the
// alignment text. The chain breaks are the aligners' to put back.
class CleanedEntries {
 public:
  CleanedEntries(const residues_common& res, const AlnView& a, int nseq);
  ~CleanedEntries();
  CleanedEntries(const CleanedEntries&) = delete;
  CleanedEntries& operator=(const CleanedEntries&) = delete;

 private:
  struct Changed {
    int residue, entry, type;
    char letter;
  };
  AlnView a_;
  std::vector<Changed> changed_;
};

// Entries 1..nseq as they stand (residue indices and letters by position, and
// the alignment length), to be put back whole when an aligner gives up on
// them halfway.
class HeldEntries {
 public:
  HeldEntries(const AlnView& a, int nseq);
  void put_back(const AlnView& a) const;

 private:
  int nseq_ = 0, naln_ = 0;
  std::vector<int> ialn_;
  std::vector<char> caln_;
};

// The metric value of two types; 0 for a type outside the table.
inline float rr_value(const ResidueMatrix& rr, int a, int b) {
  if (a < 1 || a > ResidueMatrix::N || b < 1 || b > ResidueMatrix::N) return 0.0f;
  return rr(a, b);
}

// Position scores of block position i against block position j (the entries
// are columns of the alignment view; first and last entries 1-based).
// distseq2: the mean over every pair of an entry of each block.
float distseq2(const AlnView& a, const MetricTypes& mt, int b1first, int b1last, int b2first, int b2last,
               int i, int j, const ResidueMatrix& rr);
// distseq3: the mean over the pairs of the k-th entries of the two blocks, as
// many pairs as the smaller block has entries.
float distseq3(const AlnView& a, const MetricTypes& mt, int b1first, int b1last, int b2first, int b2last,
               int i, int j, const ResidueMatrix& rr);
// distseq4: the last entry of each block alone.
float distseq4(const AlnView& a, const MetricTypes& mt, int nb1, int nseq, int i, int j,
               const ResidueMatrix& rr);

// Spreads a block over the merged positions: v is one pair list of length m
// (0 = a gap in this block); k entries from the ialn column `block` hold r
// positions, which grows by one for each gap column put in. Message 247
// when r does not end at m.
void disperse(std::span<const int> v, int m, int* block, int maxres, int k, int& r);

// The arguments of the block aligner.
struct BlockOptions {
  std::string metric_file;  // residue-residue metric
  int nb1 = 1;              // entries in block 1
  DpOptions dp;             // gap costs, band, overhang, local mode and cutoff; the sign comes from the metric
  float c = 0.0f;           // reduction for positions skipped in both blocks (gap-penalty matrix only)
  std::string mode;         // mode words: ALIGNMENT, LAST, anything else the block profile
  int maxgap = 0;           // longest step back (gap-penalty matrix only)
  bool read_matrix = false;
  bool write_matrix = false;
  std::string matrix_input;
  std::string matrix_output;
  const float* gp = nullptr;       // gap-penalty matrix ((MAXRES + 2)^2, from index 0), or none
  const float* offsets = nullptr;  // offset matrix (MAXRES x MAXRES) added in block mode, or none
  bool keep_breaks = true;  // the merged entries get their chain breaks back (off: the caller does it)
  // The burial term of the position scores (block mode, scores not read from
  // a file): burial_weight x burial[i - 1] x the mean hydrophobicity of block
  // 2's residues at position j, for block-1 position i; none when the weight
  // is 0 or there is no burial.
  const float* burial = nullptr;  // one value per compacted block-1 position
  float burial_weight = 0.0f;
};

// Hydrophobicity of residue type t (1-20: A C D E F G H I K L M N P Q R S T V
// W Y), 0 for any other type.
float hydrophobicity(int t);

struct BlockResult {
  float score = 0.0f;
  bool complete = false; // the kernel ran and its traceback reached its end
  bool aligned = false;  // complete, and no error arose while aligning
  int mode = 1;          // 1 block profile, 2 paired entries, 3 last entries
};

// Aligns the two blocks of the nseq entries of `a` and, unless an error
// arose on the way or the mode is ALIGNMENT, merges them (noaln becomes 0), each
// entry with its chain breaks after the same residues as before. la and lb
// (MAXRES long) receive the pair lists over the compacted block positions.
// In ALIGNMENT mode the blocks come back compacted, with *a.naln the
// kernel's length.
BlockResult alnseq(Units& units, int input_unit, int output_unit, const residues_common& res,
                   const AlnView& a, const AlnCodes& rc, int nseq, int& noaln, BlockOptions& opt,
                   std::span<int> la, std::span<int> lb);

// The score-matrix file: "(2i6)" with the two lengths, then one "(9999f8.2)"
// line per row of the l1 x l2 matrix sc (leading dimension ld).
void write_score_matrix(Units& units, int unit, const std::string& file, const float* sc, int ld,
                        int l1, int l2);
// Reads a score-matrix file (free format: the two lengths, then each row
// from a new line) into sc, sized l1 x l2 with leading dimension max(l1, 1).
// False, with a message, when the file cannot be read, ends early (270) or
// gives a length outside 0..maxres (223).
bool read_score_matrix(int unit, const std::string& file, int maxres, std::vector<float>& sc, int& l1,
                       int& l2);
