// The dynamic pair list: the choice of the search routine, and every
// routine listing the pairs that a brute-force scan finds, on a real
// structure, with strict cut-offs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <utility>

#include "objective/pairs.h"
#include "objective/preppdf.h"
#include "objective/tests/objective_fixture.h"
#include "objective/tests/pdb_atoms.h"

namespace {

using PairSet = std::set<std::pair<int, int>>;

TEST(Pairs, ChoiceOfTheSearchRoutine) {
  struct Case {
    int natm, nsel, nres, hi, nlogn, selatoms;
    float c;
    int code;
  };
  const Case cases[] = {
      {100, 0, 10, 99, 15, 1, 4.0f, 6},   {100, 1, 10, 99, 15, 2, 4.0f, 6},
      {100, 1, 10, 99, 15, 1, 4.0f, 5},   {100, 50, 10, 99, 15, 2, 4.0f, 4},
      {100, 50, 10, 99, 15, 1, 4.0f, 5},  {100, 100, 40, 99, 15, 1, 8.0f, 1},
      {100, 100, 40, 99, 15, 1, 7.9f, 2}, {100, 100, 15, 99, 15, 1, 7.9f, 1},
      {100, 100, 40, 15, 15, 1, 7.9f, 1}, {1, 1, 1, 99, 15, 1, 4.0f, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ipairtyp(c.natm, c.nsel, c.nres, c.hi, c.nlogn, c.selatoms, c.c), c.code)
        << c.natm << " " << c.nsel << " " << c.nres << " " << c.c;
}

// The pairs of the list as a set, each with its smaller index first, and
// whether their counts per atom add up.
PairSet listed(::Run& run, bool* counts_ok = nullptr) {
  PairSet s;
  std::vector<int> count(run.model.natm + 1, 0);
  for (int k = 1; k <= run.restr.npairs; ++k) {
    const int a = run.restr.iapairs(1, k), b = run.restr.iapairs(2, k);
    s.insert({std::min(a, b), std::max(a, b)});
    ++count[a], ++count[b];
  }
  if (counts_ok) {
    *counts_ok = true;
    for (int a = 1; a <= run.model.natm; ++a)
      if (count[a] != run.model.natngh(a)) *counts_ok = false;
  }
  return s;
}

// Every pair i < j closer than c in each coordinate and in distance, within
// the window, with a selected atom (both when both is set).
PairSet brute_force(const PdbAtoms& p, float c, int lo, int hi, const std::vector<bool>& sel,
                    bool both) {
  PairSet s;
  const int n = static_cast<int>(p.xyz.size());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const int d = std::abs(p.residue[i] - p.residue[j]);
      if (d < lo || d > hi) continue;
      if (both ? !(sel[i] && sel[j]) : !(sel[i] || sel[j])) continue;
      const float dx = p.xyz[i][0] - p.xyz[j][0], dy = p.xyz[i][1] - p.xyz[j][1],
                  dz = p.xyz[i][2] - p.xyz[j][2];
      if (std::fabs(dx) < c && std::fabs(dy) < c && std::fabs(dz) < c &&
          dx * dx + dy * dy + dz * dz < c * c)
        s.insert({i + 1, j + 1});
    }
  return s;
}

std::string structure(const char* name) {
  const std::string path = std::string(TESSARIN_DATA_DIR) + "/structures/" + name;
  return std::filesystem::exists(path) ? path : "";
}

TEST(Pairs, EveryRoutineListsThePairsOfABruteForceScan) {
  const std::string path = structure("1THE.pdb");
  if (path.empty()) GTEST_SKIP() << "no shared structures";
  const PdbAtoms p = read_pdb_atoms(path, 900);
  const int natm = static_cast<int>(p.xyz.size());
  for (float c : {4.0f, 6.5f})
    for (int lo : {0, 1, 3}) {
      SCOPED_TRACE("shell " + std::to_string(c) + " lowest separation " + std::to_string(lo));
      ObjectiveRun f(p.xyz, p.residue);
      ::Run& run = f.run();
      run.restr.nrspan = {0, lo, 1000000};
      run.opt.contact_shell = c;
      const std::vector<bool> all(natm, true);
      const PairSet expected = brute_force(p, c, lo, 1000000, all, false);
      ASSERT_GT(expected.size(), 500u);
      for (int code : {1, 2, 4, 5}) {
        run.opt.ipairrt = code;
        upddyn(run);
        bool counts_ok = false;
        EXPECT_EQ(listed(run, &counts_ok), expected) << "routine " << code;
        EXPECT_EQ(run.restr.npairs, static_cast<int>(expected.size())) << "routine " << code;
        EXPECT_TRUE(counts_ok) << "routine " << code;
      }
      // Part of the atoms selected: routine 4 pairs two selected atoms,
      // routine 5 a selected atom with any.
      std::vector<bool> sel(natm);
      model_common& m = run.model;
      m.natsel[0] = 0;
      for (int a = 1; a <= natm; ++a) {
        sel[a - 1] = a % 3 != 0 && a < 700;
        m.picatm(a, 1) = sel[a - 1];
        if (sel[a - 1]) m.indats(++m.natsel[0], 1) = a;
      }
      run.opt.ipairrt = 4;
      upddyn(run);
      EXPECT_EQ(listed(run), brute_force(p, c, lo, 1000000, sel, true));
      run.opt.ipairrt = 5;
      upddyn(run);
      bool counts_ok = false;
      EXPECT_EQ(listed(run, &counts_ok), brute_force(p, c, lo, 1000000, sel, false));
      EXPECT_TRUE(counts_ok);
      // One selected atom against its window.
      m.natsel[0] = 1;
      m.indats(1, 1) = 321;
      for (int a = 1; a <= natm; ++a) m.picatm(a, 1) = a == 321;
      std::vector<bool> one(natm, false);
      one[320] = true;
      run.opt.ipairrt = 3;
      upddyn(run);
      EXPECT_EQ(listed(run), brute_force(p, c, lo, 1000000, one, false));
    }
}

// The list in its order, and the counts per atom.
std::pair<std::vector<std::pair<int, int>>, std::vector<int>> list_and_counts(::Run& run) {
  std::vector<std::pair<int, int>> pairs;
  for (int k = 1; k <= run.restr.npairs; ++k)
    pairs.push_back({run.restr.iapairs(1, k), run.restr.iapairs(2, k)});
  std::vector<int> counts(run.model.natngh.data(), run.model.natngh.data() + run.model.natm);
  return {pairs, counts};
}

TEST(Pairs, ThreadsFindTheListOfOnePass) {
  // Every routine on a whole protein (1THE, 1,900 heavy atoms), searched in
  // parts side by side: the same pairs in the same order, the same counts.
  const std::string path = structure("1THE.pdb");
  if (path.empty()) GTEST_SKIP() << "no shared structures";
  const PdbAtoms p = read_pdb_atoms(path);
  const int natm = static_cast<int>(p.xyz.size());
  ASSERT_GT(natm, 1500);
  ObjectiveRun f(p.xyz, p.residue);
  ::Run& run = f.run();
  run.restr.nrspan = {0, 1, 1000000};
  run.opt.contact_shell = 6.0f;
  model_common& m = run.model;
  for (bool part : {false, true}) {
    if (part) {  // part of the atoms selected, for routines 4 and 5
      m.natsel[0] = 0;
      for (int a = 1; a <= natm; ++a) {
        m.picatm(a, 1) = a % 4 != 0;
        if (a % 4 != 0) m.indats(++m.natsel[0], 1) = a;
      }
    }
    for (int code : part ? std::vector<int>{4, 5} : std::vector<int>{1, 2}) {
      run.opt.ipairrt = code;
      run.opt.threads = 1;
      upddyn(run);
      const auto one = list_and_counts(run);
      ASSERT_GT(one.first.size(), 5000u) << code;
      for (int threads : {2, 3, 8}) {
        run.opt.threads = threads;
        upddyn(run);
        EXPECT_TRUE(list_and_counts(run) == one) << "routine " << code << ", " << threads << " threads";
      }
    }
  }
}

TEST(Pairs, ThreadsSortTheCellsOfAManyAtomModel) {
  // Five copies of 1THE side by side, enough atoms for the cells to be
  // found and the coordinates sorted on the threads: the list of one pass.
  const std::string path = structure("1THE.pdb");
  if (path.empty()) GTEST_SKIP() << "no shared structures";
  const PdbAtoms p = read_pdb_atoms(path);
  std::vector<std::array<float, 3>> xyz;
  std::vector<int> residue;
  for (int copy = 0; copy < 5; ++copy)
    for (std::size_t a = 0; a < p.xyz.size(); ++a) {
      xyz.push_back({p.xyz[a][0] + 45.0f * copy, p.xyz[a][1], p.xyz[a][2]});
      residue.push_back(p.residue[a] + 1000 * copy);
    }
  ASSERT_GT(xyz.size(), 8192u);
  ObjectiveRun f(xyz, residue);
  ::Run& run = f.run();
  run.restr.nrspan = {0, 1, 1000000};
  run.opt.contact_shell = 6.0f;
  run.opt.ipairrt = 2;
  run.opt.threads = 1;
  upddyn(run);
  const auto one = list_and_counts(run);
  ASSERT_GT(one.first.size(), 25000u);
  for (int threads : {2, 3, 8}) {
    run.opt.threads = threads;
    upddyn(run);
    EXPECT_TRUE(list_and_counts(run) == one) << threads << " threads";
  }
}

TEST(Pairs, StrictCutoffsAndTheResidueWindow) {
  // Atoms 1 and 3 exactly c apart; 1-4 and 2-3 with one coordinate
  // difference exactly c; 1-5 just inside; 1 and 2 in one residue.
  ObjectiveRun f({{0, 0, 0}, {0, 1, 0}, {4, 0, 0}, {4, 0.5f, 0}, {3.999f, 0, 0}}, {1, 1, 2, 3, 4});
  ::Run& run = f.run();
  run.opt.contact_shell = 4.0f;
  for (int code : {1, 2}) {
    run.opt.ipairrt = code;
    run.restr.nrspan = {0, 1, 1000000};
    upddyn(run);
    EXPECT_EQ(listed(run), (PairSet{{1, 5}, {3, 4}, {3, 5}, {4, 5}})) << code;
    run.restr.nrspan = {0, 0, 1000000};  // pairs within a residue too
    upddyn(run);
    EXPECT_EQ(listed(run), (PairSet{{1, 2}, {1, 5}, {3, 4}, {3, 5}, {4, 5}})) << code;
    run.restr.nrspan = {0, 1, 1};  // neighbouring residues only
    upddyn(run);
    EXPECT_EQ(listed(run), (PairSet{{3, 4}, {4, 5}})) << code;
  }
}

TEST(Pairs, TheCellSearchTakesCoordinatesOfAnyFiniteSize) {
  // A close pair near the origin and one far out; the far atoms span up to
  // the largest float, where a cell count in a 64-bit integer overflowed.
  for (float far : {4.0e19f, 1.0e30f, 3.4e38f}) {
    SCOPED_TRACE(far);
    ObjectiveRun f({{0, 0, 0}, {1, 0, 0}, {far, 0, 0}, {far, 2, 0}, {-far, -far, far}, {5, 5, 5}},
                   {1, 2, 3, 4, 5, 6});
    ::Run& run = f.run();
    run.opt.contact_shell = 4.0f;
    run.restr.nrspan = {0, 1, 1000000};
    run.opt.ipairrt = 2;
    upddyn(run);
    EXPECT_EQ(listed(run), (PairSet{{1, 2}, {3, 4}}));
  }
}

TEST(Pairs, DisulfidePathsBringPairsIntoTheWindow) {
  // Residues 1 and 10 are bridged; atoms of residues 2 and 9 are close.
  std::vector<std::array<float, 3>> xyz;
  std::vector<int> res;
  for (int r = 1; r <= 10; ++r) {
    const float x = r <= 5 ? r * 3.8f : (11 - r) * 3.8f;
    xyz.push_back({x, r <= 5 ? 0.0f : 3.0f, 0.0f});
    res.push_back(r);
  }
  ObjectiveRun f(xyz, res);
  ::Run& run = f.run();
  run.opt.contact_shell = 3.5f;
  run.restr.nrspan = {0, 0, 4};
  run.model.nss = 1;
  run.model.issres[0] = {1, 10};
  run.top.l(topvar::COVALENT_CYS) = 1;
  run.opt.ipairrt = 2;
  upddyn(run);
  const PairSet via_bridge = listed(run);
  // 2-9: separation 7, path through the bridge 1 + 1 + 1 = 3.
  EXPECT_TRUE(via_bridge.count({2, 9}));
  run.opt.ipairrt = 1;  // visits only r + lo .. r + hi: misses it
  upddyn(run);
  EXPECT_FALSE(listed(run).count({2, 9}));
  run.top.l(topvar::COVALENT_CYS) = 0;
  run.opt.ipairrt = 2;
  upddyn(run);
  EXPECT_FALSE(listed(run).count({2, 9}));
}

TEST(Pairs, AFullListGrowsInsteadOfDroppingPairs) {
  // Also when the search is cut into parts that threads search.
  const std::string path = structure("1THE.pdb");
  if (path.empty()) GTEST_SKIP() << "no shared structures";
  const PdbAtoms p = read_pdb_atoms(path);
  const std::vector<bool> all(p.xyz.size(), true);
  const PairSet expected = brute_force(p, 5.0f, 0, 1000000, all, false);
  for (int threads : {1, 4}) {
    ObjectiveRun f(p.xyz, p.residue);
    ::Run& run = f.run();
    f.top().r(topvar::CONTACT_SHELL) = 0.5f;
    update_mpairs(run, 0, 0);
    ASSERT_LT(run.restr.iapairs.extent(2), 100);
    run.opt.contact_shell = 5.0f;
    run.opt.ipairrt = 1;
    run.opt.threads = threads;
    upddyn(run);
    EXPECT_EQ(listed(run), expected) << threads;
    EXPECT_EQ(f.count("223"), 0);
  }
}

TEST(Pairs, UpdatesOnlyWhenTheShiftExceedsTheThreshold) {
  ObjectiveRun f({{0, 0, 0}, {2, 0, 0}, {9, 0, 0}});
  ::Run& run = f.run();
  top_common& top = f.top();
  run.opt.contact_shell = 4.0f;
  run.opt.ipairrt = 1;
  top.r(topvar::UPDATE_DYNAMIC) = 0.39f;
  top.l(topvar::DYNAMIC_PAIRS) = 1;
  run.opt.shfupd = 8.5e37f;
  getpairs(run);
  EXPECT_EQ(run.restr.npairs, 1);
  EXPECT_EQ(run.opt.shfupd, 0.0f);
  EXPECT_EQ(run.opt.icount[4], 1);
  run.model.x(3) = 3.0f;  // moved in, but the shift is below the threshold
  run.opt.shfupd = 0.39f;
  getpairs(run);
  EXPECT_EQ(run.restr.npairs, 1);
  EXPECT_EQ(run.opt.icount[3], 1);
  run.opt.shfupd = 0.40f;
  getpairs(run);
  EXPECT_EQ(run.restr.npairs, 3);
  top.l(topvar::DYNAMIC_PAIRS) = 0;
  run.opt.shfupd = 100.0f;
  getpairs(run);
  EXPECT_EQ(run.opt.icount[3], 2);
  EXPECT_EQ(run.opt.icount[4], 2);
}

}  // namespace

