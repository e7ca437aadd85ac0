// The strip fill of every instruction set against the reference kernel (the
// row-by-row fill with a whole matrix of integer directions): the same score,
// end cell and alignment, ties included.
#include "aligners/dp_fill.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "aligners/block_align.h"
#include "aligners/tests/dp_reference.h"
#include "alignment/tests/aln_fixture.h"
#include "state/test_run.h"
#include "residues/residue_types.h"

namespace {

struct Result {
  float score = 0.0f;
  bool complete = false;
  std::vector<int> la, lb;
  bool operator==(const Result&) const = default;
};

// The result of one kernel run on lists long enough for any alignment.
template <class Align>
Result collect(int na, int nb, Align align) {
  const int cap = na + nb + 2;
  Result r;
  r.la.assign(size_t(cap), 0);
  r.lb.assign(size_t(cap), 0);
  DpPath path{r.la, r.lb};
  r.score = align(path);
  r.complete = path.complete;
  r.la.resize(size_t(path.count));
  r.lb.resize(size_t(path.count));
  return r;
}

// The reference on a column-major matrix s (leading dimension ld).
Result reference_run(const std::vector<float>& s, int ld, int na, int nb, DpOptions opt) {
  opt.overhang = std::max(opt.overhang, 0);
  return collect(na, nb, [&](DpPath& path) { return reference::align9({s.data(), ld}, na, nb, opt, path); });
}

// The strip fill of one instruction set on the same matrix.
Result lanes_run(const std::vector<float>& s, int ld, int na, int nb, DpOptions opt, LaneSet lanes,
                 DpWork& work) {
  opt.overhang = std::max(opt.overhang, 0);
  std::vector<std::int64_t> col(static_cast<size_t>(nb));
  for (int j = 0; j < nb; ++j) col[size_t(j)] = std::int64_t(j) * ld;
  return collect(na, nb, [&](DpPath& path) {
    const DpEnd end = dp_fill({s.data(), col.data()}, na, nb, opt, true, work, lanes);
    pntdp(na, nb, path, work.trace, end.ie, end.je);
    return end.score;
  });
}

std::string show(const Result& r) {
  std::string out = std::to_string(r.score) + (r.complete ? " " : " incomplete ");
  for (size_t p = 0; p < r.la.size(); ++p) out += "(" + std::to_string(r.la[p]) + "," + std::to_string(r.lb[p]) + ")";
  return out;
}

constexpr LaneSet kSets[] = {LaneSet::generic, LaneSet::avx2, LaneSet::avx512};

class Lanes : public ::testing::Test {
 protected:
  // Every instruction set gives the reference's result on the matrix.
  void expect_reference(const std::vector<float>& s, int ld, int na, int nb, const DpOptions& opt,
                        const std::string& what) {
    const Result want = reference_run(s, ld, na, nb, opt);
    for (LaneSet set : kSets) {
      const Result got = lanes_run(s, ld, na, nb, opt, set, work);
      ASSERT_EQ(show(got), show(want)) << what << " lanes " << int(set);
    }
  }
  TestRun t;
  DpWork work;
};

TEST_F(Lanes, MatchTheReferenceOnEveryKindOfScoreAndOption) {
  // Lengths on both sides of the strip widths; bands from none to the whole
  // matrix; both modes and senses; scores that never tie (reals), that tie
  // all the time (small integers, one value), and that tie in single
  // precision only (a coarse grid far from zero with fine gap costs).
  std::mt19937 rng(2024);
  const int lengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 33, 40};
  const int bands[] = {0, 1, 3, 12, 99999};
  int cases = 0;
  for (int kind = 0; kind < 4; ++kind)
    for (int rep = 0; rep < 60; ++rep) {
      const int na = lengths[rng() % 11], nb = lengths[rng() % 11];
      const int ld = std::max(na, 1) + int(rng() % 3);
      std::vector<float> s(size_t(ld) * size_t(std::max(nb, 1)), 0.0f);
      const float base = float(1 << 22);
      for (float& x : s) {
        if (kind == 0) x = std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
        else if (kind == 1) x = float(int(rng() % 7) - 3);
        else if (kind == 2) x = 1.0f;
        else x = base * float(rng() % 3) + float(rng() % 4) * 0.5f;
      }
      const bool local = rep % 3 == 0;
      const float sign = rep % 4 == 1 ? 1.0f : -1.0f;
      DpOptions opt;
      opt.sign = sign;
      if (kind == 3) {
        opt.u = -sign * (float(rng() % 5) * 0.3f + 0.01f);
        opt.v = -sign * (float(rng() % 7) * 0.1f + 0.013f);
      } else {
        opt.u = -sign * float(rng() % 4);  // no opening cost at times: runs tie
        opt.v = -sign * float(1 + rng() % 2);
      }
      opt.diagonal = bands[rng() % 5];
      opt.overhang = local ? 0 : int(rng() % 3) * (rng() % 2 ? 1 : 99999);
      opt.local = local;
      opt.cutoff = local ? (sign > 0 ? 2.0f : -2.0f) * float(rng() % 2) : 0.0f;
      expect_reference(s, ld, na, nb, opt, "kind " + std::to_string(kind) + " rep " + std::to_string(rep));
      ++cases;
    }
  EXPECT_EQ(cases, 240);
}

