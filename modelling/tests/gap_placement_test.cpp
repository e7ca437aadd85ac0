#include "modelling/gap_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "modelling/tests/cases.h"

namespace modelling {
namespace {

using cases::rows;

SimilarityMatrix blosum62() {
  std::optional<SimilarityMatrix> m = SimilarityMatrix::parse(cases::source_file("lib/blosum62.sim"));
  EXPECT_TRUE(m.has_value());
  return *m;
}

// Eleven template residues on a straight line 3.8 A apart but for the fifth
// (index 4), which bulges out of it: its neighbours lie 3.8 A apart, so the
// fifth is the residue a one-residue deletion there removes most easily.
std::vector<std::optional<CaPosition>> bulge_at_fifth() {
  std::vector<std::optional<CaPosition>> ca;
  for (int i = 0; i < 11; ++i) {
    if (i == 4)
      ca.push_back(CaPosition{3.8 * 3 + 1.9, 3.3, 0});
    else
      ca.push_back(CaPosition{3.8 * (i < 4 ? i : i - 1), 0, 0});
  }
  return ca;
}

TEST(GapPlacement, SimilarityFileOfTheLibrary) {
  const SimilarityMatrix m = blosum62();
  EXPECT_EQ(m.score('W', 'W'), 11.0);
  EXPECT_EQ(m.score('a', 'A'), 4.0);
  EXPECT_EQ(m.score('W', 'A'), -3.0);
  EXPECT_EQ(m.score('.', 'A'), -1.0);
  EXPECT_FALSE(SimilarityMatrix::parse("# nothing\nAC\n1 2\n").has_value());
  EXPECT_FALSE(SimilarityMatrix::parse("").has_value());
}

struct PlacementCase {
  const char* what;
  const char* tpl;
  const char* trg;
  const char* placed;  // the target's row after the placement
};

TEST(GapPlacement, DeletionMovedWhereTheStructureFavoursIt) {
  const PlacementCase table[] = {
      {"equal scores: the bulge removed", "KLMAAAPQRST", "KLMAA-PQRST", "KLMA-APQRST"},
      {"the given placement is already the best", "KLMAAAPQRST", "KLMA-APQRST", "KLMA-APQRST"},
      {"the sequence tells them apart", "KLMAWAPQRST", "KLMAW-PQRST", "KLMAW-PQRST"},
      {"a cysteine pair stays", "KLMACAPQRST", "KLMAC-PQRST", "KLMAC-PQRST"},
      {"no move next to another deletion", "KLMAAAPQRST", "KLM-A-PQRST", "KLM-A-PQRST"},
      {"beside a target insertion no move", "KLMA-AAPQRST", "KLMAG-APQRST", "KLMAG-APQRST"},
  };
  for (const PlacementCase& c : table) {
    const std::string tpl = c.tpl;
    std::vector<std::optional<CaPosition>> ca = bulge_at_fifth();
    ca.resize(static_cast<std::size_t>(std::count_if(tpl.begin(), tpl.end(), is_residue_char)), CaPosition{50, 50, 50});
    const PlacedGaps p = place_gaps(rows({{"A", c.tpl}, {"T", c.trg}}), ca, blosum62());
    EXPECT_EQ(p.alignment.entries[1].row, c.placed) << c.what;
    EXPECT_EQ(p.alignment.entries[0].row, c.tpl) << c.what;
    EXPECT_EQ(p.moved.size(), std::string(c.trg) == c.placed ? 0u : 1u) << c.what;
  }
}

TEST(GapPlacement, WhatWasMovedAndWhatIsLeftAlone) {
  const PlacedGaps p = place_gaps(rows({{"A", "KLMAAAPQRST"}, {"T", "KLMAA-PQRST"}}), bulge_at_fifth(), blosum62());
  ASSERT_EQ(p.moved.size(), 1u);
  EXPECT_EQ(p.moved[0].after, 5);
  EXPECT_EQ(p.moved[0].length, 1);
  EXPECT_EQ(p.moved[0].shift, -1);
  EXPECT_EQ(describe_moves(p.moved), "deletions after target residue 5 by -1");
  EXPECT_EQ(describe_moves({{5, 1, -1}, {30, 2, 3}, {12, 4, 1, true}}),
            "deletions after target residue 5 by -1, after target residue 30 by +3; insertions after target residue 12 by +1");
  // Several templates, a template without a CA atom for each residue, a
  // removed residue without a CA: the alignment as it is.
  const ModelAlignment two = rows({{"A", "KLMAAAPQRST"}, {"B", "KLMAAAPQRST"}, {"T", "KLMAA-PQRST"}});
  EXPECT_TRUE(place_gaps(two, bulge_at_fifth(), blosum62()).moved.empty());
  std::vector<std::optional<CaPosition>> short_ca = bulge_at_fifth();
  short_ca.pop_back();
  EXPECT_TRUE(place_gaps(rows({{"A", "KLMAAAPQRST"}, {"T", "KLMAA-PQRST"}}), short_ca, blosum62()).moved.empty());
  std::vector<std::optional<CaPosition>> no_bulge_ca = bulge_at_fifth();
  no_bulge_ca[4].reset();
  EXPECT_TRUE(place_gaps(rows({{"A", "KLMAAAPQRST"}, {"T", "KLMAA-PQRST"}}), no_bulge_ca, blosum62()).moved.empty());
}

// Eleven template residues on a straight line 3.8 A apart, the fifth and
// sixth (indices 4 and 5) buried among four more residues around them.
std::vector<std::optional<CaPosition>> buried_fifth_and_sixth() {
  std::vector<std::optional<CaPosition>> ca;
  for (int i = 0; i < 11; ++i) ca.push_back(CaPosition{3.8 * i, 0, 0});
  for (const auto& [y, z] : {std::pair{9.0, 0.0}, {-9.0, 0.0}, {0.0, 9.0}, {0.0, -9.0}})
    ca.push_back(CaPosition{3.8 * 4.5, y, z});
  return ca;
}

TEST(GapPlacement, InsertionMovedBetweenExposedResidues) {
  // The inserted A may follow any of the three alanines; the template's
  // residues around the third are buried, those around the first are not.
  const PlacedGaps p =
      place_gaps(rows({{"A", "KLMAA-PQRSTVGGGG"}, {"T", "KLMAAAPQRSTVGGGG"}}), buried_fifth_and_sixth(), blosum62());
  EXPECT_EQ(p.alignment.entries[0].row, "KLM-AAPQRSTVGGGG");
  EXPECT_EQ(p.alignment.entries[1].row, "KLMAAAPQRSTVGGGG");
  ASSERT_EQ(p.moved.size(), 1u);
  EXPECT_TRUE(p.moved[0].insertion);
  EXPECT_EQ(describe_moves(p.moved), "insertions after target residue 5 by -2");
  // A placement the sequence tells apart stays.
  const PlacedGaps kept =
      place_gaps(rows({{"A", "KLMAW-PQRSTVGGGG"}, {"T", "KLMAWAPQRSTVGGGG"}}), buried_fifth_and_sixth(), blosum62());
  EXPECT_EQ(kept.alignment.entries[0].row, "KLMAW-PQRSTVGGGG");
  EXPECT_TRUE(kept.moved.empty());
}

TEST(GapPlacement, EachTemplateOfSeveralPlacedOnItsOwn) {
  // Template A's insertion moves as it would alone; B, aligned without
  // gaps, keeps its pairing.
  std::vector<std::vector<std::optional<CaPosition>>> ca = {buried_fifth_and_sixth(),
                                                             std::vector<std::optional<CaPosition>>(16), {}};
  PlacedGaps p = place_gaps(rows({{"A", "KLMAA-PQRSTVGGGG"}, {"B", "KLMAAAPQRSTVGGGG"}, {"T", "KLMAAAPQRSTVGGGG"}}),
                            ca, blosum62());
  EXPECT_EQ(p.alignment.entries[0].row, "KLM-AAPQRSTVGGGG");
  EXPECT_EQ(p.alignment.entries[1].row, "KLMAAAPQRSTVGGGG");
  EXPECT_EQ(p.alignment.entries[2].row, "KLMAAAPQRSTVGGGG");
  EXPECT_EQ(describe_moves(p.moved), "insertions after target residue 5 by -2 (A)");
  // A's deletion moves; the rows are joined again through the target's
  // residues, B's pairing unchanged.
  ca = {bulge_at_fifth(), std::vector<std::optional<CaPosition>>(10), {}};
  p = place_gaps(rows({{"A", "KLMAAAPQRST"}, {"B", "KLMAA-PQRST"}, {"T", "KLMAA-PQRST"}}), ca, blosum62());
  EXPECT_EQ(p.alignment.entries[0].row, "KLMAAAPQRST");
  EXPECT_EQ(p.alignment.entries[1].row, "KLMA-APQRST");
  EXPECT_EQ(p.alignment.entries[2].row, "KLMA-APQRST");
  EXPECT_EQ(describe_moves(p.moved), "deletions after target residue 5 by -1 (A)");
  // Nothing moved: the alignment as it is, its layout too.
  ca = {std::vector<std::optional<CaPosition>>(11), std::vector<std::optional<CaPosition>>(10), {}};
  p = place_gaps(rows({{"A", "KLMAAAPQRST"}, {"B", "KLM-AAPQRST"}, {"T", "KLMAA-PQRST"}}), ca, blosum62());
  EXPECT_EQ(p.alignment.entries[1].row, "KLM-AAPQRST");
  EXPECT_TRUE(p.moved.empty());
}

// Whatever gaps move, each row keeps its residues in order and its length:
// random rows of a few letters (many near-equal placements) with gaps of
// both kinds, and template CA atoms on a random walk.
TEST(GapPlacement, RowsKeepTheirResidues) {
  std::mt19937 random(7);
  const std::string letters = "AAAGGSC";
  auto residues = [](const std::string& row) {
    std::string r;
    for (char c : row)
      if (c != '-') r += c;
    return r;
  };
  int moved[2] = {0, 0};  // deletions, insertions
  for (int trial = 0; trial < 300; ++trial) {
    std::string tpl, trg;
    for (int j = 0; j < 40; ++j) {
      const int kind = static_cast<int>(random() % 6);  // 0: insertion, 1: deletion, else a pair
      tpl += kind == 0 ? '-' : letters[random() % letters.size()];
      trg += kind == 1 ? '-' : letters[random() % letters.size()];
    }
    std::vector<std::optional<CaPosition>> ca;
    CaPosition p;
    for (char c : tpl) {
      if (c == '-') continue;
      p.x += 3.8 * std::cos(double(random() % 628) / 100.0);
      p.y += 3.8 * std::sin(double(random() % 628) / 100.0);
      ca.push_back(p);
    }
    const PlacedGaps placed = place_gaps(rows({{"A", tpl}, {"T", trg}}), ca, blosum62());
    const std::string& tpl2 = placed.alignment.entries[0].row;
    const std::string& trg2 = placed.alignment.entries[1].row;
    // A deletion paired with an insertion takes columns off both rows.
    ASSERT_EQ(tpl2.size(), trg2.size());
    ASSERT_LE(tpl2.size(), tpl.size());
    EXPECT_EQ(residues(tpl2), residues(tpl)) << tpl << " / " << trg;
    EXPECT_EQ(residues(trg2), residues(trg)) << tpl << " / " << trg;
    for (const MovedGap& m : placed.moved) ++moved[m.insertion ? 1 : 0];
  }
  EXPECT_GT(moved[0], 0);
  EXPECT_GT(moved[1], 0);
}

// A hairpin whose turn the target lacks: ten template residues out along x,
// five in a turn, ten back along x 20 A away. Joined across the deletion,
// the residues beside it lie 20 A apart, and the loop rebuilt around it
// (two residues either side, five steps between its stems) cannot span
// that; two more steps can.
std::vector<std::optional<CaPosition>> wide_hairpin() {
  std::vector<std::optional<CaPosition>> ca;
  for (int i = 0; i < 10; ++i) ca.push_back(CaPosition{3.3 * i, 0, 0});
  for (int i = 0; i < 5; ++i) ca.push_back(CaPosition{3.3 * 9 + 4, 4.0 * i, 0});
  for (int j = 0; j < 10; ++j) ca.push_back(CaPosition{3.3 * (9 - j), 20, 0});
  return ca;
}

TEST(GapPlacement, DeletionTooWideToCloseIsOpenedWhereOthersAlign) {
  const std::string tpl = "KLMNPQRSTVWYHGFDEAIKLMNPQ", trg = "KLMNPQRSTV-----DEAIKLMNPQ";
  const std::vector<char> all(20, 1);
  const PlacedGaps p = place_gaps(rows({{"A", tpl}, {"T", trg}}), wide_hairpin(), blosum62(), {}, all);
  ASSERT_EQ(p.moved.size(), 1u);
  EXPECT_EQ(p.moved[0].after, 10);
  EXPECT_EQ(p.moved[0].length, 5);
  // The stems moved out to target residues 7 and 14 (1-based): 20 A over
  // seven steps; the residues between them but the one next to each freed.
  EXPECT_EQ(p.moved[0].open_first, 9);
  EXPECT_EQ(p.moved[0].open_last, 12);
  EXPECT_EQ(p.alignment.entries[0].row, "KLMNPQRS----TVWYHGFDEAIKLMNPQ");
  EXPECT_EQ(p.alignment.entries[1].row, "KLMNPQRSTVDE---------AIKLMNPQ");
  EXPECT_EQ(describe_moves(p.moved), "");
  EXPECT_EQ(describe_opened(p.moved), "9-12");

  // Left as given: no other template (nothing would place the residues);
  // another template that leaves a freed residue unaligned; ends within
  // reach of the loop; a deletion that no loop of max_loop residues could
  // close; one whose opening would free a target cysteine on a template
  // cysteine.
  const auto left_alone = [&](const std::string& t, const std::string& q, const GapPlacementRules& rules,
                              const std::vector<char>& covered) {
    return place_gaps(rows({{"A", t}, {"T", q}}), wide_hairpin(), blosum62(), rules, covered).moved.empty();
  };
  std::vector<char> hole = all;
  hole[10] = 0;
  GapPlacementRules near, short_loops;
  near.reach = 4.5;
  short_loops.max_loop = 5;
  EXPECT_TRUE(left_alone(tpl, trg, {}, {}));
  EXPECT_TRUE(left_alone(tpl, trg, {}, hole));
  EXPECT_TRUE(left_alone(tpl, trg, near, all));
  EXPECT_TRUE(left_alone(tpl, trg, short_loops, all));
  EXPECT_TRUE(left_alone("KLMNPQRSCVWYHGFDCAIKLMNPQ", "KLMNPQRSCV-----DCAIKLMNPQ", {}, all));
}

TEST(GapPlacement, SeveralTemplatesOpenWhatAnotherAligns) {
  // Template A has the wide hairpin; template B aligns every target residue
  // without a gap (its CA atoms on a line, nothing to move).
  std::vector<std::optional<CaPosition>> line;
  for (int i = 0; i < 20; ++i) line.push_back(CaPosition{3.8 * i, 0, 0});
  const ModelAlignment a = rows({{"A", "KLMNPQRSTVWYHGFDEAIKLMNPQ"},
                                 {"B", "KLMNPQRSTV-----DEAIKLMNPQ"},
                                 {"T", "KLMNPQRSTV-----DEAIKLMNPQ"}});
  const PlacedGaps p =
      place_gaps(a, std::vector<std::vector<std::optional<CaPosition>>>{wide_hairpin(), line, {}}, blosum62());
  ASSERT_EQ(p.moved.size(), 1u);
  EXPECT_EQ(p.moved[0].code, "A");
  EXPECT_EQ(describe_opened(p.moved), "9-12 (A)");
  EXPECT_EQ(p.alignment.entries[0].row, "KLMNPQRS----TVWYHGFDEAIKLMNPQ");
  EXPECT_EQ(p.alignment.entries[1].row, "KLMNPQRSTVDE---------AIKLMNPQ");
  EXPECT_EQ(p.alignment.entries[2].row, "KLMNPQRSTVDE---------AIKLMNPQ");
  // One template alone keeps its alignment.
  EXPECT_TRUE(place_gaps(rows({{"A", "KLMNPQRSTVWYHGFDEAIKLMNPQ"}, {"T", "KLMNPQRSTV-----DEAIKLMNPQ"}}),
                         std::vector<std::vector<std::optional<CaPosition>>>{wide_hairpin(), {}}, blosum62())
                  .moved.empty());
}

// A template's short stretch between two long gaps: the target's residues
// VWYAC face template gaps, the stretch pairs target DEFGH with template
// ACDEF, and the template's GHIKL face target gaps.
struct Island {
  std::string tpl = "KLMNPQRS-----ACDEFGHIKLMNPQRS";
  std::string trg = "KLMNPQRSVWYACDEFGH-----MNPQRS";
};

// The template's CA atoms on a line 3.8 A apart; placement rules that move
// no gap and open no deletion, so that only the stretch rule acts.
std::vector<std::optional<CaPosition>> straight(int n) {
  std::vector<std::optional<CaPosition>> ca;
  for (int i = 0; i < n; ++i) ca.push_back(CaPosition{3.8 * i, 0, 0});
  return ca;
}
std::vector<std::optional<CaPosition>> straight(const std::string& row) {
  return straight(static_cast<int>(std::count_if(row.begin(), row.end(), [](char c) { return c != '-'; })));
}
GapPlacementRules stretch_rules_only() {
  GapPlacementRules r;
  r.max_shift = 0;
  r.reach = 1000.0;
  r.pair_window = 0;
  return r;
}

// A deletion the chain cannot close beside an insertion: the target is the
// template's own sequence, but the alignment has a stretch of five of its
// residues four template residues too far along, with a gap of four either
// side. The template runs straight, so the deletion's stems lie 6.8 A a
// step apart and the two gaps are taken as one error; where the deleted
// residues bulge out of the line, the stems lie 3.4 A a step apart and the
// deletion is left to the usual placement.
TEST(GapPlacement, DeletionTooWideToCloseTakenWithTheInsertionBesideIt) {
  const std::string seq = "ACDEFGHIKLMNPQRSTVWYACDEFGHIK";
  GapPlacementRules rules;
  rules.max_shift = 0;
  struct Case {
    const char *tpl, *trg;
    int after, paired_with;
  };
  for (const Case& c : {Case{"ACDEFGHIKLMNPQRSTVW----YACDEFGHIK", "ACDEFGHIKL----MNPQRSTVWYACDEFGHIK", 10, 15},
                        Case{"ACDEFGHIKL----MNPQRSTVWYACDEFGHIK", "ACDEFGHIKLMNPQRSTVW----YACDEFGHIK", 19, 10}}) {
    const PlacedGaps p = place_gaps(rows({{"A", c.tpl}, {"T", c.trg}}), straight(29), blosum62(), rules);
    EXPECT_EQ(p.alignment.entries[0].row, seq) << c.tpl;
    EXPECT_EQ(p.alignment.entries[1].row, seq) << c.tpl;
    ASSERT_EQ(p.moved.size(), 1u);
    EXPECT_EQ(p.moved[0].after, c.after);
    EXPECT_EQ(p.moved[0].paired_with, c.paired_with);
    EXPECT_EQ(p.moved[0].length, 4);
    EXPECT_EQ(describe_moves(p.moved), "");
    EXPECT_EQ(describe_paired(p.moved), "after target residue " + std::to_string(c.after) +
                                            " with the insertion after target residue " +
                                            std::to_string(c.paired_with));
  }
  // A longer insertion keeps what the deletion does not take: 4 of its 6.
  const PlacedGaps longer = place_gaps(rows({{"A", "ACDEFGHIKLMNPQRSTVW------YACDEFGHIK"},
                                             {"T", "ACDEFGHIKL----MNPQRSTVWAAYACDEFGHIK"}}),
                                       straight(29), blosum62(), rules);
  EXPECT_EQ(longer.alignment.entries[0].row, "ACDEFGHIKLMNPQRSTVW--YACDEFGHIK");
  EXPECT_EQ(longer.alignment.entries[1].row, "ACDEFGHIKLMNPQRSTVWAAYACDEFGHIK");

  // Left to the usual placement: stems that can be closed; a stretch longer
  // than pair_window; a target cysteine on a template cysteine in it.
  std::vector<std::optional<CaPosition>> bulge = straight(29);
  for (int i = 10; i < 14; ++i) bulge[i] = CaPosition{3.8 * 9 + 1.9, 3.8 * (i - 9), 0};
  for (int i = 14; i < 29; ++i) bulge[i] = CaPosition{3.8 * (i - 4) - 2.0, 0, 0};
  GapPlacementRules narrow = rules;
  narrow.pair_window = 4;
  const auto paired = [&](const std::string& t, const std::string& q, const std::vector<std::optional<CaPosition>>& ca,
                          const GapPlacementRules& r) {
    const PlacedGaps p = place_gaps(rows({{"A", t}, {"T", q}}), ca, blosum62(), r);
    return std::any_of(p.moved.begin(), p.moved.end(), [](const MovedGap& g) { return g.paired_with > 0; });
  };
  const std::string t = "ACDEFGHIKLMNPQRSTVW----YACDEFGHIK", q = "ACDEFGHIKL----MNPQRSTVWYACDEFGHIK";
  EXPECT_TRUE(paired(t, q, straight(29), rules));
  EXPECT_FALSE(paired(t, q, bulge, rules));
  EXPECT_FALSE(paired(t, q, straight(29), narrow));
  EXPECT_FALSE(paired("ACDEFGHIKLMNPQRSCVW----YACDEFGHIK", "ACDEFGHIKL----MNCQRSTVWYACDEFGHIK", straight(29), rules));
}

TEST(GapPlacement, ShortStretchBetweenLongGapsLeavesItsTemplateWhereOthersAlign) {
  const Island is;
  const std::vector<char> all(24, 1);
  const PlacedGaps p =
      place_gaps(rows({{"A", is.tpl}, {"T", is.trg}}), straight(24), blosum62(), stretch_rules_only(), all);
  ASSERT_EQ(p.moved.size(), 1u);
  EXPECT_TRUE(p.moved[0].island);
  EXPECT_EQ(p.moved[0].open_first, 14);
  EXPECT_EQ(p.moved[0].open_last, 18);
  EXPECT_EQ(p.alignment.entries[0].row, "KLMNPQRS----------ACDEFGHIKLMNPQRS");
  EXPECT_EQ(p.alignment.entries[1].row, "KLMNPQRSVWYACDEFGH----------MNPQRS");
  EXPECT_EQ(describe_opened(p.moved, true), "14-18");
  EXPECT_EQ(describe_opened(p.moved), "");
  EXPECT_EQ(describe_moves(p.moved), "");

  // Kept: no other template; another that leaves a residue of the stretch
  // unaligned; a stretch longer than island_length; gaps shorter than
  // island_gap; a target cysteine on a template cysteine in it; a stretch
  // with no pair before its first gap (the gap is the chain's end).
  const auto kept = [&](const std::string& t, const std::string& q, const GapPlacementRules& rules,
                        const std::vector<char>& covered) {
    return place_gaps(rows({{"A", t}, {"T", q}}), straight(t), blosum62(), rules, covered).moved.empty();
  };
  std::vector<char> hole = all;
  hole[15] = 0;
  GapPlacementRules short_stretches = stretch_rules_only(), long_gaps = stretch_rules_only();
  short_stretches.island_length = 4;
  long_gaps.island_gap = 6;
  EXPECT_FALSE(kept(is.tpl, is.trg, stretch_rules_only(), all));
  EXPECT_TRUE(kept(is.tpl, is.trg, stretch_rules_only(), {}));
  EXPECT_TRUE(kept(is.tpl, is.trg, stretch_rules_only(), hole));
  EXPECT_TRUE(kept(is.tpl, is.trg, short_stretches, all));
  EXPECT_TRUE(kept(is.tpl, is.trg, long_gaps, all));
  EXPECT_TRUE(kept("KLMNPQRS-----ACCEFGHIKLMNPQRS", "KLMNPQRSVWYACDCFGH-----MNPQRS", stretch_rules_only(), all));
  EXPECT_TRUE(kept("-----ACDEFGHIKLMNPQRS", "VWYACDEFGH-----MNPQRS", stretch_rules_only(), all));
}

// Random pairings with short stretches freed often: each row keeps its
// residues in order, and every pair left was a pair before (a stretch taken
// off its template pairs nothing anew).
TEST(GapPlacement, StretchesTakenOffPairNothingAnew) {
  std::mt19937 random(11);
  GapPlacementRules rules = stretch_rules_only();
  rules.island_gap = 1;
  rules.island_length = 4;
  const auto pairs = [](const std::string& t, const std::string& q) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t j = 0, a = 0, b = 0; j < t.size(); ++j) {
      if (t[j] != '-' && q[j] != '-') out.emplace_back(a, b);
      a += t[j] != '-';
      b += q[j] != '-';
    }
    return out;
  };
  int freed = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::string tpl, trg;
    for (int j = 0; j < 40; ++j) {
      const int kind = static_cast<int>(random() % 4);  // 0: insertion, 1: deletion, else a pair
      tpl += kind == 0 ? '-' : "KLMNPQ"[random() % 6];
      trg += kind == 1 ? '-' : "KLMNPQ"[random() % 6];
    }
    const std::vector<char> all(40, 1);
    const PlacedGaps p = place_gaps(rows({{"A", tpl}, {"T", trg}}), straight(tpl), blosum62(), rules, all);
    const std::string &t2 = p.alignment.entries[0].row, &q2 = p.alignment.entries[1].row;
    ASSERT_EQ(t2.size(), q2.size());
    std::string r1 = tpl, r2 = t2, s1 = trg, s2 = q2;
    std::erase(r1, '-'), std::erase(r2, '-'), std::erase(s1, '-'), std::erase(s2, '-');
    EXPECT_EQ(r2, r1) << tpl << " / " << trg;
    EXPECT_EQ(s2, s1) << tpl << " / " << trg;
    const auto before = pairs(tpl, trg), after = pairs(t2, q2);
    for (const auto& pr : after) EXPECT_TRUE(std::find(before.begin(), before.end(), pr) != before.end()) << tpl << " / " << trg;
    std::size_t lost = 0;
    for (const MovedGap& m : p.moved) lost += static_cast<std::size_t>(m.open_last - m.open_first + 1);
    EXPECT_EQ(after.size() + lost, before.size()) << tpl << " / " << trg;
    freed += static_cast<int>(p.moved.size());
  }
  EXPECT_GT(freed, 0);
}

TEST(GapPlacement, SeveralTemplatesTakeAShortStretchOffTheTemplateThatHasIt) {
  // Template B aligns every target residue without a gap.
  const Island is;
  const ModelAlignment a = rows({{"A", is.tpl},
                                 {"B", "KLMNPQRSVWYACDEFGH-----MNPQRS"},
                                 {"T", is.trg}});
  const PlacedGaps p = place_gaps(a, std::vector<std::vector<std::optional<CaPosition>>>{straight(24), straight(24), {}},
                                  blosum62(), stretch_rules_only());
  ASSERT_EQ(p.moved.size(), 1u);
  EXPECT_EQ(describe_opened(p.moved, true), "14-18 (A)");
  EXPECT_EQ(p.alignment.entries[0].row, "KLMNPQRS----------ACDEFGHIKLMNPQRS");
  EXPECT_EQ(p.alignment.entries[1].row, "KLMNPQRSVWYACDEFGH----------MNPQRS");
  EXPECT_EQ(p.alignment.entries[2].row, "KLMNPQRSVWYACDEFGH----------MNPQRS");
}

}  // namespace
}  // namespace modelling
