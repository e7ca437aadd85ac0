#include "aligners/search_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alignment/aln_bookkeeping.h"
#include "state/test_run.h"

namespace {

// What align5 and its traceback give for one chain.
struct Reference {
  float score = 0.0f;
  int nid = 0, pairs = 0;
  bool no_end = false;
};

Reference reference(TestRun& t, const std::vector<int>& ta, const std::vector<int>& tb,
                    const std::vector<float>& m, int ldm, DpOptions opt) {
  const int na = int(ta.size()), nb = int(tb.size());
  std::vector<int> la(size_t(na + nb + 2)), lb(size_t(na + nb + 2));
  DpPath path{la, lb};
  t.take_log();
  Reference r;
  r.score = align5(ta, tb, m.data(), ldm, na, nb, opt, path);
  r.no_end = t.take_log().find("distdp3_251") != std::string::npos;
  r.nid = nidc2(la.data(), lb.data(), ta.data(), tb.data(), path.count);
  for (int p = 0; p < path.count; ++p) r.pairs += la[size_t(p)] != 0 && lb[size_t(p)] != 0;
  return r;
}

// One row of the table: scores, gap costs, band, overhang, mode.
struct Case {
  const char* what;
  int scores;       // 0 integers, 1 halves, 2 arbitrary reals (left to align5)
  float sign;
  float u, v;
  int diagonal, overhang;
  bool local;
  float cutoff;
};

class SearchKernel : public ::testing::Test {
 protected:
  TestRun t;
};

TEST_F(SearchKernel, GivesAlign5sScoresIdentitiesAndPairsInEveryLaneSet) {
  // With counts the kernel gives align5's score, identities and pairs for
  // each chain; without, the score alone. A chain it cannot vouch for is
  // left to align5 (done false).
  const Case cases[] = {
      {"global, full band", 0, -1.0f, -10.0f, -1.0f, 100000, 0, false, 0.0f},
      {"global, band", 0, -1.0f, -8.0f, -2.0f, 12, 0, false, 0.0f},
      {"global, narrow band", 0, -1.0f, -8.0f, -2.0f, 2, 0, false, 0.0f},
      {"global, no band", 0, -1.0f, -3.0f, -1.0f, 0, 0, false, 0.0f},
      {"global, overhang", 1, -1.0f, -9.5f, -0.5f, 40, 6, false, 0.0f},
      {"global, long overhang", 0, -1.0f, -4.0f, -1.0f, 100000, 1000, false, 0.0f},
      {"global, distances", 0, 1.0f, 6.0f, 2.0f, 30, 3, false, 0.0f},
      {"local, full band", 0, -1.0f, -11.0f, -1.0f, 100000, 0, true, 0.0f},
      {"local, band", 1, -1.0f, -6.5f, -1.5f, 15, 0, true, 0.0f},
      {"local, negative cutoff", 0, -1.0f, -5.0f, -1.0f, 100000, 0, true, -3.0f},
      {"local, cutoff", 0, -1.0f, -5.0f, -2.0f, 100000, 0, true, 2.0f},
      {"local, distances", 0, 1.0f, 4.0f, 1.0f, 100000, 0, true, 3.0f},
      {"reals", 2, -1.0f, -7.3f, -0.7f, 50, 0, false, 0.0f},
  };
  std::mt19937 rng(2024);
  const int ldm = 24;
  for (const Case& c : cases) {
    // A random matrix over 24 types; the chains also hold type 0 (no type)
    // and a type beyond the matrix, which score 0.
    std::vector<float> m(size_t(ldm * ldm));
    std::uniform_int_distribution<int> ival(-4, 11);
    std::uniform_real_distribution<float> rval(-4.0f, 11.0f);
    for (int a = 0; a < ldm; ++a)
      for (int b = 0; b <= a; ++b) {
        float x = float(ival(rng));
        if (c.scores == 1) x += 0.5f * float(rng() % 2);
        if (c.scores == 2) x = rval(rng);
        if (c.sign > 0) x = std::abs(x);
        m[size_t(a + b * ldm)] = m[size_t(b + a * ldm)] = x;
      }
    std::uniform_int_distribution<int> type(0, ldm + 1);
    auto random_seq = [&](int n) {
      std::vector<int> s(static_cast<size_t>(n));
      for (int& x : s) x = type(rng);
      return s;
    };
    for (int na : {1, 2, 37, 90}) {
      const std::vector<int> target = random_seq(na);
      std::vector<std::vector<int>> seqs;
      std::uniform_int_distribution<int> len(1, 130);
      for (int k = 0; k < 45; ++k) {
        std::vector<int> s = random_seq(k < 3 ? k + 1 : len(rng));
        // Some chains are the target with a few changes, so that identities
        // and long paths occur.
        if (k % 4 == 0) {
          s = target;
          for (int& x : s)
            if (rng() % 5 == 0) x = type(rng);
          if (k % 8 == 0) s.insert(s.begin() + s.size() / 2, 7, 3);
        }
        seqs.push_back(s);
      }
      std::vector<ChainTypes> chains;
      for (const auto& s : seqs) chains.push_back({s.data(), int(s.size())});
      DpOptions opt{c.sign * std::abs(c.u), c.sign * std::abs(c.v), c.diagonal, c.sign,
                    c.overhang, c.local, c.cutoff};
      std::vector<Reference> want;
      for (const auto& s : seqs) want.push_back(reference(t, target, s, m, ldm, opt));
      for (LaneSet set : {LaneSet::generic, LaneSet::avx2, LaneSet::avx512})
      for (bool counts : {true, false})
      for (int threads : {1, 3}) {
        std::vector<ChainResult> got(seqs.size());
        align_chains(target, chains, m.data(), ldm, opt, got, counts, set, threads);
        int done = 0;
        for (size_t k = 0; k < seqs.size(); ++k) {
          if (!got[k].done) continue;
          ++done;
          const std::string where = std::string(c.what) + ", target " + std::to_string(na) +
                                    ", chain " + std::to_string(k) + ", lanes " +
                                    std::to_string(lane_width(set)) + (counts ? ", counts" : "") +
                                    ", threads " + std::to_string(threads);
          EXPECT_EQ(std::memcmp(&got[k].score, &want[k].score, sizeof(float)), 0)
              << where << ": " << got[k].score << " vs " << want[k].score;
          EXPECT_EQ(got[k].nid, counts ? want[k].nid : -1) << where;
          EXPECT_EQ(got[k].pairs, counts ? want[k].pairs : -1) << where;
          EXPECT_EQ(got[k].no_end, want[k].no_end) << where;
        }
        if (c.scores == 2) {
          EXPECT_EQ(done, 0) << c.what;  // reals are not vouched for: align5 runs
        } else if (c.diagonal > 2 && (!c.local || (c.sign < 0 && c.cutoff >= 0 && na > 2))) {
          EXPECT_GE(done, int(seqs.size()) - 3) << c.what << ", target " << na;
        }
      }
    }
  }
}

TEST_F(SearchKernel, LocalScoresBeyondSmallIntegersAndWithoutAnEnd) {
  // Local scores over the whole matrix run in narrow integer lanes where the
  // processor has them: a score past their range, and a chain whose every
  // pair scores below 0 (no end: score 0, message 251 for the caller), must
  // still come out as align5 gives them.
  const int ldm = 4;
  std::vector<float> m(size_t(ldm * ldm), -2.0f);
  m[0] = 11.0f;              // type 1 with itself
  m[size_t(1 + ldm)] = -1.0f;  // type 2 with itself
  const std::vector<int> target(3100, 1);
  std::vector<std::vector<int>> seqs = {std::vector<int>(3050, 1), std::vector<int>(40, 2),
                                        std::vector<int>(200, 1), {2, 1, 2}};
  for (int k = 0; k < 40; ++k) seqs.push_back(std::vector<int>(size_t(5 + k), 3));
  std::vector<ChainTypes> chains;
  for (const auto& s : seqs) chains.push_back({s.data(), int(s.size())});
  const DpOptions opt{-11.0f, -1.0f, 1000000, -1.0f, 0, true, 0.0f};
  std::vector<Reference> want;
  for (const auto& s : seqs) want.push_back(reference(t, target, s, m, ldm, opt));
  // With counts, the chains with an end are counted over the columns up to
  // their end; those without are left to align5.
  for (bool counts : {false, true}) {
    std::vector<ChainResult> got(seqs.size());
    align_chains(target, chains, m.data(), ldm, opt, got, counts, LaneSet::best, 2);
    for (size_t k = 0; k < seqs.size(); ++k) {
      if (counts && want[k].no_end) continue;
      ASSERT_TRUE(got[k].done) << k;
      EXPECT_EQ(got[k].score, want[k].score) << k;
      EXPECT_EQ(got[k].no_end, want[k].no_end) << k;
      EXPECT_EQ(got[k].nid, counts ? want[k].nid : -1) << k;
    }
    EXPECT_EQ(got[0].score, 3050.0f * 11.0f);
    if (!counts) {
      EXPECT_TRUE(got[1].no_end);
    }
  }
}

TEST_F(SearchKernel, CountsOfLocalAlignmentsLongerThanAByte) {
  // A scan's local alignments are counted over the rows and columns up to
  // their end, in narrow lanes where the processor has them: counts of up to
  // 255 pairs go one way, longer ones another, and a batch may hold both.
  // Chains that copy the first 254..257 residues of the target end there.
  std::mt19937 rng(5);
  const int ldm = 20;
  std::vector<float> m(size_t(ldm * ldm));
  std::uniform_int_distribution<int> off(-4, 2), same(6, 11), type(1, ldm);
  for (int a = 0; a < ldm; ++a)
    for (int b = 0; b <= a; ++b) m[size_t(a + b * ldm)] = m[size_t(b + a * ldm)] = float(a == b ? same(rng) : off(rng));
  auto random_seq = [&](int n) {
    std::vector<int> s(static_cast<size_t>(n));
    for (int& x : s) x = type(rng);
    return s;
  };
  const std::vector<int> target = random_seq(420);
  std::vector<std::vector<int>> seqs;
  for (int n : {254, 255, 256, 257}) seqs.emplace_back(target.begin(), target.begin() + n);
  std::uniform_int_distribution<int> len(20, 600);
  for (int k = 0; k < 66; ++k) {
    const int n = len(rng);
    if (k % 2 == 1) {
      seqs.push_back(random_seq(n));
      continue;
    }
    // A stretch of the target with changes and a gap.
    const int from = int(rng() % 200);
    std::vector<int> s(target.begin() + from, target.begin() + std::min(420, from + n));
    for (int& x : s)
      if (rng() % 6 == 0) x = type(rng);
    s.insert(s.begin() + ptrdiff_t(s.size() / 3), size_t(k % 5), 4);
    seqs.push_back(s);
  }
  std::vector<ChainTypes> chains;
  for (const auto& s : seqs) chains.push_back({s.data(), int(s.size())});
  const DpOptions opt{-11.0f, -1.0f, 1000000, -1.0f, 0, true, 0.0f};
  std::vector<Reference> want;
  for (const auto& s : seqs) want.push_back(reference(t, target, s, m, ldm, opt));
  EXPECT_EQ(want[1].pairs, 255);
  EXPECT_EQ(want[2].pairs, 256);
  for (LaneSet set : {LaneSet::generic, LaneSet::avx2, LaneSet::avx512})
    for (int threads : {1, 3}) {
      std::vector<ChainResult> got(seqs.size());
      align_chains(target, chains, m.data(), ldm, opt, got, true, set, threads);
      for (size_t k = 0; k < seqs.size(); ++k) {
        const std::string where = "chain " + std::to_string(k) + ", lanes " + std::to_string(lane_width(set)) +
                                  ", threads " + std::to_string(threads);
        ASSERT_TRUE(got[k].done) << where;
        EXPECT_EQ(got[k].score, want[k].score) << where;
        EXPECT_EQ(got[k].nid, want[k].nid) << where;
        EXPECT_EQ(got[k].pairs, want[k].pairs) << where;
      }
    }
}

}  // namespace

