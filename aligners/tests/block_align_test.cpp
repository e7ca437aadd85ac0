#include "aligners/block_align.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "aligners/aligner_commands.h"
#include "aligners/tests/aln_cases.h"

namespace {

class Block : public AlignerTest {
 protected:
  BlockOptions options(const std::string& mode) {
    BlockOptions o;
    o.metric_file = identity_metric();
    o.nb1 = 1;
    o.dp = {-5.0f, -1.0f, 100, -1.0f, 0, false, 0.0f};
    o.mode = mode;
    return o;
  }
  BlockResult run(BlockOptions& o, int nseq) {
    la.assign(size_t(v.maxres), 0);
    lb.assign(size_t(v.maxres), 0);
    return alnseq(t.run().units, 11, 14, t.run().residues, v, rc, nseq, t.run().align.noaln, o, la, lb);
  }
  std::vector<int> la, lb;
};

TEST_F(Block, TwoSequencesScoreAlikeInEveryModeAndMerge) {
  // With one entry in each block the three modes give the same position
  // scores; the file holds L1 + 1 lines over the compacted blocks.
  std::vector<std::string> files;
  for (std::string mode : {"BLOCK", "ALIGNMENT", "LAST"}) {
    set_rows({"AC-DE", "ACW--"});
    BlockOptions o = options(mode);
    o.write_matrix = true;
    o.matrix_output = temp(mode + ".mat");
    run(o, 2);
    files.push_back(slurp(o.matrix_output));
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[0], files[2]);
  EXPECT_EQ(std::count(files[0].begin(), files[0].end(), '\n'), 5);
  EXPECT_EQ(files[0].substr(0, 12), "     4     3");

  set_rows({"AC-DE", "ACW--"});
  t.run().align.noaln = 1;
  BlockOptions o = options("BLOCK");
  const BlockResult r = run(o, 2);
  EXPECT_TRUE(r.aligned);
  // D opposite a gap and E with W ties with D with W and E opposite a gap:
  // the end cell takes the diagonal.
  EXPECT_EQ(rows(2), (std::vector<std::string>{"ACDE", "AC-W"}));
  EXPECT_FLOAT_EQ(r.score, 20.0f - 6.0f - 2.0f);
  EXPECT_EQ(t.run().align.noaln, 0);
}

TEST_F(Block, MergedEntriesKeepTheirChainBreaks) {
  // Each break stands after the same residues as in the input, in a column
  // of breaks and gaps put in between the residues it separates (one for
  // several entries where their places overlap); with the break columns
  // taken out, the alignment and its score are those without any breaks.
  struct Case {
    int nb1;
    std::vector<std::string> in, out;
  } cases[] = {
      {1, {"ACDEF/GHIKL", "ACDEF/GHIKL"}, {"ACDEF/GHIKL", "ACDEF/GHIKL"}},
      {1, {"ACDEF/GHIKL", "ACD/GHIKL"}, {"ACDEF/GHIKL", "ACD--/GHIKL"}},
      {1, {"ACD/GHIKL", "ACDEF/GHIKL"}, {"ACD--/GHIKL", "ACDEF/GHIKL"}},
      {1, {"ACDEF/GHIKL", "ACDEFGHIKL"}, {"ACDEF/GHIKL", "ACDEF-GHIKL"}},
      {1, {"/ACDEFGH", "ACDEFGH/"}, {"/ACDEFGH-", "-ACDEFGH/"}},
      {1, {"ACDEF/GH/IKLM", "ACDEFGHIKLM"}, {"ACDEF/GH/IKLM", "ACDEF-GH-IKLM"}},
      {2, {"ACD/EF", "AC-/EF", "ACDEF"}, {"ACD/EF", "AC-/EF", "ACD-EF"}},
  };
  for (const Case& c : cases) {
    const int n = int(c.in.size());
    std::vector<std::string> plain = c.in;
    for (std::string& r : plain) r.erase(std::remove(r.begin(), r.end(), '/'), r.end());
    BlockOptions o = options("BLOCK");
    o.nb1 = c.nb1;
    set_rows(plain);
    const BlockResult without = run(o, n);
    const std::vector<std::string> expected = rows(n);
    set_rows(c.in);
    const BlockResult with = run(o, n);
    const std::string what = c.in[0] + " " + c.in[1];
    EXPECT_TRUE(with.aligned) << what;
    EXPECT_EQ(with.score, without.score) << what;
    EXPECT_EQ(rows(n), c.out) << what;
    EXPECT_EQ(*v.naln, int(c.out[0].size())) << what;
    EXPECT_EQ(without_break_columns(rows(n)), expected) << what;
    for (int s = 1; s <= n; ++s) {
      EXPECT_EQ(breaks_after(row(s)), breaks_after(c.in[size_t(s - 1)])) << what << " " << s;
      for (int p = 1; p <= *v.naln; ++p)
        if (v.ialn(p, s) > 0) {
          EXPECT_EQ(v.invaln(v.ialn(p, s), s), p) << what;
        }
    }
  }
}

TEST_F(Block, OnePairOfEntriesAlignsAlikeWithAndWithoutTheScoreMatrix) {
  // Where one entry of each block gives every position score (one against
  // one, paired entries with a block of one, the last entries), the kernel
  // reads the residue types directly; the result is that of the run that
  // builds (and writes) the matrix of position scores, message 235 included.
  const std::vector<std::string> set = {"GACW-DEKLM", "-ACWWDQKL-", "KACDEKLMW-", "MACWDE-KLW"};
  struct Case {
    const char* mode;
    int nb1, nseq;
  } cases[] = {{"BLOCK", 1, 2}, {"ALIGNMENT", 1, 2}, {"ALIGNMENT", 1, 3}, {"ALIGNMENT", 2, 3},
               {"LAST", 1, 2}, {"LAST", 2, 4}, {"LAST", 3, 4}};
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> rows_of;
    std::vector<std::string> logs;
    std::vector<BlockResult> results;
    for (bool matrix : {false, true}) {
      set_rows(std::vector<std::string>(set.begin(), set.begin() + c.nseq));
      BlockOptions o = options(c.mode);
      o.nb1 = c.nb1;
      o.dp.diagonal = 3;
      o.write_matrix = matrix;
      o.matrix_output = temp("pair.mat");
      t.take_log();
      results.push_back(run(o, c.nseq));
      rows_of.push_back(rows(c.nseq));
      logs.push_back(t.take_log());
    }
    const std::string what = std::string(c.mode) + " " + std::to_string(c.nb1) + "/" + std::to_string(c.nseq);
    EXPECT_EQ(results[0].score, results[1].score) << what;
    EXPECT_EQ(results[0].aligned, results[1].aligned) << what;
    EXPECT_EQ(rows_of[0], rows_of[1]) << what;
    EXPECT_EQ(logs[0].find("235"), logs[1].find("235")) << what;
    EXPECT_EQ(logs[0].find("235") != std::string::npos, std::string(c.mode) == "ALIGNMENT" && 2 * c.nb1 != c.nseq)
        << what;
  }
}

