#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/random.h"
#include "foundation/run_end.h"

namespace {

float deviate(int mj) { return static_cast<float>(mj) * 1.0e-9f; }

std::vector<float> draw_ran3(ranlib_common& rl, int& seed, int count) {
  std::vector<float> out;
  for (int i = 0; i < count; ++i) out.push_back(ran3(rl, seed));
  return out;
}

}  // namespace

// First values of the subtractive generator, worked out independently from
// the published algorithm (32-bit arithmetic).
TEST(Random, Ran3StreamFromKnownSeeds) {
  struct Case { int seed; std::vector<int> mj; };
  const Case cases[] = {
      {-1, {298227348, 715119168, 33021107, 874393600, 534194424}},
      {-12345, {860606660, 925464728, 418061483, 289637592, 142246568}},
      // |seed| above 161803398: the table is built from a negative start.
      {2000000000, {533923850, 323008803, 401103978, 459259507, 390269598}},
  };
  for (const Case& c : cases) {
    ranlib_common rl;
    int seed = c.seed;
    for (int mj : c.mj) EXPECT_EQ(ran3(rl, seed), deviate(mj)) << c.seed;
    EXPECT_EQ(seed, 1);
  }
}

TEST(Random, Ran3SeedRules) {
  // Only |seed| enters the table: -1 and a first call with 1 agree.
  ranlib_common a, b;
  int s1 = -1, s2 = 1;
  EXPECT_EQ(draw_ran3(a, s1, 3), draw_ran3(b, s2, 3));

  // A positive seed never reinitialises; a negative one restarts the stream.
  ranlib_common rl;
  int seed = -42;
  const std::vector<float> first = draw_ran3(rl, seed, 4);
  seed = 99;
  const std::vector<float> next = draw_ran3(rl, seed, 4);
  EXPECT_NE(next, first);
  EXPECT_EQ(seed, 99);
  seed = -42;
  EXPECT_EQ(draw_ran3(rl, seed, 4), first);
  EXPECT_EQ(seed, 1);
}

TEST(Random, WarmUpLeavesRandSeedAtOne) {
  for (int start : {-7, 0, 12345}) {
    int seed = start;
    ranlib_common rl;
    warm_up_random(rl, seed);
    EXPECT_EQ(seed, 1) << start;
    if (start == -7) {
      // The 201st value of the stream from -7.
      EXPECT_EQ(ran3(rl, seed), deviate(234994422));
    }
  }
}

TEST(Random, Ran3StaysBelowOne) {
  ranlib_common rl;
  int seed = -1;
  ran3(rl, seed);
  // Force the next difference to 999999999, which rounds to 1.0 in single
  // precision.
  Ran3State& st = rl.ran3;
  st.ma[st.inext % 55 + 1] = 999999999;
  st.ma[st.inextp % 55 + 1] = 0;
  const float u = ran3(rl, seed);
  EXPECT_LT(u, 1.0f);
  EXPECT_GT(u, 0.9999f);
}

TEST(Random, CongruentialGenerators) {
  int seed = 0;
  EXPECT_FLOAT_EQ(ran4(seed), 28411.0f / 134456.0f);
  EXPECT_EQ(seed, 28411);
  ran4(seed);
  EXPECT_EQ(seed, (8121 * 28411 + 28411) % 134456);
  // A negative seed follows the same steps (the remainder keeps the sign)
  // and gives numbers in [0, 1) all the same.
  seed = -77;
  for (int i = 0; i < 100; ++i) {
    const int before = seed;
    const float u = ran4(seed);
    EXPECT_EQ(seed, (8121LL * before + 28411) % 134456);
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
  }

  seed = 5;
  EXPECT_EQ(iran2(seed, 7, 7), 7);

  // Ranges whose products overflow 32 bits stay inside [lo, hi]; so does a
  // negative seed.
  for (int start : {1, 134455, -5000}) {
    seed = start;
    for (int i = 0; i < 2000; ++i) {
      const int k = iran2(seed, 1, 2000000);
      ASSERT_GE(k, 1);
      ASSERT_LE(k, 2000000);
    }
  }
}

TEST(Random, ShuffledGeneratorsStayInRange) {
  ranlib_common rl;
  int seed = -3;
  bool low_end = false, high_end = false;
  for (int i = 0; i < 5000; ++i) {
    const int k = iran1(rl, seed, -2, 2);
    ASSERT_GE(k, -2);
    ASSERT_LE(k, 2);
    low_end |= k == -2;
    high_end |= k == 2;
    const int big = iran1(rl, seed, 1, 1000000);  // (hi - lo + 1) iy overflows 32 bits
    ASSERT_GE(big, 1);
    ASSERT_LE(big, 1000000);
  }
  EXPECT_TRUE(low_end && high_end);

  int s1 = -11, s2 = -11, s6 = -11;
  std::vector<float> first1, first2;
  for (int i = 0; i < 1000; ++i) {
    const float u1 = ran1(rl, s1), u2 = ran2(rl, s2), u6 = ran6(rl, s6);
    for (float u : {u1, u2, u6}) {
      ASSERT_GE(u, 0.0f);
      ASSERT_LT(u, 1.0f);
    }
    if (i < 3) {
      first1.push_back(u1);
      first2.push_back(u2);
    }
  }
  EXPECT_EQ(s1, 1);
  s1 = -11;
  s2 = -11;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ran1(rl, s1), first1[i]);
    EXPECT_EQ(ran2(rl, s2), first2[i]);
  }
}

TEST(Random, OversizedFirstSeedStopsOrStaysInRange) {
  ranlib_common rl;
  int seed = 500000;  // above 150889: the state runs negative
  try {
    for (int i = 0; i < 100; ++i) {
      const int k = iran1(rl, seed, 1, 10);
      ASSERT_GE(k, 1);
      ASSERT_LE(k, 10);
    }
  } catch (const RunEnded& e) {
    EXPECT_EQ(e.text, "iran1__E>");
  }
}

TEST(Random, NormalDeviates) {
  ranlib_common rl;
  int seed = -5;
  double sum = 0.0, sum2 = 0.0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double g = ran21(rl, seed);
    sum += g;
    sum2 += g * g;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.03);
  EXPECT_NEAR(sum2 / n, 1.0, 0.05);

  EXPECT_EQ(ran22(rl, seed, 2.5f, 0.0f, 0.0f, 10.0f), 2.5f);
  EXPECT_EQ(ran22(rl, seed, 2.5f, 0.0f, 3.0f, 10.0f), 3.0f);
  EXPECT_EQ(ran22(rl, seed, 12.0f, 0.0f, 3.0f, 10.0f), 10.0f);
  for (int i = 0; i < 1000; ++i) {
    const float x = ran22(rl, seed, 0.0f, 5.0f, -1.0f, 1.0f);
    ASSERT_GE(x, -1.0f);
    ASSERT_LE(x, 1.0f);
  }

  int s6 = -9;
  double sum6 = 0.0;
  for (int i = 0; i < n; ++i) sum6 += std::pow(ran23(rl, 2.0f, s6), 2);
  EXPECT_NEAR(sum6 / n, 4.0, 0.25);
}
