// The command handlers of the alignment subsystem: each reads its command's
// TOP variables, checks them and calls the operations of this folder.
#include "alignment/aln_commands.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_read.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/aln_tools.h"
#include "alignment/aln_write.h"
#include "alignment/dendrogram.h"
#include "alignment/setmem.h"
#include "foundation/messages.h"
#include "state/file_names.h"
#include "state/growth.h"
#include "state/run.h"

namespace {

constexpr int STRING = 3;  // kind of the STRING variables
constexpr int LOG_UNIT = 6, INPUT_UNIT = 11, ATOM_UNIT = 13, OUTPUT_UNIT = 14;

// The code and atom-file lists of the current (or the second) alignment as
// they were before the statement: its assignments name the entries held.
void restore_entry_lists(top_common& top, bool second) {
  top.restore_prior_string(second ? topvar::ALIGN_CODES2 : topvar::ALIGN_CODES);
  top.restore_prior_string(second ? topvar::ATOM_FILES2 : topvar::ATOM_FILES);
}

// Reads an alignment file into the current or the second alignment: a
// counting pass, the sizing, then the storing pass.
void read_command(Run& run, bool second) {
  top_common& top = run.top;
  // The file is looked for under its name and with ".ali" in DIRECTORY.
  const FoundFile found = fullfn(top.s(topvar::DIRECTORY), aln_command_file(top), ":.ali", 1, 0);
  top.s(topvar::FILE) = found.full.substr(0, top_common::SLEN);
  const int codes_slot = second ? topvar::ALIGN_CODES2 : topvar::ALIGN_CODES;
  if (!second && top.len(STRING, codes_slot) < 1) wrtmsg(584, "act44");

  ReadAlnOptions opt;
  opt.unit = INPUT_UNIT;
  opt.atom_unit = ATOM_UNIT;
  opt.file = top.s(topvar::FILE);
  opt.format = top.s(topvar::ALIGNMENT_FORMAT);
  opt.alncodes = std::string(run.align.alncodes.view());
  opt.atom_files_directory = top.s(topvar::ATOM_FILES_DIRECTORY);
  opt.water = top.l(topvar::WATER_IO) != 0;
  opt.hetatm = top.l(topvar::HETATM_IO) != 0;
  opt.hydrogen = top.l(topvar::HYDROGEN_IO) != 0;
  opt.remove_gaps = top.l(topvar::REMOVE_GAPS) != 0;
  opt.append = top.l(topvar::APPEND_ALIGNMENT) != 0;
  opt.pdb_list = &run.pdbnam;
  const AlnCodes& rc = aln_codes(run.residues);
  auto view = [&] { return second ? aln2_view(run.align2, top) : aln_view(run.align, top); };

  AlnView v = view();
  const int nseq = *v.nseq, ncodes = *v.ncodes, naln = *v.naln;
  const bool refused = append_names_nothing(v, opt.append);
  opt.countonly = true;
  read_alignment(v, rc, opt);
  const int level = report_level(top);
  update_maxseq(run, level, 0);
  update_maxres_maxatm(run, level, top.i(topvar::MIN_RESIDUES), 0, 1.0f);

  v = view();  // the arrays may have moved
  *v.nseq = nseq;
  *v.ncodes = ncodes;
  *v.naln = naln;
  opt.countonly = false;
  read_alignment(v, rc, opt);
  // A refused read keeps the entries held under the codes and atom files
  // they had: the statement's lists, which renamed them, are put back.
  if (refused) restore_entry_lists(top, second);
  if (!second) run.align.noaln = 0;
  descaln(v, top.s(topvar::FILE), *v.ncodes);
}

}  // namespace

std::string aln_command_file(top_common& top) { return top_file_name(top, topvar::FILE, ".A"); }

void delete_alignment(int& ncodes, align_common& aln, mem_common& mem) {
  const int maxseq = mem.mematmfull.extent(2);
  for (int s = 1; s <= maxseq; ++s)
    for (int kind = 1; kind <= NMEMKIND; ++kind) setmem(kind, s, false, aln, mem);
  ncodes = 0;
  aln.naln = 0;
  std::fill(aln.ialn.begin(), aln.ialn.end(), 0);
  aln.noaln = 1;
}

void act45(Run& run) {
  int& ncodes = run.top.len(STRING, topvar::ALIGN_CODES);
  delete_alignment(ncodes, run.align, run.mem);
  updcod(run, ncodes, 1);
}