TEST_F(Block, EachBlockKeepsItsAlignmentWithoutItsEmptyColumns) {
  // Block 1 has a column that is a gap in both its entries: it is removed and
  // comes back only where block 2 needs it.
  set_rows({"AC-DE", "AC-DE", "ACDE", "AWDE"});
  BlockOptions o = options("BLOCK");
  o.nb1 = 2;
  run(o, 4);
  EXPECT_EQ(rows(4), (std::vector<std::string>{"ACDE", "ACDE", "ACDE", "AWDE"}));
  set_rows({"AC-DE", "AC-DE", "ACKDE"});
  run(o, 3);
  EXPECT_EQ(rows(3), (std::vector<std::string>{"AC-DE", "AC-DE", "ACKDE"}));
}

TEST_F(Block, PositionScores) {
  ResidueMatrix rr;
  float sense = 0.0f;
  rdrrwght(t.run().residues, 11, identity_metric(), rr, sense);
  const MetricTypes mt = metric_types(t.run().residues);
  // A gap of one entry of a block counts as the gap type (worst value, -2);
  // a letter the residue library does not know scores as glycine.
  set_rows({"A", "-", "A", "J", "G"});
  EXPECT_FLOAT_EQ(distseq2(v, mt, 1, 2, 3, 3, 1, 1, rr), (10.0f - 2.0f) / 2);
  EXPECT_FLOAT_EQ(distseq2(v, mt, 4, 4, 5, 5, 1, 1, rr), 10.0f);
  // distseq3 pairs the k-th entries, no more pairs than the smaller block has.
  EXPECT_FLOAT_EQ(distseq3(v, mt, 1, 2, 3, 3, 1, 1, rr), 10.0f);
  EXPECT_FLOAT_EQ(distseq3(v, mt, 1, 2, 3, 4, 1, 1, rr), (10.0f - 2.0f) / 2);
  EXPECT_FLOAT_EQ(distseq4(v, mt, 2, 3, 1, 1, rr), -2.0f);
  EXPECT_FLOAT_EQ(distseq2(v, mt, 1, 0, 3, 3, 1, 1, rr), 0.0f);  // an empty block
}

