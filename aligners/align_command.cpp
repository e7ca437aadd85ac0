// ALIGN: the two blocks of the current alignment aligned by the block
// aligner on a residue-residue metric, merged, and reported.
#include <string>
#include <vector>

#include "aligners/align_commands.h"
#include "aligners/block_align.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "foundation/file_names.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sizing/growth.h"
#include "state/run.h"

namespace {
constexpr int STRING = 3;  // kind of the STRING variables
// alnseq reads the metric and any score matrix on the first unit and writes a score matrix on the
// second.
constexpr int INPUT_UNIT = 11, OUTPUT_UNIT = 14;
}  // namespace

// The name is built in a local copy, so METRIC_FILE changes only after the search, and the text
// returned is the stored one, cut to SLEN characters.
std::string find_metric_file(top_common& top) {
  std::string name = top.s(topvar::METRIC_FILE);
  gennam2(top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), ".A", top.i(topvar::ID1), top.i(topvar::ID2),
          name, top.s(topvar::FILE_EXT));
  const FoundFile found = fullfn(top.s(topvar::DIRECTORY), name, ":.mat", 1, 0);
  top.s(topvar::METRIC_FILE) = found.full.substr(0, top_common::SLEN);
  return top.s(topvar::METRIC_FILE);
}

DpOptions dp_options(top_common& top) {
  DpOptions o;
  o.u = top.r(topvar::GAP_PENALTIES, 1);
  o.v = top.r(topvar::GAP_PENALTIES, 2);
  o.diagonal = top.i(topvar::DIAGONAL);
  o.overhang = top.i(topvar::OVERHANG);
  o.local = top.l(topvar::LOCAL_ALIGNMENT) != 0;
  o.cutoff = top.r(topvar::MATRIX_OFFSET);
  return o;
}

void act73(Run& run) {
  top_common& top = run.top;
  const std::string metric = find_metric_file(top);
  // Growth comes before the view and the two maps below, which take their size from MAXRES. The
  // factor 2 leaves room for a merge that pairs little: blocks of 100 and 80 positions with no
  // pair need 180 columns.
  update_maxres_maxatm(run, report_level(top), top.i(topvar::MIN_RESIDUES), 0, 2.0f);

  BlockOptions opt;
  opt.metric_file = metric;
  // alnseq clamps this to the number of entries: with 5 entries, 2 aligns entries 1-2 against 3-5,
  // while 7 leaves the second block empty.
  opt.nb1 = top.i(topvar::ALIGN_BLOCK);
  opt.dp = dp_options(top);
  // LAST is tested before ALIGNMENT, and other text scores the mean over all pairs of entries.
  // ALIGNMENT only finds the path and leaves the two blocks unmerged.
  opt.mode = top.s(topvar::ALIGN_MODE);
  opt.maxgap = top.i(topvar::MAX_GAP_LENGTH);
  opt.read_matrix = top.l(topvar::READ_SCORE_MATRIX) != 0;
  opt.write_matrix = top.l(topvar::WRITE_SCORE_MATRIX) != 0;
  opt.matrix_input = top.s(topvar::SCORE_MATRIX_INPUT);
  opt.matrix_output = top.s(topvar::SCORE_MATRIX_OUTPUT);

  const AlnView v = aln_view(run.align, top);
  // For each alignment column, the position taken from each block, 0 for a gap: la = 1 2 0 3 opens
  // a gap at column 3 of block 1.
  std::vector<int> la(size_t(v.maxres)), lb(size_t(v.maxres));
  const BlockResult r = alnseq(run.units, INPUT_UNIT, OUTPUT_UNIT, run.residues, v, aln_codes(run.residues),
                               top.len(STRING, topvar::ALIGN_CODES), run.align.noaln, opt, la, lb);
  // The kernel works on OVERHANG itself: a negative value reads 0 afterwards.
  if (opt.dp.overhang >= 0) top.i(topvar::OVERHANG) = opt.dp.overhang;

  // The report, whatever the outcome; the length and the score only when
  // something was aligned.
  log_line("");
  log_line("Pairwise dynamic programming alignment (ALIGN):");
  log_line("  Residue-residue metric   : " + std::string(alntext::trim(metric)));
  log_line("  Diagonal                 : " + fmt_i(top.i(topvar::DIAGONAL), 12));
  log_line("  Overhang                 : " + fmt_i(top.i(topvar::OVERHANG), 12));
  log_line("  Maximal gap length       : " + fmt_i(top.i(topvar::MAX_GAP_LENGTH), 12));
  log_line("  Local alignment          : " + fmt_l(top.l(topvar::LOCAL_ALIGNMENT) != 0, 12));
  log_line("  MATRIX_OFFSET (local aln): " + fmt_f(top.r(topvar::MATRIX_OFFSET), 12, 4));
  log_line("  Alignment block          : " + fmt_i(top.i(topvar::ALIGN_BLOCK), 12));
  log_line("  Gap introduction penalty : " + fmt_f(top.r(topvar::GAP_PENALTIES, 1), 12, 4));
  log_line("  Gap extension penalty    : " + fmt_f(top.r(topvar::GAP_PENALTIES, 2), 12, 4));
  // After a failure naln may just be the longer compacted block, not an alignment length.
  if (!r.aligned) return;
  log_line("  Length of alignment      : " + fmt_i(run.align.naln, 12));
  log_line("  Score                    : " + fmt_f(r.score, 12, 4));
}