void act61(Run& run) {
  top_common& top = run.top;
  const int ncodes = top.len(STRING, topvar::ALIGN_CODES);
  if (ncodes < 1) wrtmsg(584, "act61");
  std::string file = aln_command_file(top);
  prefix(top.s(topvar::OUTPUT_DIRECTORY), file);
  if (!one_output_format(top, topvar::ALIGNMENT_FORMAT, "ALIGNMENT_FORMAT",
                         "PIR FASTA QUANTA PAP INSIGHT", "write_alignment", file))
    return;

  WriteAlnOptions opt;
  opt.formats = top.s(topvar::ALIGNMENT_FORMAT);
  opt.pap.features = top.s(topvar::ALIGNMENT_FEATURES);
  opt.pap.mark_identity = top.l(topvar::MARK_IDENTITY) != 0;
  opt.pap.align_block = top.i(topvar::ALIGN_BLOCK);
  opt.reread_ranges = top.l(topvar::REREAD_RANGES) != 0;
  opt.overhang = top.i(topvar::OVERHANG);
  opt.atom_files_directory = top.s(topvar::ATOM_FILES_DIRECTORY);
  opt.water = top.l(topvar::WATER_IO) != 0;
  opt.hetatm = top.l(topvar::HETATM_IO) != 0;
  opt.hydrogen = top.l(topvar::HYDROGEN_IO) != 0;
  opt.pdb_list = &run.pdbnam;
  const AlnView v = aln_view(run.align, top);
  write_alignment(INPUT_UNIT, OUTPUT_UNIT, LOG_UNIT, file, v, aln_codes(run.residues),
                  std::min(ncodes, v.maxseq), opt);
}

void act44(Run& run) { read_command(run, false); }

void act87(Run& run) { read_command(run, true); }

void act48(Run& run) {
  top_common& top = run.top;
  const AlnView a = aln_view(run.align, top);
  transfer_res_numb(a, run.align.noaln, a.code(1), a.code(2), run.model, run.model2,
                    run.residues);
}

void act51(Run& run) {
  top_common& top = run.top;
  if (run.align.noaln != 0) wrtmsg(587, "act51");
  std::string& file = top.s(topvar::MATRIX_FILE);
  file = top_file_name(top, topvar::MATRIX_FILE, ".M", top_common::SLEN);
  // The name keeps the directory it was given: a second ID_TABLE writes the
  // same file rather than one under the directory twice.
  const std::string_view dir = alntext::trim(top.s(topvar::OUTPUT_DIRECTORY));
  const std::string_view name = alntext::ltrim(file);
  const bool has_dir = !dir.empty() && name.starts_with(dir) &&
                       (dir.ends_with('/') || name.substr(dir.size()).starts_with('/'));
  if (!has_dir) {
    // The name is kept in MATRIX_FILE: one that the variable cannot hold
    // would name another file once cut.
    std::string joined = file;
    prefix(top.s(topvar::OUTPUT_DIRECTORY), joined);
    if (const std::string_view full = alntext::trim(joined); full.size() > size_t(top_common::SLEN)) {
      wrtmsg(223, "act51", {.I = {static_cast<int>(full.size()), top_common::SLEN}, .S = {"LEN(FNAME)"}});
      return;
    }
    file = joined;
  }
  const AlnView a = aln_view(run.align, top);
  id_table(a, *a.ncodes, run.residues, file);
}

void act81(Run& run) {
  top_common& top = run.top;
  int& ncodes = top.len(3, alnvar::ALIGN_CODES);
  const AlnView a = aln_view(run.align, top);
  if (sequence_to_ali(a, ncodes, top.l(topvar::APPEND_ALIGNMENT) != 0, run.model, run.residues,
                      run.align, run.mem, run.qfx_dat))
    updcod(run, ncodes, 1);
  else
    restore_entry_lists(top, false);
}

void act88(Run& run) {
  top_common& top = run.top;
  const AlnView a = aln_view(run.align, top);
  const AlnView b = aln2_view(run.align2, top);
  compare_alignments(a, *a.ncodes, b, *b.ncodes);
}

void act97(Run& run) {
  const AlnView a = aln_view(run.align, run.top);
  color_aln_model(a, *a.ncodes, run.align.noaln != 0, run.model);
}

void act99(Run& run) {
  dendrogram(INPUT_UNIT, LOG_UNIT, run.top.s(topvar::MATRIX_FILE),
             run.dynamic_allocation.maxseq);
}

void act100(Run& run) {
  top_common& top = run.top;
  std::array<int, 5> range{};
  for (int k = 0; k < 5; ++k) range[size_t(k)] = top.i(topvar::EXPAND_RANGE, k + 1);
  int& ncodes = top.len(3, alnvar::ALIGN_CODES);
  const long long count = expanded_count(range, ncodes);
  if (count > 0 && count <= top_common::MSVAL)
    update_maxseq(run, report_level(top), int(count) + 1);
  const AlnView a = aln_view(run.align, top);  // after the sizing
  const ExpandNames names{top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), top.s(topvar::FILE_EXT)};
  if (expand_alignment(a, ncodes, range, names)) updcod(run, ncodes, 1);
}
