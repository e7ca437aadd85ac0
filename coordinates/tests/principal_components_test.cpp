// PRINCIPAL_COMPONENTS: the matrix-file reader, the metric and the embedding.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "coordinates/principal_components.h"
#include "state/test_run.h"

namespace {

// The directory is made on each call, which does nothing once it exists. The same name gives the
// same path, so a later write replaces the earlier file.
std::string temp(const std::string& name) {
  const std::string dir = ::testing::TempDir() + "pca_test";
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

// A file that cannot be opened reads as empty text, which coordinates() turns into an empty list.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string write(const std::string& name, const std::string& text) {
  const std::string path = temp(name);
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the path is handed to the reader.
  std::ofstream(path) << text;
  return path;
}

// The coordinates of each item from the written file.
std::vector<std::array<double, 2>> coordinates(const std::string& text) {
  std::vector<std::array<double, 2>> xy;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The first 17 characters hold the item's number and label. A shorter line that is neither
    // empty nor a # line makes substr throw.
    std::istringstream f(line.substr(17));
    std::array<double, 2> p{};
    f >> p[0] >> p[1];
    xy.push_back(p);
  }
  return xy;
}

}  // namespace

TEST(PrincipalComponents, RightTriangleIsReproduced) {
  TestRun t;
  const std::string in = write("tri.mat",
                               "   3\n"
                               "a               0.0000    3.0000    4.0000\n"
                               "b               3.0000    0.0000    5.0000\n"
                               "c               4.0000    5.0000    0.0000\n");
  const std::string out = temp("tri.dat");
  ASSERT_TRUE(principal_components(11, 14, in, out, 2));
  const auto xy = coordinates(slurp(out));
  ASSERT_EQ(xy.size(), 3u);
  // Distances are compared, not coordinates, because an embedding is fixed only up to rotation and
  // reflection. The 3-4-5 triangle has its right angle at a and fits in two dimensions exactly.
  const double d[3][3] = {{0, 3, 4}, {3, 0, 5}, {4, 5, 0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(std::hypot(xy[i][0] - xy[j][0], xy[i][1] - xy[j][1]), d[i][j], 2e-4);
  }
  // Centred on the origin.
  EXPECT_NEAR(xy[0][0] + xy[1][0] + xy[2][0], 0.0, 3e-4);
  EXPECT_NEAR(xy[0][1] + xy[1][1] + xy[2][1], 0.0, 3e-4);
  const std::string log = t.take_log();
  // The cumulative fraction reaches 1 with the second eigenvalue.
  EXPECT_NE(log.find("   2 "), std::string::npos);
  EXPECT_NE(log.find("          1.000000\n   3"), std::string::npos) << log;
  // The two header lines take 17 and 31 characters with their newlines, 48 in all.
  EXPECT_EQ(slurp(out).substr(0, 48), "#COLUMNS N S N N\n#  # LABEL         COORDINATES\n");
}

TEST(PrincipalComponents, UnitSquare) {
  TestRun t;
  // The second row is separated by commas, the others by blanks; both must read alike.
  const std::string in = write("sq.mat",
                               "4\n"
                               "p1        0 1 1.414214 1\n"
                               "p2        1,0,1,1.414214\n"
                               "p3        1.414214 1 0 1\n"
                               "p4        1 1.414214 1 0\n");
  const std::string out = temp("sq.dat");
  ASSERT_TRUE(principal_components(11, 14, in, out, 2));
  // The two eigenvalues are equal, so the axes may lie at any angle in the plane. Only the
  // distance from the centre is fixed: half the diagonal, 1.414214 / 2 = 0.7071.
  for (const auto& p : coordinates(slurp(out)))
    EXPECT_NEAR(std::hypot(p[0], p[1]), 0.7071, 1e-3);
  const std::string log = t.take_log();
  // With the sides along the axes each coordinate is +-0.5, so each eigenvalue is 4 * 0.25 = 1.
  EXPECT_NE(log.find("   1          1.00000"), std::string::npos) << log;
  EXPECT_NE(log.find("   2          1.00000"), std::string::npos) << log;
}

TEST(PrincipalComponents, BadMatrixFiles) {
  struct Case {
    const char* text;
    int message;
  };
  // 932 is for a count that is absent, not a number or not positive, 933 for fewer rows than the
  // count promises, 934 for a row with a missing or unreadable distance. The count of 2000000000
  // must end in 933 too, although its square is far beyond an int.
  const Case cases[] = {
      {"", 932},
      {"x\n", 932},
      {"0\n", 932},
      {"-3\n", 932},
      {"3\na          0 1 2\nb          1 0 1\n", 933},
      {"2000000000\na 0\n", 933},
      {"2\na          0 1\nb          1\n", 934},
      {"2\na          0 1\nb          1 zero\n", 934},
  };
  for (const Case& c : cases) {
    TestRun t;
    // The raised limit lets the error come back as a false result instead of ending the run.
    t.top().i(topvar::STOP_ON_ERROR) = 99;
    const std::string in = write("bad.mat", c.text);
    const std::string out = temp("bad.dat");
    // The cases share one output name, so an old file must go first for the last check to show
    // that this call wrote none.
    std::filesystem::remove(out);
    EXPECT_FALSE(principal_components(11, 14, in, out, 2)) << c.text;
    EXPECT_NE(t.take_log().find(std::to_string(c.message) + "E>"), std::string::npos) << c.text;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// With all distances zero the eigenvalues sum to zero, and a fraction of that sum would be 0 / 0.
// The call must still succeed, with a warning and zeros in the table instead of NaN.
TEST(PrincipalComponents, AllDistancesZero) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::string in = write("zero.mat", "2\na          0 0\nb          0 0\n");
  const std::string out = temp("zero.dat");
  ASSERT_TRUE(principal_components(11, 14, in, out, 2));
  const std::string log = t.take_log();
  EXPECT_NE(log.find("935W>"), std::string::npos) << log;
  EXPECT_EQ(log.find("NaN"), std::string::npos) << log;
  EXPECT_NE(log.find("   1          0.000000          0.000000          0.000000"),
            std::string::npos)
      << log;
}

TEST(PrincipalComponents, NonEuclideanMatrixHasNegativeEigenvalues) {
  TestRun t;
  // The triangle inequality fails: 1 + 1 < 5.
  const std::string in = write("neg.mat", "3\na          0 1 5\nb          1 0 1\nc          5 1 0\n");
  const std::string out = temp("neg.dat");
  ASSERT_TRUE(principal_components(11, 14, in, out, 2));
  DistanceMatrix m;
  ASSERT_TRUE(rddist("3\na          0 1 5\nb          1 0 1\nc          5 1 0\n", "neg", m));
  // Entries 0, 4 and 8 are the diagonal of the 3 x 3 metric: 17/3, -7/3 and 17/3, which sum to 54
  // / 6 = 9.
  const std::vector<float> g = get_metric(m);
  // G = -1/2 J D2 J: its trace is sum d_ij^2 / (2n) over all pairs (i, j).
  EXPECT_NEAR(g[0] + g[4] + g[8], (1 + 25 + 1) * 2 / 6.0, 1e-4);
  // The eigenvalues are 12.5, 0 and -3.5; the minus sign after blanks in the log is the negative
  // one.
  EXPECT_NE(t.take_log().find("      -"), std::string::npos);
}
