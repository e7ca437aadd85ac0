#include "aligners/significance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "foundation/undefined.h"
#include "residues/rr_matrix.h"
#include "state/test_run.h"

namespace {

class Significance : public ::testing::Test {
 protected:
  void SetUp() override { t.top().i(topvar::STOP_ON_ERROR) = 99; }
  TestRun t;
};

ChainTypes chain_of(const std::vector<int>& types) {
  return {types.data(), static_cast<int>(types.size())};
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

ChainScores scores_of(const std::vector<float>& score, const std::vector<float>& pid = {}) {
  ChainScores v;
  const size_t n = score.size();
  v.score = score;
  v.pid = pid.empty() ? std::vector<float>(n, 0.0f) : pid;
  v.nid.assign(n, 0);
  v.length.assign(n, 0);
  v.signi.assign(n, 0.0f);
  v.signi2.assign(n, -999.0f);
  v.signi3.assign(n, -999.0f);
  return v;
}

TEST_F(Significance, ShuffleDrawsSwapsFromTheSeed) {
  // 15 swaps for 10 residues; the values come from the generator's published
  // recurrence. A negative seed counts as its magnitude, and a seed whose
  // product with 8121 leaves 32 bits gives the step taken in 64 bits.
  struct Row {
    int seed;
    std::vector<int> want;
    int after;
  } rows[] = {
      {5, {1, 3, 9, 4, 6, 2, 8, 5, 7, 10}, 88215},
      {-5, {1, 3, 9, 4, 6, 2, 8, 5, 7, 10}, 88215},
      {2147483647, {5, 3, 8, 9, 2, 6, 4, 1, 7, 10}, 49361},
  };
  for (const Row& r : rows) {
    std::vector<int> types = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    int seed = r.seed;
    seqshuffl(types, 10, seed);
    EXPECT_EQ(types, r.want) << r.seed;
    EXPECT_EQ(seed, r.after) << r.seed;
  }
  // One residue: one swap of the position with itself; none: no swap, the
  // seed only made non-negative.
  std::vector<int> one = {7};
  int seed = -3;
  seqshuffl(one, 1, seed);
  EXPECT_EQ(one, std::vector<int>{7});
  EXPECT_NE(seed, -3);
  seed = std::numeric_limits<int>::min();
  seqshuffl(one, 0, seed);
  EXPECT_EQ(seed, std::numeric_limits<int>::max());
}

TEST_F(Significance, ShufflesOfAnyLengthAndSeedSwapWhatIran2Draws) {
  // The shuffle draws its positions a block at a time (eight at once where
  // the processor can): every swap and the seed after must be those of
  // drawing with iran2 one position after the other, for lengths around the
  // blocks' sizes and seeds at the generator's edges.
  for (int n : {1, 2, 3, 5, 6, 7, 11, 170, 171, 341, 342, 1009, 4800})
    for (int seed0 : {0, 1, -5, 77, 134455, 134456, 1000003, 2147483647, -2147483647}) {
      std::vector<int> want(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) want[size_t(i)] = i;
      std::vector<int> got = want;
      // Reduced as the shuffle reduces it: iran2's step on the magnitude.
      int s = int(std::llabs(std::int64_t{seed0}) % kLcgModulus);
      for (int k = 0; k < int(float(n) / 100.0f * 150.0f); ++k) {
        const int a = iran2(s, 1, n), b = iran2(s, 1, n);
        std::swap(want[size_t(a - 1)], want[size_t(b - 1)]);
      }
      int seed = seed0;
      seqshuffl(got, n, seed);
      EXPECT_EQ(got, want) << n << " residues, seed " << seed0;
      EXPECT_EQ(seed, n >= 1 ? s : seed0) << n << " residues, seed " << seed0;
    }
}

TEST_F(Significance, WindowStatisticsLeaveOutTheChainAndUseTheDivisorGiven) {
  const std::vector<float> x = {1, 2, 3, 4, 100};
  const MeanSd a = avgsd(x, 5, 4.0f, 1, 5);  // 1..4: mean 2.5, sd sqrt(5/3)
  EXPECT_FLOAT_EQ(a.mean, 2.5f);
  EXPECT_FLOAT_EQ(a.sd, std::sqrt(5.0f / 3.0f));
  const MeanSd b = avgsd(x, 2, 10.0f, 1, 3);  // (1 + 3) / 10
  EXPECT_FLOAT_EQ(b.mean, 0.4f);
}

TEST_F(Significance, SortlistTakesTheFirstOfEqualsAndNeverANaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ChainScores v = scores_of({5, 9, 9, nan, 7, 1});
  v.signi = v.score;
  v.length = {3, 8, 8, 2, 9, 1};
  struct Row {
    int nsel, key;
    std::vector<int> want;
  } rows[] = {
      {0, 4, {1, 2, 3, 4, 5, 6}},
      {-1, 4, {1, 2, 3, 4, 5, 6}},
      // 9 at 2 first, then the 9 at 3, then 7; the NaN, then at place 4,
      // never gives way.
      {3, 4, {2, 3, 5, 4, 1, 6}},
      {6, 1, {2, 3, 5, 4, 1, 6}},
      {9, 5, {5, 2, 3, 1, 4, 6}},
      {2, 5, {5, 2, 3, 4, 1, 6}},
  };
  for (const Row& r : rows) EXPECT_EQ(sortlist(r.nsel, 6, r.key, v), r.want) << r.nsel << " " << r.key;
  // Another key reports each comparison and moves nothing.
  EXPECT_EQ(sortlist(1, 3, 7, v), (std::vector<int>{1, 2, 3}));
  const std::string log = t.take_log();
  EXPECT_NE(log.find("sortlis_235E> Code or type out of range:       7"), std::string::npos);
}

TEST_F(Significance, RankingByScoreTakesTheMatrixSense) {
  // The best first: the largest scores of a similarity matrix, the smallest
  // of a distance matrix; equal scores in list order, a NaN after every
  // number. Only the places asked for are ranked.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ChainScores v = scores_of({5, 9, nan, 9, 1, 7});
  struct Row {
    int nsel;
    float sense;
    std::vector<int> head;
  } rows[] = {
      {3, -1.0f, {2, 4, 6}},
      {6, -1.0f, {2, 4, 6, 1, 5, 3}},
      {9, -1.0f, {2, 4, 6, 1, 5, 3}},
      {2, 1.0f, {5, 1}},
      {6, 1.0f, {5, 1, 6, 2, 4, 3}},
      {0, 1.0f, {}},
      {-2, -1.0f, {}},
  };
  for (const Row& r : rows) {
    const std::vector<int> rank = rank_by_score(r.nsel, 6, r.sense, v);
    ASSERT_EQ(rank.size(), 6u);
    EXPECT_EQ(std::vector<int>(rank.begin(), rank.begin() + std::ptrdiff_t(r.head.size())), r.head)
        << r.nsel << " " << r.sense;
    std::vector<int> all = rank;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  }
  EXPECT_TRUE(rank_by_score(3, 0, -1.0f, scores_of({})).empty());
}

TEST_F(Significance, NeighbourWindowsOfTwentyChains) {
  // 100 chains: chain 3 is compared with positions 1..21, chain 98 with
  // 80..100. A chain with a large value at position 21 moves chain 3's
  // z-score but not chain 50's (window 40..60).
  std::vector<float> score(100), pid(100);
  for (int k = 0; k < 100; ++k) {
    score[size_t(k)] = float(1 + k % 7);
    pid[size_t(k)] = float(10 + k % 5);
  }
  ChainScores base = scores_of(score, pid);
  neighbour_significance(base);
  score[20] = 500.0f;   // position 21
  score[79] = 500.0f;   // position 80
  score[78] = 500.0f;   // position 79
  ChainScores v = scores_of(score, pid);
  neighbour_significance(v);
  EXPECT_NE(v.signi3[2], base.signi3[2]);
  EXPECT_EQ(v.signi3[49], base.signi3[49]);
  EXPECT_NE(v.signi3[97], base.signi3[97]);   // 80 is in chain 98's window
  EXPECT_EQ(v.signi2[2], base.signi2[2]);     // identities unchanged
  // The exact value for chain 3: its window holds 20 chains.
  double sum = 0, dev = 0;
  for (int j = 1; j <= 21; ++j)
    if (j != 3) sum += score[size_t(j - 1)];
  const float mean = float(sum / 20.0);
  for (int j = 1; j <= 21; ++j)
    if (j != 3) dev += (score[size_t(j - 1)] - mean) * (score[size_t(j - 1)] - mean);
  EXPECT_FLOAT_EQ(v.signi3[2], (score[2] - mean) / float(std::sqrt(dev / 19.0)));
  EXPECT_EQ(t.take_log().find("_369"), std::string::npos);
}

TEST_F(Significance, ShortListsAndFlatWindows) {
  // Five chains: every window leaves the list (message 369) and is cut to
  // it; chains whose score is not above 0 are skipped; a window of equal
  // values has no spread (message 213 and a spread of 1.0e-15).
  ChainScores v = scores_of({4, 0, 6, 4, 4}, {20, 20, 30, 20, 20});
  neighbour_significance(v);
  const std::string log = t.take_log();
  EXPECT_EQ(count_of(log, "sequenc_369W> Fewer than 21 chains"), 4);
  EXPECT_EQ(v.signi2[1], -999.0f);
  EXPECT_EQ(v.signi3[1], -999.0f);
  // Chain 3 against 4, 0, 4, 4: mean 3, sd 2.
  EXPECT_FLOAT_EQ(v.signi3[2], 1.5f);
  EXPECT_FLOAT_EQ(v.signi2[2], (30.0f - 20.0f) / 1.0e-15f);
  EXPECT_NE(log.find("divide__213W>"), std::string::npos);
  // One chain: no neighbours, nothing computed.
  ChainScores one = scores_of({5});
  neighbour_significance(one);
  EXPECT_EQ(one.signi3[0], -999.0f);
}

TEST_F(Significance, ShuffledScoresGiveReproducibleZScores) {
  // A tiny similarity matrix over types 1..3, two chains; with the same seed
  // the same z-scores, and the seed moves on.
  ResidueMatrix m;
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) m(a, b) = a == b ? 5.0f : -2.0f;
  const std::vector<int> target = {1, 2, 3, 1, 2, 3, 1, 2};
  const std::vector<int> c1 = {1, 2, 3, 1, 2, 3, 1, 2}, c2 = {3, 3, 1};
  ShuffleInput in;
  in.target = target;
  const std::vector<ChainTypes> two = {chain_of(c1), chain_of(c2)};
  in.chains = two;
  const std::string code1 = "c1" + std::string(18, ' '), code2 = "c2" + std::string(18, ' ');
  const std::string tcode = "t" + std::string(149, ' ');
  const std::vector<std::string_view> codes = {code1, code2};
  in.codes = codes;
  in.target_code = tcode;
  in.m = m.v.data();
  in.opt = DpOptions{-4.0f, -1.0f, 100, -1.0f, 0, true, 0.0f};
  in.randomizations = 20;
  ChainScores v = scores_of({40.0f, 5.0f});
  int seed = 77;
  shuffle_significance(in, v, seed);
  EXPECT_NE(seed, 77);
  EXPECT_GT(v.signi[0], 2.0f);  // the true alignment is far better than the shuffles
  ChainScores again = scores_of({40.0f, 5.0f});
  int seed2 = 77;
  shuffle_significance(in, again, seed2);
  EXPECT_EQ(again.signi, v.signi);
  EXPECT_EQ(seed2, seed);

  // With length significance, only chains whose SIGNI3 is above the cutoff.
  in.length_significance = true;
  in.randomize_cutoff = 1.0f;
  ChainScores cut = scores_of({40.0f, 5.0f});
  cut.signi3 = {2.0f, std::numeric_limits<float>::quiet_NaN()};
  cut.signi = {7.0f, 7.0f};
  int seed3 = 77;
  shuffle_significance(in, cut, seed3);
  EXPECT_EQ(cut.signi[0], v.signi[0]);      // shuffled from the same seed
  EXPECT_NE(cut.signi[1], 7.0f);            // a SIGNI3 that is no number does not skip
  cut.signi3 = {0.5f, 0.5f};
  shuffle_significance(in, cut, seed3);
  EXPECT_EQ(cut.signi[0], 0.0f);

  // One randomization: nothing. Identical shuffles (a one-residue chain
  // against a one-residue target): no spread, message 213.
  in.randomizations = 1;
  ChainScores none = scores_of({40.0f, 5.0f});
  shuffle_significance(in, none, seed);
  EXPECT_EQ(none.signi[0], 0.0f);
  const std::vector<int> single = {1};
  in.target = single;
  const std::vector<ChainTypes> singles = {chain_of(single), chain_of(single)};
  in.chains = singles;
  in.randomizations = 3;
  in.length_significance = false;
  in.very_long = true;
  ChainScores flat = scores_of({5.0f, 5.0f});
  t.take_log();
  shuffle_significance(in, flat, seed);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("divide__213W>"), std::string::npos);
  EXPECT_EQ(flat.signi[0], 0.0f);
  EXPECT_NE(log.find("seqsearc_> randomization score: " + tcode + " " + code2 + "     3    5.00000"),
            std::string::npos);
}