namespace {

TEST(Pairs, BondedAndExplicitlyExcludedPairsAreNeverListed) {
  ObjectiveRun f({{0, 0, 0}, {1.5f, 0, 0}, {1.5f, 1.5f, 0}, {0, 1.5f, 0}, {0.7f, 0.7f, 1.0f}});
  ::Run& run = f.run();
  f.add(FORM_INERT, 0, FEAT_DISTANCE, 1, {1, 2}, {});
  mkilst_common& t = run.mkilst;
  t.iatb(1, 1) = 1, t.iatb(2, 1) = 2;
  t.iatb(1, 2) = 3, t.iatb(2, 2) = 2;
  t.nbnd = 2;
  t.iata(1, 1) = 1, t.iata(2, 1) = 2, t.iata(3, 1) = 3;  // 1-3 excluded as angle ends
  t.nang = 1;
  run.restr.iexcl[0] = {4, 5};
  run.restr.nexcl = 1;
  f.top().l(topvar::DYNAMIC_SPHERE) = 1;
  f.top().r(topvar::CONTACT_SHELL) = 4.0f;
  preppdf(run, f.top().i(topvar::OPTIMIZATON_METHOD));
  for (int code : {1, 2}) {
    run.opt.ipairrt = code;
    upddyn(run);
    EXPECT_EQ(listed(run), (PairSet{{1, 4}, {1, 5}, {2, 4}, {2, 5}, {3, 4}, {3, 5}})) << code;
  }
  f.top().l(topvar::NONBONDED_EXCLUSIONS, 2) = 0;  // angle ends listed again
  preppdf(run, f.top().i(topvar::OPTIMIZATON_METHOD));
  upddyn(run);
  EXPECT_TRUE(listed(run).count({1, 3}));
}

}  // namespace
