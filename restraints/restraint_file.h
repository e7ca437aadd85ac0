// The restraint file: the selected restraints with the explicit excluded
// pairs and the pseudo atoms, as text. The first character of a line gives
// its kind: "T" version, "R" restraint, "E" excluded pair, "P" pseudo atom.
// The native form names atoms by their index in the model, the USER form by
// atom name, residue number and chain ("CA:12:A").
//
// Native "R" line (columns):
//   1 "R", 3-30 seven i4 header words, 32.. one i5 and a blank per atom,
//   three blanks, then the parameters, f9.4 and a blank each, or g14.4 and a
//   blank each when a parameter is 1e5 or more or -1e4 or less.
// USER "R" line: 1 "R", 3-30 the header, 35.. the parameters as above, then
//   one 12-character atom identifier and a blank per atom.
// "E" line: "E", a blank, the two atoms (2i6).
// "P" line: "P", a blank, then i6 fields: the pseudo atom's index, its type,
//   its number of defining atoms and those atoms.
// The last blank of a line is not written. A number too wide for its field
// is written wider, after a blank, so that every value reads back.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct restr_common;
struct pseudo_common;
struct model_common;

// The records a restraint file reads and writes.
struct RsrFileRecords {
  restr_common& restr;
  pseudo_common& pseudo;
  const model_common& model;
};

// Writes the selected restraints, the excluded pairs and the pseudo atoms on
// `unit` (created or rewritten); the USER form when the format word holds
// the word USER (any case), else the native form. False when the file could
// not be opened.
bool write_restraints(int unit, std::string_view file, std::string_view format_word,
                      const RsrFileRecords& rec);

// True when a parameter is 100000 or more, -10000 or less, or not a number:
// the restraint's parameters are then written in the wide form.
bool bignumb(std::span<const float> params);

// True when the first line of the file (cut to 80 characters) holds "USER".
bool rsrtyp(int unit, std::string_view file);

// Reads a file of either form: with append the restraints, excluded pairs
// and pseudo atoms held are kept, without they are replaced. A count-only
// pass counts the "R" lines into ncsr (plus the restraints held when
// appending) and stores nothing else. The restraints read are selected
// after those selected before.
void read_restraints(int unit, std::string_view file, bool append, bool count_only,
                     const RsrFileRecords& rec);

// Completes a cubic-spline restraint (form 10, n = modality) read with its
// first n + 6 parameters: the second derivatives of the natural spline
// through its n values become parameters n + 7 to 2n + 6, the end slopes
// parameters 5 and 6 are recomputed, and nparams becomes 2n + 6. Other
// restraints are left as they are.
void tospl(std::vector<float>& params, int form, int modality, int& nparams);

// The first pseudo atom whose defining atoms are exactly these, in this
// order (1..npsd); 0 when none.
int ifndpsd(const pseudo_common& psd, std::span<const int> atoms);
