// Reading an alignment file into an alignment record: the reader by format,
// repeated codes, segments, clean-up, derived arrays and the letter check.
#pragma once

#include <string>

#include "alignment/aln_view.h"

struct pdbnam_common;

struct ReadAlnOptions {
  int unit = 11;
  int atom_unit = 13;
  std::string file;
  std::string format;          // first value of ALIGNMENT_FORMAT
  std::string alncodes = "@";  // entry-type filter of the PIR reader
  std::string atom_files_directory;
  const pdbnam_common* pdb_list = nullptr;  // the PDB entry list
  bool water = false, hetatm = false, hydrogen = false;
  bool remove_gaps = false;
  bool unalign = false;
  bool append = false;
  bool countonly = false;
};

// Appending, the code list names the entries held and then those to read: a
// list that names nothing after the held entries is refused (784), nothing
// is read.
bool append_names_nothing(const AlnView& a, bool append);

void read_alignment(const AlnView& a, const AlnCodes& rc, const ReadAlnOptions& opt);
