/*
 * Checks how chains of a target get their identifiers from its header and the '/' breaks of its
 * row, and which of them no template covers. The second test feeds the identifiers found by
 * target_chains into uncovered_chains, so an error in the first step shows in both.
 */
#include "modelling/target_chains.h"

#include <gtest/gtest.h>

#include "modelling/tests/cases.h"

namespace modelling {
namespace {

TEST(TargetChains, IdentifiersFromTheHeaderAndTheChainBreaks) {
  struct Case {
    const char* header;
    const char* row;
    // One character per chain: the first and last come from the header's range where it fits,
    // those between count upwards, with A after 9 and 0 after z. Range B to X over three chains
    // gives BCX. Trailing chains without residues get none, but the empty one in A//C does.
    const char* ids;
  } table[] = {
      {"sequence:T:1:A:99:A::::", "ACDE", "A"},
      {"structureX:x:1:B:99:D::::", "AC/DE/FG", "BCD"},
      {"sequence:T::::::::", "AC/DE", "AB"},
      {"sequence:T", "AC/DE", "AB"},
      // A header copied from a single chain: the last chain takes the next letter.
      {"sequence:T:1:A:99:A::::", "AC/DE", "AB"},
      {"sequence:T:1:A:99:A::::", "AC/DE/", "AB"},
      {"sequence:T:1:A:99:A::::", "AC/DE/-/--", "AB"},
      {"sequence:T:1:9:99:::::", "A/C/D", "9AB"},
      {"sequence:T:1:z:99:::::", "A/C", "z0"},
      {"sequence:T:1: B :99: X ::::", "A/C/D", "BCX"},
      {"sequence:T:1:AB:99:?::::", "A/C", "AB"},
      {"sequence:T:1:A:99:C::::", "A//C", "ABC"},
  };
  for (const auto& c : table) {
    const TargetChains t = target_chains(parse_header_line(c.header), c.row);
    EXPECT_EQ(std::string(t.ids.begin(), t.ids.end()), c.ids) << c.header << " " << c.row;
    EXPECT_EQ(t.start_numbers, std::vector<int>(t.ids.size(), 1)) << c.header;
  }
  // Empty chains before the last residue count too, so 29 breaks make 30.
  EXPECT_EQ(chain_count(std::string(29, '/') + "A"), 30);
}

TEST(TargetChains, ChainsThatNoTemplateCovers) {
  struct Case {
    const char* what;
    ModelAlignment a;
    const char* uncovered;
  } table[] = {
      {"all covered", cases::rows({{"A", "AC/DE"}, {"T", "AC/DE"}}), ""},
      {"the second chain", cases::rows({{"A", "AC/--/FG"}, {"T", "AC/DE/FG"}}), "B"},
      {"by any template", cases::rows({{"A", "AC/--/--"}, {"B", "--/-E/--"}, {"T", "AC/DE/FG"}}), "C"},
      {"templates of one chain for a target of two", cases::rows({{"A", "ACDE-----"}, {"T", "ACDE/FGHI"}}), "B"},
      {"a chain of block residues is not built", cases::rows({{"A", "AC/--"}, {"T", "AC/.."}}), ""},
      {"lower case counts", cases::rows({{"A", "ac/--"}, {"T", "AC/de"}}), "B"},
      {"a template read from its atom file", cases::rows({{"A", ""}, {"T", "AC/DE"}}), ""},
  };
  for (const auto& c : table) {
    const TargetChains t = target_chains(c.a.target_entry().header, c.a.target_entry().row);
    // One aligned residue is enough to cover a chain, and the target's breaks decide where chains
    // lie, even where the template row has a gap instead.
    const std::vector<char> u = uncovered_chains(c.a, t.ids);
    EXPECT_EQ(std::string(u.begin(), u.end()), c.uncovered) << c.what;
  }
}

}  // namespace
}  // namespace modelling