TEST_F(Block, AlignmentModeLeavesTheBlocksCompactedAndUnmerged) {
  set_rows({"A-CDE", "AC--E"});
  BlockOptions o = options("ALIGNMENT");
  const BlockResult r = run(o, 2);
  EXPECT_TRUE(r.aligned);
  EXPECT_EQ(r.mode, 2);
  EXPECT_EQ(*v.naln, 4);
  std::vector<int> e1, e2;
  for (int p = 1; p <= 5; ++p) {
    e1.push_back(v.ialn(p, 1));
    e2.push_back(v.ialn(p, 2));
  }
  EXPECT_EQ(e1, (std::vector<int>{1, 2, 3, 4, 0}));
  EXPECT_EQ(e2, (std::vector<int>{1, 2, 3, 0, 0}));
  EXPECT_EQ(std::vector<int>(la.begin(), la.begin() + 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(lb.begin(), lb.begin() + 4), (std::vector<int>{1, 2, 0, 3}));
  EXPECT_EQ(std::string(v.caln_col(1), 5), "A-CDE");  // the letters are not rebuilt
  // Blocks of unequal size: message 235, and the scores use the pairs there are.
  set_rows({"ACDE", "ACDE", "ACDE"});
  o.nb1 = 2;
  run(o, 3);
  EXPECT_NE(t.take_log().find("alnseq__235E>"), std::string::npos);
}

TEST_F(Block, TheEntriesKeepTheirOwnResidues) {
  // B and Z are scored as N and Q, every unusual residue (X, the block
  // residue '.', water 'w') as glycine: the alignment and its score are
  // those of the entries so cleaned, but each entry keeps its own letters and
  // types, whether the blocks are merged or only aligned.
  const std::vector<std::string> in = {"MKRXGLDBFTZ.", "MKRGLDNwFTQS"};
  const std::vector<std::string> cleaned = {"MKRGGLDNFTQG", "MKRGLDNGFTQS"};
  for (const std::string mode : {"BLOCK", "LAST", "ALIGNMENT"}) {
    set_rows(cleaned);
    BlockOptions o = options(mode);
    const BlockResult plain = run(o, 2);
    const std::vector<std::string> layout = rows(2);
    set_rows(in);
    const std::vector<int> types1 = types(1), types2 = types(2);
    const BlockResult r = run(o, 2);
    EXPECT_EQ(r.aligned, plain.aligned) << mode;
    EXPECT_FLOAT_EQ(r.score, plain.score) << mode;
    EXPECT_EQ(types(1), types1) << mode;
    EXPECT_EQ(types(2), types2) << mode;
    if (mode == "ALIGNMENT") {
      // The blocks are left as they lay: the text is the input's.
      EXPECT_EQ(std::string(v.caln_col(1), in[0].size()), in[0]);
      EXPECT_EQ(std::string(v.caln_col(2), in[1].size()), in[1]);
      continue;
    }
    EXPECT_EQ(rows(2), (std::vector<std::string>{with_residues(layout[0], in[0]), with_residues(layout[1], in[1])}))
        << mode;
    for (int s = 1; s <= 2; ++s)
      for (int i = 1; i <= v.nresn(s); ++i) EXPECT_EQ(v.caln(v.invaln(i, s), s), v.ccaln(i, s)) << mode;
  }
}

TEST_F(Block, AnErrorOfItsOwnMergesNothingAnEarlierOneDoesNotStopIt) {
  // An error left from earlier in the run (ERROR_STATUS above 0 with
  // STOP_ON_ERROR higher) is not this alignment's.
  set_rows({"ACDE", "ADE"});
  t.top().i(topvar::ERROR_STATUS) = 1;
  BlockOptions o = options("BLOCK");
  BlockResult r = run(o, 2);
  EXPECT_TRUE(r.aligned);
  EXPECT_EQ(rows(2), (std::vector<std::string>{"ACDE", "A-DE"}));
  // A metric file whose header is wrong (267) is an error of its own.
  set_rows({"ACDE", "AWE"});
  t.top().i(topvar::ERROR_STATUS) = 0;
  std::string metric = slurp(o.metric_file);
  metric.replace(0, metric.find('\n'), "#NEITHER");
  o.metric_file = write_temp("neither.sim.mat", metric);
  r = run(o, 2);
  EXPECT_TRUE(r.complete);
  EXPECT_FALSE(r.aligned);
  EXPECT_EQ(row(2), "AWE-");
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);
  o = options("BLOCK");
  // OVERHANG not below DIAGONAL is reported and the alignment goes on.
  t.top().i(topvar::ERROR_STATUS) = 0;
  t.take_log();
  o.dp.diagonal = 2;
  o.dp.overhang = 2;
  EXPECT_TRUE(run(o, 2).aligned);
  EXPECT_NE(t.take_log().find("alnseq__248W>"), std::string::npos);
}