namespace {

TEST_F(SearchKernel, PairsOfTargetsAndChainsGiveAlign7sScores) {
  // Each lane its own target (all of one length) and chain, as the shuffles
  // of the significance estimate: the score of align7 for every pair.
  std::mt19937 rng(77);
  const int ldm = 22;
  std::vector<float> m(size_t(ldm * ldm));
  std::uniform_int_distribution<int> val(-4, 9), type(0, ldm + 1), len(1, 90);
  for (int a = 0; a < ldm; ++a)
    for (int b = 0; b <= a; ++b) m[size_t(a + b * ldm)] = m[size_t(b + a * ldm)] = float(val(rng));
  const DpOptions options[] = {
      {-10.0f, -1.0f, 100000, -1.0f, 0, true, 0.0f},
      {-10.0f, -1.0f, 100000, -1.0f, 0, false, 0.0f},
      {-7.0f, -2.0f, 8, -1.0f, 3, false, 0.0f},
      {-5.0f, -1.0f, 12, -1.0f, 0, true, 0.0f},
  };
  for (const DpOptions& opt : options)
    for (int na : {1, 40}) {
      std::vector<std::vector<int>> ts, cs;
      for (int k = 0; k < 37; ++k) {
        ts.emplace_back(static_cast<size_t>(na));
        for (int& x : ts.back()) x = type(rng);
        cs.emplace_back(static_cast<size_t>(k % 9 == 0 ? 1 : len(rng)));
        for (int& x : cs.back()) x = type(rng);
      }
      std::vector<ChainTypes> targets, chains;
      for (size_t k = 0; k < ts.size(); ++k) {
        targets.push_back({ts[k].data(), int(ts[k].size())});
        chains.push_back({cs[k].data(), int(cs[k].size())});
      }
      for (LaneSet set : {LaneSet::generic, LaneSet::avx2, LaneSet::avx512})
      for (int threads : {1, 4}) {
        std::vector<ChainResult> got(ts.size());
        align_pairs(targets, chains, m.data(), ldm, opt, got, set, threads);
        int done = 0;
        for (size_t k = 0; k < ts.size(); ++k) {
          DpOptions o = opt;
          t.take_log();
          const float want = align7(ts[k], cs[k], m.data(), ldm, na, int(cs[k].size()), o);
          const bool no_end = t.take_log().find("distdp3_251") != std::string::npos;
          if (!got[k].done) continue;
          ++done;
          EXPECT_EQ(std::memcmp(&got[k].score, &want, sizeof want), 0)
              << "pair " << k << ", lanes " << lane_width(set) << ": " << got[k].score << " vs " << want;
          EXPECT_EQ(got[k].no_end, no_end) << "pair " << k << ", lanes " << lane_width(set);
        }
        EXPECT_GE(done, int(ts.size()) - 4);
      }
    }
}

TEST_F(SearchKernel, PairsOfAScanInBatchesOfAnyCodesGiveAlign7sScores) {
  // The shuffles of a search's scan (local over the whole matrix, cutoff 0)
  // are scored 64 pairs side by side, each lane looking its scores up from
  // tables of four chain codes: 2 to 30 codes in use (a table each, up to
  // the most there are write masks for, then beyond), pairs of very
  // different chain lengths in the same batches, and pairs whose score
  // passes the 8-bit range (left to other lanes). Every pair gets align7's
  // score, whatever the number of threads.
  std::mt19937 rng(2024);
  const int ldm = 32;
  std::vector<float> m(size_t(ldm * ldm));
  std::uniform_int_distribution<int> off(-4, 3), same(4, 11);
  for (int a = 0; a < ldm; ++a)
    for (int b = 0; b <= a; ++b) m[size_t(a + b * ldm)] = m[size_t(b + a * ldm)] = float(a == b ? same(rng) : off(rng));
  const DpOptions opt{-11.0f, -1.0f, 1000000, -1.0f, 0, true, 0.0f};
  for (int codes : {2, 5, 20, 21, 28, 29, 30}) {
    std::uniform_int_distribution<int> type(1, codes);
    auto random_seq = [&](int n) {
      std::vector<int> x(static_cast<size_t>(n));
      for (int& y : x) y = type(rng);
      return x;
    };
    const int na = 57;
    std::vector<std::vector<int>> ts, cs;
    for (int k = 0; k < 150; ++k) {
      ts.push_back(random_seq(na));
      const int n = k % 23 == 0 ? 1 : k % 17 == 0 ? 700 : 1 + int(rng() % 160);
      if (k % 31 == 5) {
        // The target itself, and more: a score far beyond 127.
        std::vector<int> c = ts.back();
        c.insert(c.end(), ts.back().begin(), ts.back().end());
        cs.push_back(c);
      } else {
        cs.push_back(random_seq(n));
      }
    }
    std::vector<ChainTypes> targets, chains;
    for (size_t k = 0; k < ts.size(); ++k) {
      targets.push_back({ts[k].data(), na});
      chains.push_back({cs[k].data(), int(cs[k].size())});
    }
    std::vector<float> want(ts.size());
    std::vector<char> no_end(ts.size());
    for (size_t k = 0; k < ts.size(); ++k) {
      DpOptions o = opt;
      t.take_log();
      want[k] = align7(ts[k], cs[k], m.data(), ldm, na, int(cs[k].size()), o);
      no_end[k] = t.take_log().find("distdp3_251") != std::string::npos;
    }
    for (int threads : {1, 3}) {
      std::vector<ChainResult> got(ts.size());
      align_pairs(targets, chains, m.data(), ldm, opt, got, LaneSet::best, threads);
      for (size_t k = 0; k < ts.size(); ++k) {
        const std::string where = std::to_string(codes) + " codes, pair " + std::to_string(k) + ", threads " +
                                  std::to_string(threads);
        ASSERT_TRUE(got[k].done) << where;
        EXPECT_EQ(got[k].score, want[k]) << where;
        EXPECT_EQ(bool(got[k].no_end), bool(no_end[k])) << where;
      }
    }
    if (codes == 2) {
      EXPECT_GT(*std::max_element(want.begin(), want.end()), 200.0f);
    }
  }
}

}  // namespace
