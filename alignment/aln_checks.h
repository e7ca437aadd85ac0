// Checks of an alignment entry against the residues of a structure or a
// model. Each writes its numbered messages under the routine name its caller
// hands it and returns; the error recovery decides whether the run stops.
#pragma once

#include <span>
#include <string_view>

#include "sizing/resizable.h"

struct align_common;
struct residues_common;

// The residues read from the structure of alignment entry p against the
// entry: 0 agree, 1 a residue type differs (listed when output level 4 is
// on), 2 the counts differ (message 290, then the first residue that
// differs, named by its residue number and chain from `resnum` and `chains`
// where given). nseq is the number of entries.
int chk_sequence(int p, std::span<const Chars<4>> resnam, const align_common& aln, int nseq,
                 const residues_common& lib, std::string_view routine,
                 std::span<const Chars<5>> resnum = {}, std::span<const char> chains = {});

// An alignment entry (residue index per position, letter per position)
// against a model's residue types: 340 for an index above the model's
// residue count, 339 for a letter that differs from the residue's code.
void chk_aln_model(std::span<const int> ialn, std::span<const char> letters,
                   std::span<const int> irestyp, int nres, const residues_common& lib,
                   std::string_view routine);