TEST_F(Significance, ShufflesOnAnyThreadsFollowOneRandomSequence) {
  // The shuffles of every chain continue one random sequence in list order
  // (target, chain, target, chain, ...), whatever the number of threads:
  // the z-scores and the seed are those of drawing and aligning each
  // shuffle in turn. Empty and one-residue chains (no swaps, or one), a
  // negative seed, chains skipped by the window cutoff and enough chains for
  // several tasks of work.
  std::mt19937 rng(11);
  ResidueMatrix m;
  std::uniform_int_distribution<int> val(-4, 9), type(1, 20), len(2, 120);
  for (int a = 1; a <= 20; ++a)
    for (int b = 1; b <= a; ++b) m(a, b) = m(b, a) = float(val(rng));
  std::vector<int> target(60);
  for (int& x : target) x = type(rng);
  std::vector<std::vector<int>> seqs;
  for (int k = 0; k < 400; ++k) {
    seqs.emplace_back(size_t(k == 7 ? 0 : k == 8 ? 1 : len(rng)));
    for (int& x : seqs.back()) x = type(rng);
  }
  ShuffleInput in;
  in.target = target;
  std::vector<ChainTypes> chains;
  for (const auto& s : seqs) chains.push_back(chain_of(s));
  in.chains = chains;
  const std::string code(20, ' ');
  const std::vector<std::string_view> codes(seqs.size(), code);
  in.codes = codes;
  in.m = m.v.data();
  in.randomizations = 6;
  in.length_significance = true;
  in.randomize_cutoff = 0.0f;
  std::vector<float> score(seqs.size()), signi3(seqs.size());
  for (size_t k = 0; k < seqs.size(); ++k) {
    score[k] = float(len(rng));
    signi3[k] = k % 5 == 3 ? -1.0f : 1.0f;
  }

  for (const DpOptions& opt : {DpOptions{-11.0f, -1.0f, 99999, -1.0f, 0, true, 0.0f},
                               DpOptions{-7.0f, -2.0f, 20, -1.0f, 2, false, 0.0f}})
    for (int seed0 : {77, -123456789}) {
      in.opt = opt;
      // The shuffles drawn and aligned one after the other.
      ChainScores want = scores_of(score);
      want.signi3 = signi3;
      int want_seed = seed0;
      for (size_t k = 0; k < seqs.size(); ++k) {
        if (signi3[k] <= in.randomize_cutoff) continue;
        std::vector<int> a = target, b = seqs[k];
        float sum = 0.0f, sumsq = 0.0f;
        for (int r = 0; r < in.randomizations; ++r) {
          seqshuffl(a, int(a.size()), want_seed);
          seqshuffl(b, int(b.size()), want_seed);
          DpOptions o = opt;
          const float s = align7(a, b, m.v.data(), ResidueMatrix::N, int(a.size()), int(b.size()), o);
          sum += s;
          sumsq += s * s;
        }
        const float n = float(in.randomizations), mean = sum / n;
        const float var = std::max(0.0f, n * (sumsq / n - mean * mean) / (n - 1.0f));
        int ierr = 0;
        want.signi[k] = (score[k] - mean) / divide(std::sqrt(var), ierr);
      }
      for (int threads : {1, 3, 8}) {
        in.threads = threads;
        ChainScores got = scores_of(score);
        got.signi3 = signi3;
        int seed = seed0;
        shuffle_significance(in, got, seed);
        EXPECT_EQ(seed, want_seed) << "threads " << threads << ", seed " << seed0;
        EXPECT_EQ(got.signi, want.signi) << "threads " << threads << ", seed " << seed0;
      }
    }
}

}  // namespace
