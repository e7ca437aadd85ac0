// File names: generated names, the output directory, the search for input
// files through directory and extension lists, and the atom files of
// structures with the PDB entry list.
#pragma once

#include <string>
#include <string_view>

#include "foundation/files.h"

struct Units;
struct pdbnam_common;
struct top_common;

// When fname holds the word DEFAULT (any case), it becomes root, id code,
// the two numbers in four digits each and the extension:
// 1abc + ".B" + 9999 + 1 + ".pdb" gives 1abc.B99990001.pdb. The id code is
// file_id, or default_id when file_id holds DEFAULT. capacity is the length
// of the caller's name variable (message 223 when the name cannot fit).
void gennam2(std::string_view root, std::string_view file_id, std::string_view default_id,
             int n1, int n2, std::string& fname, std::string_view ext,
             size_t capacity = kMaxFileName);

// The name in the STRING variable slot, through gennam2 with ROOT_NAME,
// FILE_ID, the id code, ID1, ID2 and FILE_EXT: the generated name when the
// variable holds DEFAULT.
std::string top_file_name(top_common& top, int slot, std::string_view default_id,
                          size_t capacity = kMaxFileName);

// True when the STRING variable slot (named `variable`) names at most one of
// the blank-separated formats (its first value searched word by word, in any
// letter case, and no later value that is not blank). Every format would be
// written to the one file, each replacing the one before, so more than one
// is refused with message 928 (routine, variable, formats named, file).
// With first_value_counts_once, the formats of the first value count as one
// (the caller writes the last of them) and only later values are refused.
bool one_output_format(top_common& top, int slot, std::string_view variable,
                       std::string_view formats, std::string_view routine,
                       std::string_view file, bool first_value_counts_once = false);

// Puts the directory (when not blank) in front of the name, with one "/"
// between them. The joined name is never cut: a name too long to be opened
// is refused when it is opened, so that it cannot name another file.
void prefix(std::string_view dir, std::string& fname);

// Appends "/" to a directory name that is not blank and does not end in "/".
void adddir(std::string& dir, size_t capacity = kMaxFileName);

// Result of a file search.
struct FoundFile {
  std::string full;    // the name found, or the last candidate tried
  int not_found = 0;   // 1 when no candidate exists
  int compressed = 0;  // 1 when the candidate found is a ".Z" name
};

// Searches for an existing file: the name as it is, with ".Z", with the
// prefix "pdb", then in each directory of the ":"-list with each extension
// of the ":"-list. verbose 1 reports every candidate (message 229); stop 1
// ends the run when nothing is found (message 230).
FoundFile fullfn(std::string_view dirs, std::string_view name, std::string_view exts, int stop,
                 int verbose);

// Result of an atom-file search.
struct AtomFile {
  std::string name;    // the file, or "file-not-found"
  int found = 1;       // 0 found by the search, -1 through the entry list, 1 not found
  int compressed = 0;
};

// The extensions of coordinate files that pdbnam tries.
inline constexpr std::string_view kAtomFileExtensions = " :.atm:.pdb:.ent:.crd";
// The same, gzip-compressed (such files are not read).
inline constexpr std::string_view kGzipAtomFileExtensions = ".gz:.atm.gz:.pdb.gz:.ent.gz:.crd.gz";

// The extensions of mmCIF files (not read either).
inline constexpr std::string_view kMmcifAtomFileExtensions = ".cif:.mmcif";

// Finds the atom file of a structure: the search with the extensions of
// coordinate files, then the PDB entry list under the first four characters
// of the code. Not found: message 217 with the error value err (977 when
// the file is there gzip-compressed, 978 when it is there as mmCIF), unless
// `report` is off (a caller that reports the missing file itself).
AtomFile pdbnam(std::string_view dirs, std::string_view code, int err, int verbose,
                const pdbnam_common& list, bool report = true);

// The report of an atom file that the search did not find: message 977 when
// the file is there gzip-compressed, 978 when it is there as mmCIF, else
// 217; with the error value err.
void atom_file_missing(std::string_view dirs, std::string_view code, int err);

// Reads the PDB entry-list file on unit. mode 1 counts its lines into
// list.npdbfil; mode 0 stores them in the arrays that the sizing made (rows
// beyond the arrays are not stored) together with each row's entry code. A
// file that cannot be opened gives an empty list.
void ipdbnam(Units& units, int unit, std::string_view fname, pdbnam_common& list, int mode);
