// Chain breaks kept across a realignment. The aligners work on the residues
// alone and lay the entries out afresh; each entry's chain breaks are taken
// beforehand as the residues they follow, and put back afterwards in columns
// of their own between the same residues.
#pragma once

#include <vector>

#include "alignment/aln_view.h"

struct ChainBreaks {
  // Entry s (index s - 1): the residues after which a chain break stands,
  // in order, each once; 0 for a break before the first residue.
  std::vector<std::vector<int>> after;
  bool any() const {
    for (const std::vector<int>& e : after)
      if (!e.empty()) return true;
    return false;
  }
};

// The chain breaks of entries 1..nseq of an alignment whose residue indices
// and characters agree.
ChainBreaks chain_breaks(const AlnView& a, const AlnCodes& rc, int nseq);

// Puts the breaks back into the realigned entries: each break goes between
// the residue it follows and the next one, in a column of chain breaks and
// gaps put in for it; breaks of several entries share a column wherever
// their places overlap, so that as few columns as possible are added.
// Returns the new positions' old positions (0 for a column put in), empty
// when nothing changed; with no room within MAXRES nothing changes (223).
std::vector<int> restore_chain_breaks(const AlnView& a, const AlnCodes& rc, const ChainBreaks& b);
