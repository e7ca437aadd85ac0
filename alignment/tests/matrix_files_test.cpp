// Matrix files and matrix tables against a golden file, and the layout rules
// that the readers of matrix files rely on.
#include "alignment/matrix_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <string>
#include <vector>

#include "alignment/tests/aln_fixture.h"

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) (s += l) += '\n';
  return s;
}

// Labels of 12 characters (cut to 10 and 8), one with leading blanks, and a
// matrix whose values run from negative to too wide for their fields.
const std::vector<std::string> kLabels = {"globin_alpha", "  mb", "lysozyme_c12"};
const std::vector<float> kReal = {0.0f,    12.345f, -2.5f,  // column 1
                                  2.5f,    1.0f,    99999.0f,
                                  -999.99f, 0.5f,   3.14159f};
const std::vector<int> kInt = {141, 50, 3, 37, 153, 4, 1000, -99, 129};

TEST(MatrixFiles, EveryWriterMatchesTheGoldenFile) {
  TestRun t;
  std::vector<int> nid(3);
  std::string out;
  out += "writ3mat\n" + joined(writ3mat(kLabels, 3, 3, kReal.data()));
  out += "writi3mat\n" + joined(writi3mat(kLabels, 3, 3, kInt.data()));
  out += "writmat\n" + joined(writmat(kLabels, 3, 3, kReal.data()));
  out += "writi2mat\n" + joined(writi2mat(kLabels, 3, 3, kInt.data()));
  out += "writ4mat\n" + joined(writ4mat(kLabels, 3, 3, kReal.data()));
  const std::vector<std::string> classes = {"A", "B", "-"};
  const std::vector<int> counts = {50, 3, 1, 7, 20, 0, 2, 2, 9};
  out += "writimat\n" + joined(writimat(classes, 3, 3, counts.data(), 1, nid, 1));
  EXPECT_EQ(nid, (std::vector<int>{9, 5, 1}));
  out += "empty\n" + joined(writi3mat({}, 0, 1, nullptr)) + joined(writmat({}, 0, 1, nullptr));
  std::vector<float> m = kReal;
  const std::string file = testing::TempDir() + "/writ5mat.mat";
  ASSERT_TRUE(writ5mat(14, file, kLabels, 3, 3, m.data()));
  out += "writ5mat\n" + slurp(file);
  EXPECT_EQ(m[1], m[3]);  // the caller's matrix is left symmetric, upper triangle wins
  EXPECT_EQ(m[3], 2.5f);
  const std::string golden = TESSARIN_SOURCE_DIR "/alignment/tests/golden/matrices.txt";
  if (std::getenv("UPDATE_GOLDEN")) std::ofstream(golden) << out;
  EXPECT_EQ(out, slurp(golden));
}

TEST(MatrixFiles, LongRowsGoOnOverLinesOf999Values) {
  const int n = 1000;
  std::vector<int> m(size_t(n) * n, 7);
  std::vector<std::string> labels(n, "x");
  const std::vector<std::string> file = writi3mat(labels, n, n, m.data());
  ASSERT_EQ(file.size(), size_t(1 + 2 * n));
  EXPECT_EQ(file[1].size(), size_t(10 + 4 * 999));
  EXPECT_EQ(file[2], "   7");
  const std::vector<std::string> table = writi2mat(labels, n, n, m.data(), 1);
  EXPECT_EQ(table[0].size(), size_t(9 + 8 * 999));
  EXPECT_EQ(table[1], "       x");  // the header's last label, on a line of its own
}

}  // namespace
