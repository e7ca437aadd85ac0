#include "alignment/aln_commands.h"

#include <algorithm>
#include <string>

#include "alignment/aln_records.h"
#include "alignment/aln_write.h"
#include "features/setmem.h"
#include "foundation/file_names.h"
#include "foundation/messages.h"
#include "state/run.h"

namespace {
constexpr int STRING = 3;  // kind of the STRING variables
constexpr int LOG_UNIT = 6, INPUT_UNIT = 11, OUTPUT_UNIT = 14;
}  // namespace

std::string aln_command_file(top_common& top) {
  std::string name = top.s(topvar::FILE);
  gennam2(top.s(topvar::ROOT_NAME), top.s(topvar::FILE_ID), ".A", top.i(topvar::ID1),
          top.i(topvar::ID2), name, top.s(topvar::FILE_EXT));
  return name;
}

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
