// Weighted pair-group average clustering: merge order, heights and the
// trace written for every pair offered.
#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

#include "alignment/clustering.h"
#include "state/test_run.h"

namespace {

// Builds a symmetric n by n matrix, stored by columns, from pairs of items numbered from 1. Each
// distance is written twice: for n = 3 the pair (1, 3) goes to elements 6 and 2. The diagonal and
// pairs not given stay 0.
std::vector<float> square(int n, std::initializer_list<std::tuple<int, int, float>> d) {
  std::vector<float> m(static_cast<std::size_t>(n * n), 0.0f);
  for (const auto& [i, j, v] : d) m[(i - 1) + (j - 1) * n] = m[(j - 1) + (i - 1) * n] = v;
  return m;
}

TEST(Wpga, MergesMutualNearestPairsAtTheMeanOfTheirDistances) {
  struct Case {
    int n;
    std::vector<float> d;
    std::vector<Merge> merges;
  };
  // A cluster goes by its lowest item, so {1, 3, 5.0f} joins the cluster (1, 2) to item 3. A
  // single item has nothing to merge with and gives an empty list.
  const Case cases[] = {
      // The merged pair (1, 2) is (4 + 6) / 2 = 5 from item 3.
      {3, square(3, {{1, 2, 1.0f}, {1, 3, 4.0f}, {2, 3, 6.0f}}), {{1, 2, 1.0f}, {1, 3, 5.0f}}},
      // Two tight pairs merge in one pass, then the two clusters.
      {4,
       square(4, {{1, 2, 1.0f}, {3, 4, 2.0f}, {1, 3, 9.0f}, {1, 4, 9.0f}, {2, 3, 9.0f},
                  {2, 4, 9.0f}}),
       {{1, 2, 1.0f}, {3, 4, 2.0f}, {1, 3, 9.0f}}},
      // Ties: the lowest item is the nearest.
      {3, square(3, {{1, 2, 2.0f}, {1, 3, 2.0f}, {2, 3, 2.0f}}), {{1, 2, 2.0f}, {1, 3, 2.0f}}},
      {1, {0.0f}, {}},
  };
  for (const Case& c : cases) {
    TestRun t;
    std::vector<float> d = c.d;
    const std::vector<Merge> got = wpga(d, c.n, c.n);
    // The sizes must agree before the loop, which indexes both lists by k.
    ASSERT_EQ(got.size(), c.merges.size()) << c.n;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].a, c.merges[k].a);
      EXPECT_EQ(got[k].b, c.merges[k].b);
      EXPECT_FLOAT_EQ(got[k].height, c.merges[k].height);
    }
  }
}

TEST(Wpga, TraceAndMergeLines) {
  TestRun t;
  std::vector<float> d = square(3, {{1, 2, 1.0f}, {1, 3, 4.0f}, {2, 3, 6.0f}});
  wpga(d, 3, 3);
  // Each pass here offers one pair and then merges it: first 1 and 2 at 1, then 1 and 3 at (4 + 6)
  // / 2 = 5.
  EXPECT_EQ(t.log(),
            "        1.00000        1.00000        0.00000\n"
            "          1    2        1.00000\n"
            "        5.00000        5.00000        0.00000\n"
            "          1    3        5.00000\n");
}

TEST(Wpga, DistancesThatNeverCompareEndTheClustering) {
  TestRun t;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A comparison with NaN is false, so no item finds a nearest one; the call has to return without
  // a merge instead of looping on.
  std::vector<float> d = square(3, {{1, 2, nan}, {1, 3, nan}, {2, 3, nan}});
  EXPECT_TRUE(wpga(d, 3, 3).empty());
}

}  // namespace
