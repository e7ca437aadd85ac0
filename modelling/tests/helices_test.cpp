/*
 * Checks that helices are predicted for target stretches with no template residue opposite them,
 * from weights held by one-letter code. The weights come from two library files: the residue types
 * fill the run's tables, the main-chain classes are read against them, and helix_weights makes the
 * table from both. The cases pass hand-built alignments and that table to predicted_helices and
 * compare the first and last target residue of the helices, counted from 1.
 */
#include "modelling/helices.h"

#include <gtest/gtest.h>

#include "modelling/tests/cases.h"
#include "residues/mainchain_classes.h"
#include "residues/residue_types.h"
#include "state/cmpcsr_common.h"
#include "state/test_run.h"

namespace modelling {
namespace {

// The weights of the shipped library, read as the program reads them.
HelixWeights shipped_weights() {
  TestRun t;
  // The residue types have to be read first: rdrwgh1 and helix_weights both take the tables filled
  // here.
  read_restyp_lib(t.run().residues, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
  cmpcsr_common classes;
  rdrwgh1(t.run().residues, 11, classes.wght1, classes.ncls, TESSARIN_SOURCE_DIR "/lib/mnch1.lib");
  return helix_weights(t.run().residues, classes);
}

TEST(Helices, WeightsOfTheHelicalClassByOneLetterCode) {
  const HelixWeights w = shipped_weights();
  EXPECT_NEAR(w['A'], 0.7095, 1e-6);
  EXPECT_NEAR(w['Y'], 0.3041, 1e-6);
  EXPECT_EQ(w['X'], 0.0);
  EXPECT_EQ(w['a'], 0.0);
  TestRun t;
  // Classes that were not read from a file give weight 0, even for a letter that has a weight
  // above.
  EXPECT_EQ(helix_weights(t.run().residues, cmpcsr_common{})['A'], 0.0);
}

// Eleven uncovered residues give nothing, and a chain break splits a stretch, so 10 + 10 residues
// give nothing either. Numbers count target residues and skip the break: the second chain's helix
// starts at 26, right after 25. In the glycine case the stretch has 24 residues and the helix
// nine, 6 to 14, so a helix may be shorter than a stretch that is too short.
TEST(Helices, PredictedInLongStretchesNoTemplateCovers) {
  const std::string helix = "AELLKKAEELLKRAEELAKK";  // 20 strong helix formers
  const std::string h = helix;
  std::string lower = helix;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  struct Case {
    const char* what;
    ModelAlignment a;
    std::vector<std::pair<int, int>> helices;  // first, last
  } table[] = {
      {"an insertion", cases::rows({{"A", "ACDEF" + std::string(20, '-') + "GHIKL"}, {"T", "ACDEF" + h + "GHIKL"}}),
       {{6, 25}}},
      {"a stretch of 11 residues",
       cases::rows({{"A", "ACDEF" + std::string(11, '-') + "GHIKL"}, {"T", "ACDEF" + h.substr(0, 11) + "GHIKL"}}), {}},
      {"a chain break cuts a stretch",
       cases::rows({{"A", "ACDEF" + std::string(21, '-') + "GHIKL"},
                    {"T", "ACDEF" + h.substr(0, 10) + "/" + h.substr(10) + "GHIKL"}}),
       {}},
      {"both ends",
       cases::rows({{"A", std::string(15, '-') + "ACDEFGHIK" + std::string(14, '-')},
                    {"T", h.substr(0, 15) + "ACDEFGHIK" + h.substr(0, 14)}}),
       {{1, 15}, {25, 38}}},
      {"glycines and prolines end a helix",
       cases::rows({{"A", "ACDEF" + std::string(24, '-') + "GHIKL"},
                    {"T", "ACDEFAELLKKAEELGPGSNGAELLKKAEGHIKL"}}),
       {{6, 14}}},
      {"letters in capitals",
       cases::rows({{"A", "ACDEF" + std::string(20, '-') + "GHIKL"}, {"T", "ACDEF" + lower + "GHIKL"}}), {{6, 25}}},
      {"a helix in each of two chains",
       cases::rows({{"A", "ACDEF" + std::string(41, '-') + "GHIKL"}, {"T", "ACDEF" + h + "/" + h + "GHIKL"}}),
       {{6, 25}, {26, 45}}},
      {"block residues of a template cover",
       cases::rows({{"A", "ACDEF" + std::string(20, '.') + "GHIKL"}, {"T", "ACDEF" + h + "GHIKL"}}), {}},
      {"no template residue at all", cases::rows({{"A", std::string(20, '-')}, {"T", h}}), {{1, 20}}},
  };
  const HelixWeights w = shipped_weights();
  for (const Case& c : table) {
    std::vector<std::pair<int, int>> found;
    for (const PredictedHelix& p : predicted_helices(c.a, w)) found.emplace_back(p.first, p.last);
    EXPECT_EQ(found, c.helices) << c.what;
  }
  // The uncovered stretch that gives helix 6-25 above gives none when the weights are zero.
  EXPECT_TRUE(predicted_helices(table[0].a, HelixWeights{}).empty());
}

}  // namespace
}  // namespace modelling
