// The residue range of a model-reading or cross-reference command from its
// two segment specifications.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "residues/atom_specs.h"

struct top_common;
struct align_common;

struct ChainRange {
  std::string res1, res2;   // residue numbers, 5 characters at most
  char chn1 = ' ', chn2 = ' ';
  std::string atom_file;    // from the second specification when it is a code
};

// a and b are alignment codes (the range of that entry, and the atom file of
// the second) or residue specifications "number:chain" resolved against the
// residues of a model. An unknown code writes message 592; its range and
// atom file stay blank.
ChainRange getchnrng(top_common& top, const align_common& aln, std::string_view a,
                     std::string_view b, std::span<const ResNum> resnum,
                     std::span<const char> chain, int nres);