TEST_F(Block, Disperse) {
  // Gap columns go in at the zero entries of the list.
  set_rows({"ACD", "WY"});
  const std::vector<int> list = {1, 0, 2, 3, 0};
  int r = 3;
  disperse(list, 5, v.ialn_col(1), v.maxres, 1, r);
  EXPECT_EQ(r, 5);
  std::vector<int> got;
  for (int p = 1; p <= 6; ++p) got.push_back(v.ialn(p, 1));
  EXPECT_EQ(got, (std::vector<int>{1, 0, 2, 3, 0, 0}));
  EXPECT_EQ(v.ialn(1, 2), 1);  // other entries untouched
  // A list that does not end at the block's length: message 247.
  r = 3;
  disperse(std::vector<int>{1, 2}, 2, v.ialn_col(2), v.maxres, 1, r);
  EXPECT_NE(t.take_log().find("dispers_247E>"), std::string::npos);
}

TEST_F(Block, BurialTermFavoursHydrophobicResiduesAtBuriedPositions) {
  // Block 1 one template of four positions; block 2 two sequences, whose
  // all-gap column goes. The term adds weight x burial(i) x the mean
  // hydrophobicity of block 2 at j to the similarity scores.
  const std::vector<float> burial = {1.0f, -1.0f, 0.5f, 2.0f};
  auto matrix = [&](float weight) {
    set_rows({"ACDE", "IK-E", "LD-E"});
    BlockOptions o = options("BLOCK");
    o.write_matrix = true;
    o.matrix_output = temp("burial.mat");
    o.burial = burial.data();
    o.burial_weight = weight;
    run(o, 3);
    std::istringstream in(slurp(o.matrix_output));
    std::vector<float> v;
    for (float x; in >> x;) v.push_back(x);
    return v;
  };
  const std::vector<float> plain = matrix(0.0f), with = matrix(10.0f);
  ASSERT_EQ(plain.size(), 2u + 4u * 3u);
  ASSERT_EQ(with.size(), plain.size());
  EXPECT_EQ(with[0], 4.0f);  // the sizes
  EXPECT_EQ(with[1], 3.0f);
  const float h[3] = {(hydrophobicity(8) + hydrophobicity(10)) / 2,   // I and L
                      (hydrophobicity(9) + hydrophobicity(3)) / 2,    // K and D
                      hydrophobicity(4)};                             // E
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(with[2 + size_t(i) * 3 + size_t(j)] - plain[2 + size_t(i) * 3 + size_t(j)],
                  10.0f * burial[size_t(i)] * h[j], 0.011f)
          << i << " " << j;
  // The scale: isoleucine the most hydrophobic of the three, arginine the
  // least of all; anything but the 20 amino acids counts 0.
  EXPECT_GT(hydrophobicity(8), hydrophobicity(10));
  for (int t = 1; t <= 20; ++t) EXPECT_GE(hydrophobicity(t), hydrophobicity(15)) << t;
  EXPECT_EQ(hydrophobicity(0), 0.0f);
  EXPECT_EQ(hydrophobicity(21), 0.0f);
}

