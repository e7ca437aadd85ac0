// The chains of the target: their identifiers and start numbers in the
// model, and the ones no template covers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "modelling/model_alignment.h"

namespace modelling {

// The most chains (segments) a model holds.
inline constexpr int kMaxModelChains = 30;

struct TargetChains {
  std::vector<char> ids;            // one per chain
  std::vector<int> start_numbers;   // the number of each chain's first residue
};

// The number of chains of a target row: one more than its chain breaks that
// have a residue after them.
int chain_count(std::string_view target_row);

// The chains of the target: the first one named by the header's first chain
// (field 4; A where it names none), the ones after it by the letters and
// digits that follow, the last one by the header's last chain (field 6)
// unless an earlier chain has it; each numbered from 1.
TargetChains target_chains(const PirHeader& target_header, std::string_view target_row);

// The target chains (their ids) built from nothing: ones with residues of
// which no residue faces a template residue. Empty when a template's row is
// empty (what it covers is in its atom file, not the alignment).
std::vector<char> uncovered_chains(const ModelAlignment& a, const std::vector<char>& ids);

}  // namespace modelling
