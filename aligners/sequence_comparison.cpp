/*
 * Scores every pair of the first n aligned sequences, logs the score matrix, and writes two files:
 * the scores turned into distances, and a variability value for each alignment position. The
 * substitution matrix is brought to a larger-is-more-similar sense first, because the pair scores,
 * the distances and the logged gap scores all read it afterwards. pair_score and the per-position
 * loop count gaps by the same limit. The variability also goes into the caller's model atoms, but
 * only when its file could be opened.
 */
#include "aligners/sequence_comparison.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/matrix_files.h"
#include "foundation/files.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/units.h"
#include "foundation/vectors.h"
#include "residues/residue_types.h"
#include "state/run.h"

namespace {

// The label of a sequence: "(a6,'@',f3.1)" of its code and its resolution
// (at most 9.9), without blanks.
std::string seq_label(std::string_view code, float resol) {
  std::string s = fmt_a(alntext::rtrim(code), 6) + "@" + fmt_f(std::min(std::fabs(resol), 9.9f), 3, 1);
  rmblanks(s);
  return std::string(alntext::trim(s));
}

}  // namespace

float pair_score(const AlnView& a, const MetricTypes& mt, int sa, int sb, int n, const ResidueMatrix& m,
                 int g) {
  float sum = 0.0f;
  int count = 0;
  const int* ta = &a.irestypn(1, sa);
  const int* tb = &a.irestypn(1, sb);
  for (int p = 1; p <= n; ++p) {
    // The alignment holds residue numbers per column, which are turned into types through each
    // sequence's own type list.
    const int x = mt.of(a.ialn(p, sa), ta), y = mt.of(a.ialn(p, sb), tb);
    if (ngap(x, y, mt.gap) > g) continue;
    ++count;
    sum += rr_value(m, x, y);
  }
  // When no column passes the gap limit the sum is 0, so dividing by 1 gives a score of 0 instead
  // of a division by zero.
  return sum / float(std::max(count, 1));
}

void sequence_comparison(Units& units, int input_unit, int output_unit, const residues_common& res,
                         const AlnView& a, int n, ModelBValues model, const SeqCompOptions& opt) {
  constexpr std::string_view routine = "sequence_comparison";
  n = std::clamp(n, 0, a.maxseq);
  const int naln = std::clamp(*a.naln, 0, a.maxres);
  const int g = opt.allowed_gaps;
  std::vector<std::string> labels;
  for (int s = 1; s <= n; ++s) labels.push_back(seq_label(a.code(s), a.resol(s)));

  ResidueMatrix m;
  float sense = -1.0f;
  rdrrwght(res, input_unit, opt.metric_file, m, sense);
  if (equal(sense, 1.0f)) {
    // Larger always means more similar: a distance becomes largest - distance.
    wrtmsg(384, routine);
    float largest = -8.5e37f;
    for (float x : m.v) largest = std::max(largest, x);
    // Gap entries held in the matrix are flipped as well. With a largest value of 5, entries 0 and
    // 5 become 5 and 0.
    for (float& x : m.v) x = largest - x;
  }
  const MetricTypes mt = metric_types(res);

  std::vector<float> s(size_t(std::max(n, 1)) * size_t(std::max(n, 1)), 0.0f);
  const size_t ld = size_t(std::max(n, 1));
  // Half of the pairs, with the diagonal, are scored and mirrored, so the matrix is symmetric.
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j)
      s[size_t(i - 1) + size_t(j - 1) * ld] = s[size_t(j - 1) + size_t(i - 1) * ld] =
          pair_score(a, mt, i, j, naln, m, g);
  for (const std::string& line : writmat(labels, n, int(ld), s.data())) log_line(line);

  // The matrix file is read by DENDROGRAM and PRINCIPAL_COMPONENTS, which
  // take distances (the smallest is joined first): it holds the largest
  // score less each score, 0.0 on the diagonal, so that the most similar
  // pair is the nearest.
  float largest = -8.5e37f;
  // The maximum includes the diagonal, so no distance is negative: with a largest score of 4, pair
  // scores 3 and 1 become distances 1 and 3.
  for (float x : s) largest = std::max(largest, x);
  std::vector<float> d(s.size(), 0.0f);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j) d[size_t(i) + size_t(j) * ld] = largest - s[size_t(i) + size_t(j) * ld];
  int compressed = 0;
  if (openf4(units, output_unit, opt.matrix_file, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1, compressed, true) ==
      kOpened) {
    for (const std::string& line : writ3mat(labels, n, int(ld), d.data())) units.get(output_unit)->write_line(line);
    // The unit must be closed here, since the variability file is opened on the same one.
    close_written(units, output_unit, routine);
  }

  if (openf4(units, output_unit, opt.variability_file, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1,
             compressed, true) == kOpened) {
    UnitFile* f = units.get(output_unit);
    std::vector<float> values;
    std::vector<int> types(n, 0);
    bool reported = false;
    for (int p = 1; p <= naln; ++p) {
      for (int k = 1; k <= n; ++k) types[size_t(k - 1)] = mt.of(a.ialn(p, k), &a.irestypn(1, k));
      values.clear();
      for (int x = 0; x < n; ++x)
        for (int y = x + 1; y < n; ++y)
          if (ngap(types[size_t(x)], types[size_t(y)], mt.gap) <= g)
            values.push_back(rr_value(m, types[size_t(x)], types[size_t(y)]));
      const int k = int(values.size());
      const float v = rmsq5(values, k);
      f->write_line(fmt_i(p, 5) + fmt_f(v, 8, 2) + fmt_i(k, 6));
      // The residue number of the first sequence in this column; at 0 no atom is changed.
      const int r = n >= 1 ? a.ialn(p, 1) : 0;
      if (r > model.nres) {
        // No model residue holds this position: nothing is written for it,
        // and the warning is given once (without a model, every position).
        if (!reported)
          wrtmsg(385, routine, {.I = {p, r, model.nres}, .S = {n >= 1 ? std::string_view(a.code(1)) : ""}});
        reported = true;
      } else if (r > 0) {
        // A residue's atoms end just before the next one's first atom, the last residue's at natm.
        // With first atoms 1 and 6 and natm 9, the residues cover atoms 1 to 5 and 6 to 9.
        const int first = model.iatmr1[r - 1];
        const int last = r == model.nres ? model.natm : model.iatmr1[r] - 1;
        for (int atom = std::max(first, 1); atom <= std::min(last, model.natm); ++atom)
          model.biso[atom - 1] = 0.1f * v;
      }
    }
    close_written(units, output_unit, routine);
  }

  // Read after any flip above, so the report shows the gap scores actually used.
  const float residue_gap = rr_value(m, res.igly, res.igap), gap_gap = rr_value(m, res.igap, res.igap);
  for (const std::string& line :
       fmt_lines("(///a/2a/a,f8.2/a,f8.2/a,i8/2a/2a//)", "SEQCOMP: Sequence comparison : ",
                 "         Residue-residue weights: ", alntext::trim(opt.metric_file),
                 "         Residue - gap score    : ", residue_gap, "         Gap - gap score        : ",
                 gap_gap, "         Number of allowed gaps : ", g, "         Comparison matrix file : ",
                 alntext::trim(opt.matrix_file), "         Variability file       : ",
                 alntext::trim(opt.variability_file)))
    log_line(line);
}