TEST_F(Block, ScoreMatrixFile) {
  // "(2i6)", then "(9999f8.2)" rows: a value of eight characters follows the
  // previous one without a blank, a wider one is asterisks.
  const std::vector<float> sc = {1.5f, 12345.67f, -123456.7f, 0.0f};
  const std::string file = temp("sc.mat");
  write_score_matrix(t.run().units, 14, file, sc.data(), 2, 2, 2);
  EXPECT_EQ(slurp(file), "     2     2\n    1.50********\n12345.67    0.00\n");
  std::vector<float> back;
  int l1 = 0, l2 = 0;

  // Read back (free format, each row from a new line).
  const std::string good = write_temp("good.mat", "2 3\n1 2\n 3\n4,5,6 extra\n");
  ASSERT_TRUE(read_score_matrix(11, good, 10, back, l1, l2));
  EXPECT_EQ(l1, 2);
  EXPECT_EQ(l2, 3);
  EXPECT_EQ(back, (std::vector<float>{1, 4, 2, 5, 3, 6}));
  // Bad files: each is reported and gives no matrix.
  const struct {
    const char* text;
    const char* message;
  } bad[] = {{"2 3\n1 2 3\n", "alnseq__270E>"},
             {"20 3\n", "alnseq__223E>"},
             {"2 -1\n", "alnseq__223E>"},
             {"x 3\n", "alnseq__270E>"},
             {"", "alnseq__270E>"}};
  for (const auto& c : bad) {
    t.take_log();
    EXPECT_FALSE(read_score_matrix(11, write_temp("bad.mat", c.text), 10, back, l1, l2)) << c.text;
    EXPECT_NE(t.take_log().find(c.message), std::string::npos) << c.text;
  }
  EXPECT_FALSE(read_score_matrix(11, temp("missing.mat"), 10, back, l1, l2));

  // ALIGN on a matrix read from a file of the wrong size aligns nothing.
  set_rows({"ACDE", "AWE"});
  BlockOptions o = options("BLOCK");
  o.read_matrix = true;
  o.matrix_input = write_temp("big.mat", "100 3\n");
  EXPECT_FALSE(run(o, 2).complete);
}

}  // namespace

namespace {

TEST_F(Block, MetricFileFoundWithItsExtensionAndDirectory) {
  // METRIC_FILE without ".mat" is found with it in DIRECTORY, and afterwards
  // holds the name under which it was found; DEFAULT builds the name.
  top_common& top = t.top();
  top.s(topvar::METRIC_FILE) = "as1.sim";
  top.s(topvar::DIRECTORY) = TESSARIN_SOURCE_DIR "/lib";
  EXPECT_EQ(find_metric_file(top), TESSARIN_SOURCE_DIR "/lib/as1.sim.mat");
  EXPECT_EQ(top.s(topvar::METRIC_FILE), TESSARIN_SOURCE_DIR "/lib/as1.sim.mat");
  const std::string dir = testing::TempDir();
  write_temp("fam.A00010002.mat", "#SIMILARITY\nA\n1\n");
  top.s(topvar::METRIC_FILE) = "DEFAULT";
  top.s(topvar::ROOT_NAME) = "fam";
  top.s(topvar::FILE_ID) = "DEFAULT";
  top.i(topvar::ID1) = 1;
  top.i(topvar::ID2) = 2;
  top.s(topvar::FILE_EXT) = "";
  top.s(topvar::DIRECTORY) = dir;
  EXPECT_NE(find_metric_file(top).find("fam.A00010002.mat"), std::string::npos);
}

}  // namespace
