#include "aligners/aligner_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "aligners/align2d.h"
#include "aligners/align3d.h"
#include "aligners/block_align.h"
#include "aligners/malign.h"
#include "aligners/malign3d.h"
#include "aligners/segment_matching.h"
#include "aligners/seqdb.h"
#include "aligners/seqsearch.h"
#include "aligners/sequence_comparison.h"
#include "aligners/structure_align_settings.h"
#include "aligners/work_alignment.h"
#include "alignment/aln_io.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/pir_read.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "state/file_names.h"
#include "state/growth.h"
#include "state/run.h"

namespace {
constexpr int STRING = 3;  // kind of the STRING variables
constexpr int INPUT_UNIT = 11, OUTPUT_UNIT = 14;

// MAXRES and MAXATM grown for MIN_RESIDUES residues, factor times over.
void grow_for_min_residues(Run& run, float factor) {
  update_maxres_maxatm(run, report_level(run.top), run.top.i(topvar::MIN_RESIDUES), 0, factor);
}
}  // namespace

std::string find_metric_file(top_common& top) {
  const std::string name = top_file_name(top, topvar::METRIC_FILE, ".A");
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

// ALIGN: the two blocks of the current alignment aligned by the block
// aligner on a residue-residue metric, merged, and reported.
void act73(Run& run) {
  top_common& top = run.top;
  const std::string metric = find_metric_file(top);
  grow_for_min_residues(run, 2.0f);

  BlockOptions opt;
  opt.metric_file = metric;
  opt.nb1 = top.i(topvar::ALIGN_BLOCK);
  opt.dp = dp_options(top);
  opt.mode = top.s(topvar::ALIGN_MODE);
  opt.maxgap = top.i(topvar::MAX_GAP_LENGTH);
  opt.read_matrix = top.l(topvar::READ_SCORE_MATRIX) != 0;
  opt.write_matrix = top.l(topvar::WRITE_SCORE_MATRIX) != 0;
  opt.matrix_input = top.s(topvar::SCORE_MATRIX_INPUT);
  opt.matrix_output = top.s(topvar::SCORE_MATRIX_OUTPUT);

  const AlnView v = aln_view(run.align, top);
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
  if (!r.aligned) return;
  log_line("  Length of alignment      : " + fmt_i(run.align.naln, 12));
  log_line("  Score                    : " + fmt_f(r.score, 12, 4));
}

namespace {

// A search that stops before its end (a file not found or cut, a target
// code the file lacks) leaves the alignment empty: the command's codes have
// renamed the entries held, and the target's header may be half written
// over them.
void empty_alignment(Run& run) {
  top_common& top = run.top;
  top.len(STRING, topvar::ALIGN_CODES) = 0;
  top.i(topvar::N_SEQUENCES) = 0;
  run.align.naln = 0;
  run.align.ncomment = 0;
}

bool search_command(Run& run) {
  top_common& top = run.top;
  // Only an error of this command stops it, not one recorded before it.
  const ErrorsSince failed;
  // The four files: a default name when the variable holds DEFAULT, then
  // the search in DIRECTORY with the file's extensions; the full name goes
  // back into the variable.
  struct Named {
    int slot;
    const char* id;
    const char* exts;
  };
  for (const Named& f : {Named{topvar::FILE, ".A", ":.chn"}, Named{topvar::METRIC_FILE, ".mat", ":.mat"},
                         Named{topvar::CHAIN_LIST_FILE, "H", ":.list"},
                         Named{topvar::SEQUENCE_DATABASE, "H", ":.seq"}}) {
    const std::string name = top_file_name(top, f.slot, f.id, top_common::SLEN);
    const FoundFile found = fullfn(top.s(topvar::DIRECTORY), name, f.exts, 1, 0);
    top.s(f.slot) = found.full.substr(0, top_common::SLEN);
  }
  SearchOptions o = search_options(run);
  // The database is read on the search's threads (a bad thread count is
  // reported by the search itself).
  if (!load_sequence_db(run, o.chain_list, o.database, {.threads = search_threads_of(false)}) && failed())
    return false;

  // The margin also holds the target: one longer than the chains (or an
  // empty chain list, which leaves no margin) raises it to the target's
  // length. The target is measured quietly: the search reads it again and
  // reports that opening.
  if (!open_reader(INPUT_UNIT, o.file, 1, 2)) {
    if (failed()) return false;
  } else {
    WorkAlignment count;
    count.size(1, 1);
    AlnView cv = count.view();
    cv.codes_ = top.s_all(topvar::ALIGN_CODES).data();
    cv.ncodes = &top.len(STRING, topvar::ALIGN_CODES);
    cv.codes_capacity = top_common::MSVAL;
    PirReadOptions popt;
    popt.file = o.file;
    popt.countonly = true;
    popt.open_mode = 1;
    popt.alncodes = "@";
    popt.atom_files_directory = o.atom_files_directory;
    popt.pdb_list = &run.pdbnam;
    rdpir(cv, aln_codes(run.residues), popt);
    close_reader(INPUT_UNIT);
    run.dynamic_allocation.mresdb_extra = std::max({run.dynamic_allocation.mresdb_extra, count.naln, 1});
    if (failed()) return false;
  }

  const int level = report_level(top);
  update_maxseq(run, level, 40);
  update_maxres_maxatm(run, level, run.dynamic_allocation.mresdb_extra, 0, 1.4f);
  return sequence_search(run, o);
}

}  // namespace

void act74(Run& run) {
  if (!search_command(run)) empty_alignment(run);
}

namespace {

// The settings ALIGN3D and MALIGN3D share.
StructureAlignSettings structure_align_settings(top_common& top) {
  StructureAlignSettings o;
  o.fit_atom = std::string(alntext::trim(top.s(topvar::FIT_ATOMS)));
  o.fit = top.l(topvar::FIT) != 0;
  o.diagonal = top.i(topvar::DIAGONAL);
  o.overhang = top.i(topvar::OVERHANG);
  o.local = top.l(topvar::LOCAL_ALIGNMENT) != 0;
  o.matrix_offset = top.r(topvar::MATRIX_OFFSET);
  o.gap_open = top.r(topvar::GAP_PENALTIES_UV, 1);
  o.gap_extend = top.r(topvar::GAP_PENALTIES_UV, 2);
  o.long_output = alntext::has_word(top.s(topvar::OUTPUT), "LONG", true);
  o.very_long = alntext::has_word(top.s(topvar::OUTPUT), "VERY_LONG", true);
  return o;
}

// The options of ALIGN3D or MALIGN3D with the settings they share.
template <class Options>
Options structure_align_options(top_common& top) {
  Options opt;
  static_cast<StructureAlignSettings&>(opt) = structure_align_settings(top);
  return opt;
}

}  // namespace

void act75(Run& run) {
  top_common& top = run.top;
  grow_for_min_residues(run, 2.0f);
  auto opt = structure_align_options<Align3dOptions>(top);
  opt.similarity = top.l(topvar::SCORE_BY_SIMILARITY) != 0;
  opt.initial_trials = top.l(topvar::INITIAL_TRIALS) != 0;
  align3d(run, opt);
  top.i(topvar::OVERHANG) = opt.overhang;
}

void act78(Run& run) {
  top_common& top = run.top;
  SeqCompOptions opt;
  opt.metric_file = find_metric_file(top);
  auto output_name = [&](int slot, std::string_view id) {
    std::string name = top_file_name(top, slot, id);
    prefix(top.s(topvar::OUTPUT_DIRECTORY), name);
    return name;
  };
  opt.matrix_file = output_name(topvar::MATRIX_FILE, ".M");
  opt.variability_file = output_name(topvar::VARIABILITY_FILE, ".V");
  opt.allowed_gaps = top.i(topvar::ALLOWED_GAPS);
  model_common& mdl = run.model;
  ModelBValues model{mdl.biso.data(), mdl.iatmr1.data(), std::min(mdl.nres, mdl.iatmr1.extent(1)),
                     std::min(mdl.natm, mdl.biso.extent(1))};
  sequence_comparison(run.units, INPUT_UNIT, OUTPUT_UNIT, run.residues, aln_view(run.align, top),
                      top.len(STRING, topvar::ALIGN_CODES), model, opt);
}

void act79(Run& run) {
  top_common& top = run.top;
  auto opt = structure_align_options<Malign3dOptions>(top);
  opt.long_output = opt.long_output || opt.very_long;
  grow_for_min_residues(run, opt.fit ? 2.0f : 1.0f);
  opt.write_fit = top.l(topvar::WRITE_FIT) != 0;
  opt.whole_pdb = top.l(topvar::WRITE_WHOLE_PDB) != 0;
  opt.current_directory = top.l(topvar::CURRENT_DIRECTORY) != 0;
  opt.no_ter = top.l(topvar::NO_TER) != 0;
  malign3d(run, opt);
  top.i(topvar::OVERHANG) = opt.overhang;
}

void act80(Run& run) {
  top_common& top = run.top;
  MalignOptions opt;
  opt.metric_file = find_metric_file(top);
  grow_for_min_residues(run, 2.0f);
  opt.dp = dp_options(top);
  opt.align_block = top.i(topvar::ALIGN_BLOCK);
  malign(INPUT_UNIT, run.residues, aln_view(run.align, top), aln_codes(run.residues),
         top.len(STRING, topvar::ALIGN_CODES), run.align.noaln, opt);
  top.i(topvar::ALIGN_BLOCK) = opt.align_block;
  top.i(topvar::OVERHANG) = opt.dp.overhang;
}

void act89(Run& run) {
  top_common& top = run.top;
  grow_for_min_residues(run, 2.0f);
  ConsensusOptions opt;
  opt.lib_dir = top.lib_dir;
  opt.align_block = top.i(topvar::ALIGN_BLOCK);
  opt.u = top.r(topvar::GAP_PENALTIES, 1);
  opt.v = top.r(topvar::GAP_PENALTIES, 2);
  opt.maxgap = top.i(topvar::MAX_GAP_LENGTH);
  opt.read_matrix = top.l(topvar::READ_SCORE_MATRIX) != 0;
  opt.write_matrix = top.l(topvar::WRITE_SCORE_MATRIX) != 0;
  opt.matrix_input = top.s(topvar::SCORE_MATRIX_INPUT);
  opt.matrix_output = top.s(topvar::SCORE_MATRIX_OUTPUT);
  align_consensus(run.units, INPUT_UNIT, OUTPUT_UNIT, run.residues, aln_view(run.align, top),
                  aln_codes(run.residues), top.len(STRING, topvar::ALIGN_CODES), run.align.noaln,
                  run.align.alnacc.data(), opt);
}

void act96(Run& run) {
  top_common& top = run.top;
  Align2dOptions opt;
  opt.fit = top.l(topvar::FIT) != 0;
  grow_for_min_residues(run, opt.fit ? 2.0f : 1.0f);
  opt.metric_file = find_metric_file(top);
  opt.dp = dp_options(top);
  opt.max_gap = top.i(topvar::MAX_GAP_LENGTH);
  // The kernel steps at most MAX_GAP_LENGTH positions at a time: below 1 it
  // could not even pair two residues, and would align nothing.
  if (opt.max_gap < 1) {
    wrtmsg(787, "align2d", {.I = {opt.max_gap}});
    return;
  }
  opt.gap_diagonal = top.r(topvar::GAP_PENALTIES_2D, 8);
  for (int k = 1; k <= 7; ++k) opt.w[std::size_t(k - 1)] = top.r(topvar::GAP_PENALTIES_2D, k);
  opt.burial_weight = top.r(topvar::BURIAL_WEIGHT_2D);
  for (int k = 1; k <= 5; ++k) opt.fix_offsets[std::size_t(k - 1)] = top.r(topvar::FIX_OFFSETS, k);
  opt.read_matrix = top.l(topvar::READ_SCORE_MATRIX) != 0;
  opt.write_matrix = top.l(topvar::WRITE_SCORE_MATRIX) != 0;
  opt.matrix_input = top.s(topvar::SCORE_MATRIX_INPUT);
  opt.matrix_output = top.s(topvar::SCORE_MATRIX_OUTPUT);
  align2d(run, opt);
  // The kernel works on OVERHANG itself: a negative value reads 0 afterwards.
  if (opt.fit) top.i(topvar::OVERHANG) = opt.dp.overhang;
}

void act103(Run& run) { segment_matching(run); }
