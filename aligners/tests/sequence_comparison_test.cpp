#include "aligners/sequence_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aligners/tests/aln_cases.h"

namespace {

class SeqComp : public AlignerTest {
 protected:
  struct Out {
    std::string matrix, variability, log;
  };
  Out run(int n, const std::string& metric, int gaps, ModelBValues model = {}) {
    SeqCompOptions o;
    o.metric_file = metric;
    o.matrix_file = temp("cmp.mat");
    o.variability_file = temp("var.dat");
    o.allowed_gaps = gaps;
    t.take_log();
    sequence_comparison(t.run().units, 11, 14, t.run().residues, v, n, model, o);
    return {slurp(o.matrix_file), slurp(o.variability_file), t.take_log()};
  }
};

TEST_F(SeqComp, MatrixVariabilityAndReport) {
  set_rows({"ACDE", "AC-W", "A-DE"});
  v.code(1) = "lysozyme";
  v.code(2) = "lysozymes";
  v.resol(1) = 2.0f;
  v.resol(2) = -1.0f;
  v.resol(3) = 12.5f;
  const Out out = run(3, identity_metric(), 0);
  // Labels: six characters of the code, '@' and the resolution (at most 9.9,
  // an unknown one as 1.0); scores (10, 6, 10, 4 below) over the columns where
  // both have residues, written to the file as distances for clustering: the
  // largest score less each score, 0.0 on the diagonal.
  EXPECT_EQ(out.matrix,
            "   3\n"
            "lysozy@2.0    0.00    4.00    0.00\n"
            "lysozy@1.0    4.00    0.00    6.00\n"
            "e3@9.9        0.00    6.00    0.00\n");
  // Per position: the spread of the metric over the pairs without a gap.
  EXPECT_EQ(out.variability,
            "    1    0.00     3\n"
            "    2    0.00     1\n"
            "    3    0.00     1\n"
            "    4    5.66     3\n");
  EXPECT_NE(out.log.find("         lysozy@2lysozy@1e3@9.9  \n"
                         "lysozy@2   10.000   6.000  10.000\n"),
            std::string::npos)
      << out.log;
  EXPECT_NE(out.log.find("\n\n\nSEQCOMP: Sequence comparison : \n"
                         "         Residue-residue weights: " +
                         identity_metric() +
                         "\n"
                         "         Residue - gap score    :    -2.00\n"
                         "         Gap - gap score        :    10.00\n"
                         "         Number of allowed gaps :        0\n"),
            std::string::npos)
      << out.log;
  EXPECT_EQ(out.log.find("384"), std::string::npos);  // a similarity is not converted
}

TEST_F(SeqComp, EdgeCases) {
  // Two sequences that never both have residues: score 0.0 (the count taken
  // as 1), 10 from the self-score, and every position has k = 0 and v = 0.00.
  set_rows({"AC--", "--DE"});
  Out out = run(2, identity_metric(), 0);
  EXPECT_NE(out.matrix.find("e1@0.0        0.00   10.00"), std::string::npos) << out.matrix;
  EXPECT_EQ(out.variability, "    1    0.00     0\n    2    0.00     0\n    3    0.00     0\n    4    0.00     0\n");
  // With ALLOWED_GAPS 1 a residue facing a gap counts (residue - gap, -2):
  // 12 from the self-score.
  out = run(2, identity_metric(), 1);
  EXPECT_NE(out.matrix.find("e1@0.0        0.00   12.00"), std::string::npos) << out.matrix;
  // One sequence: its self-score in the log, distance 0.0 in the file.
  set_rows({"ACD"});
  out = run(1, identity_metric(), 0);
  EXPECT_EQ(out.matrix, "   1\ne1@0.0        0.00\n");
  EXPECT_NE(out.log.find("10.000"), std::string::npos) << out.log;
  // A distance matrix is turned into a similarity (largest - value): 384.
  set_rows({"AC", "AD"});
  const std::string dist = write_temp("d.mat", "#DISTANCE\nACD\n0 3 5\n3 0 4\n5 4 0\n");
  out = run(2, dist, 0);
  EXPECT_NE(out.log.find("sequenc_384W>"), std::string::npos);
  EXPECT_NE(out.log.find("   5.000   3.000"), std::string::npos) << out.log;  // scores 5 and 3
  EXPECT_NE(out.matrix.find("e1@0.0        0.00    2.00"), std::string::npos) << out.matrix;
}

TEST_F(SeqComp, VariabilityGoesIntoTheModelBValues) {
  // Three model residues of two atoms each; the first sequence's residue at
  // each position gives the position's variability to its atoms. A residue
  // beyond the model is reported once and changes nothing.
  set_rows({"ACDEF", "AWDEF", "AWDEF"});
  std::vector<float> biso(6, -1.0f);
  const std::vector<int> iatmr1 = {1, 3, 5};
  const Out out = run(3, identity_metric(), 0, {biso.data(), iatmr1.data(), 3, 6});
  const float v2 = 0.1f * std::sqrt(32.0f);  // values -2, -2 and 10 at position 2
  EXPECT_EQ(biso[0], 0.0f);
  EXPECT_NEAR(biso[2], v2, 1e-6);
  EXPECT_NEAR(biso[3], v2, 1e-6);
  EXPECT_EQ(biso[4], 0.0f);
  const size_t first = out.log.find("sequenc_385W>");
  ASSERT_NE(first, std::string::npos) << out.log;
  EXPECT_EQ(out.log.find("sequenc_385W>", first + 1), std::string::npos);
  EXPECT_NE(out.log.find("      4       4       3 e1", first), std::string::npos) << out.log;
}

}  // namespace