TEST_F(Lanes, MatchTheReferenceOnRealSequences) {
  // Globins against each other (and a long UniProt pair) with BLOSUM62 and
  // needle-like gap costs, global and local, with and without a band.
  const std::string data = TESSARIN_DATA_DIR;
  std::ifstream in(data + "/sequences/globins45.fa");
  if (!in) GTEST_SKIP() << "no globins45.fa under " << data;
  std::vector<std::string> seqs;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] == '>') seqs.emplace_back();
    else if (!seqs.empty()) seqs.back() += line;
  }
  ASSERT_GE(seqs.size(), 10u);
  library_codes(t);
  ResidueMatrix rr;
  float sense = 0.0f;
  rdrrwght(t.run().residues, 11, TESSARIN_SOURCE_DIR "/lib/blosum62.sim", rr, sense);
  auto types = [&](const std::string& x) {
    std::vector<int> v;
    for (char c : x) v.push_back(ichr2int(t.run().residues, c));
    return v;
  };
  for (size_t a = 0; a + 1 < 10; ++a) {
    const std::vector<int> ta = types(seqs[a]), tb = types(seqs[a + 1]);
    const int na = int(ta.size()), nb = int(tb.size());
    std::vector<float> s(size_t(na) * size_t(nb));
    for (int j = 0; j < nb; ++j)
      for (int i = 0; i < na; ++i) s[size_t(i) + size_t(j) * size_t(na)] = rr_value(rr, ta[size_t(i)], tb[size_t(j)]);
    for (int mode = 0; mode < 4; ++mode) {
      DpOptions opt{-9.5f, -0.5f, mode % 2 ? 10 : 99999, sense, mode < 2 ? 99999 : 0, mode >= 2, 0.0f};
      expect_reference(s, na, na, nb, opt, "pair " + std::to_string(a) + " mode " + std::to_string(mode));
      // align5 on the types gives the same as align9 on their matrix.
      std::vector<int> la(size_t(na + nb + 2)), lb(la.size()), la9(la.size()), lb9(la.size());
      DpPath p5{la, lb}, p9{la9, lb9};
      DpOptions o5 = opt, o9 = opt;
      EXPECT_EQ(align5(ta, tb, rr.v.data(), ResidueMatrix::N, na, nb, o5, p5, work),
                align9({s.data(), na}, na, nb, o9, p9, work));
      EXPECT_EQ(la, la9);
      EXPECT_EQ(lb, lb9);
    }
  }
}

TEST_F(Lanes, TracebackTakesHalfAByteAPerCell) {
  // A long pair keeps four bits per cell in 16 lanes (one byte in 8, two in
  // the 4 generic ones), with the steps of each strip's ends.
  const int na = 2000, nb = 1900;
  std::vector<float> s(size_t(na) * size_t(nb), 1.0f);
  DpOptions opt{-9.5f, -0.5f, 99999, -1.0f, 99999, false, 0.0f};
  std::vector<int> la(size_t(na + nb)), lb(la.size());
  DpPath path{la, lb};
  align9({s.data(), na}, na, nb, opt, path, work);
  const double bytes = double(work.trace.words.size()) * 8.0;
  EXPECT_LE(bytes, double(na) * double(nb) * (work.trace.w == 16 ? 0.52 : work.trace.w == 8 ? 1.03 : 2.05));
  EXPECT_TRUE(path.complete);
  EXPECT_EQ(path.count, na);  // every pair on the diagonal, then 100 gaps
}

}  // namespace
