// The residue topology library file (the residue topology format of
// READ_TOPOLOGY) read into topol_common, and the submodel library read after
// it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/topol_common.h"

struct residues_common;
struct radii_common;

// Reads the topology file `path` on `unit` into `top`; a fresh read (append
// false, or no library yet) replaces the library, an appending one adds to
// it. Entries are indexed by the residue type of their name in `residues`;
// atom types must be types of `radii`. Failures are numbered messages:
// 223 (a limit), 231 (unknown atom type), 238 (unknown keyword), 240 (entry
// name not a residue type), 241 (entry defined again), 243 (unknown DELE
// kind), 244 (words not in whole groups), 800 (a line that belongs to an
// entry before any entry).
void read_topology(int unit, std::string_view path, bool append, topol_common& top,
                   const residues_common& residues, const radii_common& radii);

// Appends the groups of n references of one feature line to `list`: the
// references are words[from + 1 ..]; `from` is the word before the first
// reference. Message 244 (with the number of words counted from `from`)
// when they are not a whole number of groups, 223 when the list would pass
// MCNSRES; the whole groups that fit are stored.
template <int N>
void rdrtline(const std::vector<std::string_view>& words, std::size_t from,
              std::vector<topol_common::RefGroup<N>>& list);

// Reads the submodel library `path` on `unit` (opened read-only; a missing
// file reads as an empty one after message 225, which does not count as an
// error): every submodel starts as the full library (each atom's word is its
// type), then the file's ATOM lines set the words of the atoms of the entry
// named by the RESI or PRES line above them, by file position. Sets nsubm to
// the largest number of words on an ATOM line. Messages 260, 502, 503.
void rdmodtop(int unit, std::string_view path, topol_common& top,
              const residues_common& residues);
