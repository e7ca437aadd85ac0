// The PIR alignment reader and the reader of a coordinate file's residue
// sequence within a residue range.
#pragma once

#include <string>
#include <vector>

#include "alignment/aln_view.h"

// Residues of a coordinate file: one-letter codes, residue identifiers
// (number with insertion code, 5 characters) and chains, 0-based.
struct PdbSeq {
  int n = 0;
  int breaks = 0;  // changes of chain from one residue read to the next
  std::vector<char> code;
  std::vector<std::string> resid;
  std::vector<char> chain;
};

// The identifier that ends a range at residue e of `seq` (read to the end
// of the file): its number, or "X" where that number and chain are met
// earlier (chains without a chain id, each numbered from 1: a blank chain
// matches every chain, so a read would stop at the earlier residue). "X"
// ends a range at the end of its chain, the end of the file for a blank one.
std::string range_end_id(const PdbSeq& seq, int e);

// Status of rdseqpdb.
enum : int { SEQPDB_OK = 0, SEQPDB_NOFILE = 1, SEQPDB_MAXRES = 3, SEQPDB_READ = 5 };

// Reads the residues of the first model of a coordinate file within the range
// (first and last residue identifier, first and last chain). Count-only reads
// every residue of the first model and stores nothing. Returns the status
// (SEQPDB_NOFILE, without opening anything, for an empty file name).
int rdseqpdb(const AlnCodes& rc, int unit, const std::string& file, int maxres, PdbSeq& out,
             const std::string range[2], const char chains[2], bool water, bool hetatm,
             bool hydrogen, bool countonly);

struct pdbnam_common;

// The full name of an atom file found by the atom-file search in the
// directories (":"-separated) and the PDB entry list (may be null), or ""
// after message 217.
std::string find_atom_file(const std::string& dirs, const std::string& name,
                           const pdbnam_common* list, int err = 1);

struct PirReadOptions {
  int unit = 11;          // alignment file
  int atom_unit = 13;     // coordinate files
  std::string file;
  std::string alncodes = "@";  // entry-type filter
  std::string atom_files_directory;
  const pdbnam_common* pdb_list = nullptr;  // the PDB entry list
  bool water = false, hetatm = false, hydrogen = false;
  int open_mode = 0;      // 0: open and close the file here
  bool append = false;
  bool countonly = false;
  int comment_limit = AlnView::MCOMMENT;
  // The file is a sequence database: an entry whose sequence is to come
  // from an atom file that is not found is an error naming the entry and
  // the database (message 973).
  bool database = false;
};

// Reads a PIR alignment file into the alignment of the view: the entries whose
// codes the code list requests (or every entry when it holds "all").
void rdpir(const AlnView& a, const AlnCodes& rc, const PirReadOptions& opt);
