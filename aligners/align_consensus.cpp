// ALIGN_CONSENSUS: 32 block alignments in ALIGNMENT mode count how often
// each pair of block positions is aligned; the blocks are then aligned on
// those frequencies and each aligned pair's frequency is its accuracy.
#include <algorithm>
#include <string>
#include <vector>

#include "aligners/chain_breaks.h"
#include "aligners/malign.h"
#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "state/run.h"

namespace {
constexpr int kNoBand = 99999;
}  // namespace

void align_consensus(Units& units, int input_unit, int output_unit, const residues_common& res,
                     const AlnView& a, const AlnCodes& rc, int n, int& noaln, float* alnacc,
                     ConsensusOptions& opt) {
  const ErrorsSince failed;  // an earlier error is not this command's
  const int maxres = a.maxres;
  n = std::clamp(n, 0, a.maxseq);
  const int nb1 = std::clamp(opt.align_block, 0, n), nb2 = n - nb1;
  std::string files[2] = {"$(LIB)/as1.sim.mat", "$(LIB)/gonnet.sim.mat"};
  for (std::string& f : files) {
    // The names are texts of 256 characters, as the substitution expects.
    f = padded(f, 256);
    submac(f, "$(LIB)", opt.lib_dir);
    f = std::string(trim(f));
  }

  // The alignment as it stands, which a failure leaves, and the chain breaks,
  // which the block aligner's cleaning turns into gaps.
  const HeldEntries held(a, n);
  const ChainBreaks breaks = chain_breaks(a, rc, n);

  // The frequency matrix over the compacted blocks, which every run keeps.
  int& naln = *a.naln;
  int l1 = 0, l2 = 0;
  if (nb1 > 0) {
    l1 = naln;
    rm3empty(a.ialn_col(1), maxres, nb1, l1);
  }
  if (nb2 > 0) {
    l2 = naln;
    rm3empty(a.ialn_col(nb1 + 1), maxres, nb2, l2);
  }
  const int ld = std::max(l1, 1);
  std::vector<float> f(size_t(ld) * size_t(l2), 0.0f);
  std::vector<int> map1(maxres, 0), map2(maxres, 0);
  // Each run pairs the k-th entries of the two blocks and reports blocks of
  // unequal size with the general code-out-of-range error; this line, which
  // does not count as an error of its own, says first what is wrong.
  if (!opt.read_matrix && nb1 != nb2) wrtmsg(651, "align_consensus", {.err = 0, .I = {nb1, nb2}});
  int runs = 0;
  const float opening[] = {-600.0f, -400.0f, -200.0f, 0.0f};
  const float extension[] = {-600.0f, -400.0f, -200.0f, -50.0f};
  for (const std::string& file : files)
    for (float g : opening)
      for (float e : extension) {
        ++runs;
        BlockOptions bo;
        bo.metric_file = file;
        bo.nb1 = nb1;
        bo.dp = {g, e, kNoBand, -1.0f, 0, false, 0.0f};
        bo.mode = "ALIGNMENT";
        bo.maxgap = opt.maxgap;
        bo.read_matrix = opt.read_matrix;
        bo.write_matrix = opt.write_matrix;
        bo.matrix_input = opt.matrix_input;
        bo.matrix_output = opt.matrix_output;
        const BlockResult r = alnseq(units, input_unit, output_unit, res, a, rc, n, noaln, bo, map1, map2);
        if (!r.complete) continue;
        for (int i = 0; i < naln; ++i) {
          const int p = map1[size_t(i)], q = map2[size_t(i)];
          // Lengths read from a score-matrix file may exceed the blocks.
          if (p >= 1 && p <= l1 && q >= 1 && q <= l2) f[(p - 1) + size_t(q - 1) * size_t(ld)] += 1.0f;
        }
      }
  for (float& x : f) x /= float(runs);

  if (nb1 > 0) rm3empty(a.ialn_col(1), maxres, nb1, l1);
  if (nb2 > 0) rm3empty(a.ialn_col(nb1 + 1), maxres, nb2, l2);
  DpOptions dp{opt.u, opt.v, kNoBand, -1.0f, 0, false, 0.0f};
  DpPath path{map1, map2};
  align8({f.data(), ld}, l1, l2, dp, path);
  naln = path.count;
  if (failed()) {
    held.put_back(a);
    return;
  }

  for (int i = 0; i < naln; ++i) {
    const int p = map1[size_t(i)], q = map2[size_t(i)];
    alnacc[i] = (p > 0 && q > 0) ? f[(p - 1) + size_t(q - 1) * size_t(ld)] : 0.0f;
  }
  int r1 = l1, r2 = l2;
  if (nb1 > 0) disperse(map1, naln, a.ialn_col(1), maxres, nb1, r1);
  if (nb2 > 0) disperse(map2, naln, a.ialn_col(nb1 + 1), maxres, nb2, r2);
  rstaln(a, rc, n);
  if (!breaks.any()) return;
  // The accuracies follow their positions; a column put in has none.
  const std::vector<float> acc(alnacc, alnacc + naln);
  const std::vector<int> old_of = restore_chain_breaks(a, rc, breaks);
  for (int q = 0; q < int(old_of.size()); ++q) {
    const int o = old_of[size_t(q)];
    alnacc[q] = o > 0 ? acc[size_t(o - 1)] : 0.0f;
  }
}
