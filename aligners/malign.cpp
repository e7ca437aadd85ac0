#include "aligners/malign.h"

#include <algorithm>
#include <vector>

#include "aligners/chain_breaks.h"
#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "residues/residue_types.h"
#include "state/run.h"

// The types at each position are counted once, so that a cell costs one
// metric look-up per distinct type rather than one per entry.
void malign_scores(const AlnView& a, const MetricTypes& mt, int k, int l, int nres, const ResidueMatrix& metric,
                   std::vector<float>& s) {
  const int ld = std::max(l, 1);
  s.assign(size_t(ld) * size_t(nres), 0.0f);
  std::vector<int> count(ResidueMatrix::N + 1, 0), present;
  const int* types = &a.irestypn(1, k);
  for (int p = 1; p <= l; ++p) {
    present.clear();
    for (int j = 1; j < k; ++j) {
      const int u = mt.of(a.ialn(p, j), &a.irestypn(1, j));
      if (u < 1 || u > ResidueMatrix::N) continue;
      if (count[u]++ == 0) present.push_back(u);
    }
    for (int r = 1; r <= nres; ++r) {
      const int t = mt.of(r, types);
      double sum = 0.0;
      for (int u : present) sum += double(count[u]) * double(rr_value(metric, t, u));
      s[(p - 1) + size_t(r - 1) * size_t(ld)] = static_cast<float>(sum / (k - 1));
    }
    for (int u : present) count[u] = 0;
  }
}

float distseq(const AlnView& a, const MetricTypes& mt, int k, int r, int p, const ResidueMatrix& metric) {
  if (k < 2) return 0.0f;
  const int t = mt.of(r, &a.irestypn(1, k));
  double sum = 0.0;
  for (int j = 1; j < k; ++j) sum += rr_value(metric, t, mt.of(a.ialn(p, j), &a.irestypn(1, j)));
  return static_cast<float>(sum / (k - 1));
}

namespace {

int longest_entry(const AlnView& a, int n, int maxres) {
  int longest = 0;
  for (int k = 1; k <= n; ++k) longest = std::max(longest, std::clamp(a.nresn(k), 0, maxres));
  return longest;
}

}  // namespace

void malign(int unit, const residues_common& res, const AlnView& a, const AlnCodes& rc, int n, int& noaln,
            MalignOptions& opt) {
  const ErrorsSince failed;  // an earlier error is not this command's
  const int maxres = a.maxres;
  if (opt.dp.overhang >= opt.dp.diagonal) wrtmsg(316, "malign", {.I = {opt.dp.diagonal, opt.dp.overhang}});
  ResidueMatrix metric;
  float sense = -1.0f;
  rdrrwght(res, unit, opt.metric_file, metric, sense);
  n = std::clamp(n, 0, a.maxseq);
  int& naln = *a.naln;
  const HeldEntries held(a, n);  // what a failure leaves
  const ChainBreaks breaks = chain_breaks(a, rc, n);  // the cleaning turns them into gaps
  const CleanedEntries cleaned(res, a, n);
  rm3empty(a.ialn_col(1), maxres, n, naln);
  opt.align_block = std::max(1, std::min(opt.align_block, n));

  const MetricTypes mt = metric_types(res);
  std::vector<float> s;
  std::vector<int> map(maxres, 0), placed(maxres, 0);
  for (int k = opt.align_block + 1; k <= n; ++k) {
    rm3empty(a.ialn_col(1), maxres, k - 1, naln);
    const int l = naln, nres = std::clamp(a.nresn(k), 0, maxres);
    malign_scores(a, mt, k, l, nres, metric, s);
    DpOptions dp = opt.dp;
    dp.sign = sense;
    DpPath path{map, placed};
    align8({s.data(), std::max(l, 1)}, l, nres, dp, path);
    opt.dp.overhang = dp.overhang;
    // The band runs straight from corner to corner; the insertions of the
    // earlier entries can bend the best path out of it.
    if (path.complete && path_on_band_edge(path, l, nres, dp.diagonal))
      wrtmsg(239, "malign", {.I = {k, dp.diagonal}});
    if (failed()) {
      // An abandoned traceback is an alignment longer than its lists: the
      // profile outgrew the residue capacity; say what to change.
      if (!path.complete) wrtmsg(976, "malign", {.err = 0, .I = {k, l, longest_entry(a, n, maxres)}});
      held.put_back(a);
      return;
    }
    if (path.complete) {
      int* col = a.ialn_col(k);
      std::copy(placed.begin(), placed.begin() + path.count, col);
      std::fill(col + path.count, col + maxres, 0);
    }
    int r = l;
    disperse(map, path.count, a.ialn_col(1), maxres, k - 1, r);
    naln = path.count;
  }
  rstaln(a, rc, n);
  if (breaks.any()) restore_chain_breaks(a, rc, breaks);
  noaln = 0;

  log_line("");
  log_line("Multiple dynamic programming alignment (MALIGN):");
  log_line("  Residue-residue metric  : " + std::string(alntext::trim(opt.metric_file)));
  log_line("  ALIGN_BLOCK             : " + fmt_i(opt.align_block, 12));
  log_line("  Gap introduction penalty: " + fmt_f(opt.dp.u, 12, 4));
  log_line("  Gap extension penalty   : " + fmt_f(opt.dp.v, 12, 4));
  log_line("  Length of alignment     : " + fmt_i(naln, 12));
}
