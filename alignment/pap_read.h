// The reader of interleaved PAP and INSIGHT alignment files.
#pragma once

#include <string>
#include <string_view>

#include "alignment/aln_view.h"

struct PapReadOptions {
  int unit = 11;
  std::string file;
  bool insight = false;
  bool append = false;
  bool countonly = false;
};

// Reads the blocks of a PAP or INSIGHT file into the alignment of the view:
// character and residue-index matrices, found flags, codes and counts.
void rdpap(const AlnView& a, const AlnCodes& rc, const PapReadOptions& opt);
// True for a sequence line: not an annotation line (" _"), nor "#" or ";" first.
bool seqlin(std::string_view line);
// Code-field widths of the two layouts (0 when no width can be found).
int lencod2(int unit, const std::string& file);
int lencod(int unit, const std::string& file);
