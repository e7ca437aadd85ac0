#include <string>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_commands.h"
#include "alignment/aln_read.h"
#include "alignment/aln_records.h"
#include "foundation/file_names.h"
#include "foundation/messages.h"
#include "sizing/growth.h"
#include "state/run.h"

namespace {

constexpr int STRING = 3;  // kind of the STRING variables
constexpr int INPUT_UNIT = 11, ATOM_UNIT = 13;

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
  const AlnCodes rc = aln_codes(run.residues);
  auto view = [&] { return second ? aln2_view(run.align2, top) : aln_view(run.align, top); };

  AlnView v = view();
  const int nseq = *v.nseq, ncodes = *v.ncodes, naln = *v.naln;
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
  if (!second) run.align.noaln = 0;
  descaln(v, top.s(topvar::FILE), *v.ncodes);
}

}  // namespace

void act44(Run& run) { read_command(run, false); }

void act87(Run& run) { read_command(run, true); }
