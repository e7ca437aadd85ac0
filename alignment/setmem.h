// Keys of the derived-data cache of the alignment entries: a key equal to an
// entry's current range, chains, atom file and settings means that data of
// that kind are current for the entry.
#pragma once

#include <string_view>

#include "state/align_common.h"
#include "state/mem_common.h"

// Kinds of cached data per entry.
enum MemKind : int {
  MEM_ATOM_FILE = 1,
  MEM_ACCESSIBILITY = 2,
  MEM_NEIGHBOURS = 3,
  MEM_DIHEDRALS = 4,
  MEM_SECONDARY = 5,
  MEM_CURVATURE = 6,
  NMEMKIND = 6
};

// With store set, records the entry's range, chains, resolved atom file and
// the settings text (the reading switches and whatever else the data of that
// kind depend on) as the key of that kind; otherwise stores the sentinel key,
// which matches no entry, so that the data are computed again on their next
// use.
void setmem(int kind, int entry, bool store, const align_common& aln, mem_common& mem,
            std::string_view settings = {});

// True when the key of (kind, entry) differs from the entry's current range,
// chains, atom file or settings (each compared left-adjusted, trailing blanks
// not counting).
bool notmem(int kind, int entry, const align_common& aln, const mem_common& mem,
            std::string_view settings = {});
