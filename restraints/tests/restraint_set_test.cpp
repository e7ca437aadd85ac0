// The restraint set: appending, selection, the shared small routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "residues/atom_selection.h"
#include "restraints/restraint_set.h"
#include "restraints/tests/rsr_fixture.h"
#include "state/restr_common.h"
#include "state/test_run.h"


TEST(Addone, AppendsPacksAndSelects) {
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 10, 30, 150);
  ASSERT_TRUE(add(r, {4, 7}, {3.8f, 0.1f}));
  EXPECT_EQ(r.ncsr, 1);
  // The start pointers count from 1 and point at a restraint's first slot in the packed atom and
  // parameter arrays; this one takes slots 1 and 2 of both.
  EXPECT_EQ(r.iatm(1), 1);
  EXPECT_EQ(r.ipcsr(1), 1);
  EXPECT_EQ(selection(r), std::vector<int>{1});
  // In order: form, modality, feature, group, number of atoms, number of parameters, spare word.
  EXPECT_EQ(header(r, 1), (std::vector<int>{3, 1, 1, 9, 2, 2, 0}));

  // No atoms and no parameters: the start pointers are one past the slots in use.
  ASSERT_TRUE(add(r, {}, {}, FORM_INERT, 1, FEAT_ATOM_VALUE, 0));
  EXPECT_EQ(r.iatm(2), 3);
  EXPECT_EQ(r.ipcsr(2), 3);
  // The empty restraint takes no slots, so the totals stay at 2 and the next restraint's data
  // starts at 3 too. Only the counts in the header tell how much belongs to each.
  EXPECT_EQ(r.natcsr, 2);
  EXPECT_EQ(r.nprmcns, 2);

  // Multiple gaussian parameters go by kind, not by component: weights 0.2 and 0.8, means 1.0 and
  // 2.0, standard deviations 0.1 and 0.3.
  ASSERT_TRUE(add(r, {1, 2, 3, 4}, {0.2f, 0.8f, 1.0f, 2.0f, 0.1f, 0.3f}, FORM_MULTI_GAUSSIAN, 2,
                  FEAT_DIHEDRAL, 3));
  EXPECT_EQ(atoms(r, 3), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(params(r, 3), (std::vector<float>{0.2f, 0.8f, 1.0f, 2.0f, 0.1f, 0.3f}));
  EXPECT_EQ(selection(r), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(t.take_log(), "");
}

// Each limit in turn: nothing is stored and 223 names the limit. The new
// restraint has 3 atoms and 2 parameters.
TEST(Addone, FullSetStoresNothing) {
  struct Case {
    int maxcns, matmcns, mprmcns, held;
    const char* limit;
  };
  const Case cases[] = {
      {10, 100, 100, 10, "MAXCNS"},  // MAXCNS restraints fit, not one more
      {10, 100, 1, 0, "MPRMCNS"},
      {10, 2, 100, 0, "MATMCNS"},
  };
  for (const Case& c : cases) {
    TestRun t;
    t.top().i(topvar::STOP_ON_ERROR) = 99;
    restr_common& r = t.run().restr;
    size_restraints(r, c.maxcns, c.matmcns, c.mprmcns);
    // The restraints already held are empty, so in the first case only MAXCNS can be the limit
    // that is hit, and natcsr must still be 0 after the refusal.
    for (int k = 0; k < c.held; ++k) ASSERT_TRUE(add(r, {}, {}));
    EXPECT_FALSE(add(r, {1, 2, 3}, {1.0f, 2.0f})) << c.limit;
    EXPECT_EQ(r.ncsr, c.held);
    EXPECT_EQ(r.nindcsr, c.held);
    EXPECT_EQ(r.natcsr, 0);
    const std::string log = t.take_log();
    EXPECT_TRUE(has(log, c.limit));
    EXPECT_TRUE(has(log, "addone"));
  }
}

TEST(Selection, RmrsrsKeepsOrder) {
  struct Case {
    std::vector<int> in, out;
  };
  // Zero and negative entries are both dropped; the rest close up in their old order.
  const Case cases[] = {{{3, 0, 7, 0, 2}, {3, 7, 2}}, {{0, 0, 0}, {}}, {{-1, 5}, {5}}, {{}, {}}};
  for (const Case& c : cases) {
    std::vector<int> l = c.in;
    int n = static_cast<int>(l.size());
    rmrsrs(l, n);
    // n goes in as the length and comes back as the number kept, so only the first n entries are
    // compared.
    EXPECT_EQ(std::vector<int>(l.begin(), l.begin() + n), c.out);
  }
}

TEST(Separation, PeptideAndShortcuts) {
  // With the flag on, the order of the arguments matters: 3-7 is refused although its separation
  // of 4 lies within 1 to 10, while 7-3 passes.
  EXPECT_FALSE(covalent_dist_pept2(3, 7, true, 1, 10));
  EXPECT_TRUE(covalent_dist_pept2(3, 7, false, 1, 10));
  EXPECT_TRUE(covalent_dist_pept2(7, 3, true, 1, 10));
  // The upper bound is inclusive: separation 10 passes, 11 does not.
  EXPECT_TRUE(covalent_dist_pept(1, 11, 1, 10));
  EXPECT_FALSE(covalent_dist_pept(1, 12, 1, 10));

  struct Case {
    int i, j, lo, hi;
    std::vector<std::array<int, 2>> bridges;
    bool expect;
  };
  // A path over a bridge counts the steps to one end, 1 for the bridge, and the steps from the
  // other end: 1-40 over 2-39 is 1 + 1 + 1 = 3. The shortest path decides, so the third case fails
  // although its plain separation of 39 lies within 2 to 50.
  const Case cases[] = {
      {1, 40, 2, 3, {{2, 39}}, true},    // the path through the bridge has length 3
      {1, 40, 2, 3, {}, false},          // no bridge: plain separation 39
      {1, 40, 2, 50, {{1, 40}}, false},  // the bridge joins them directly: length 1 < lo
      {5, 6, 2, 10, {{20, 30}}, false},  // below lo directly
      {1, 40, 5, 10, {{3, 35}}, true},   // 2 + 5 + 1 = 8
      {1, 40, 5, 6, {{3, 35}}, false},   // 8 > hi and 39 > hi
  };
  for (const Case& c : cases)
    EXPECT_EQ(covalent_dist_ss(c.i, c.j, c.lo, c.hi, c.bridges), c.expect)
        << c.i << "-" << c.j << " [" << c.lo << "," << c.hi << "]";
}

TEST(Harmonic, ForceConstantsAndSpreads) {
  TestRun t;
  EXPECT_FLOAT_EQ(for2st(1.0f), 0.5431846f);
  EXPECT_NEAR(st2for(0.5431846f), 1.0f, 1e-6);
  EXPECT_EQ(t.take_log(), "");
  // A zero force constant gives a large finite spread and a message, not infinity.
  EXPECT_EQ(for2st(0.0f), 1e10f);
  EXPECT_TRUE(has(t.take_log(), "438"));
  EXPECT_EQ(st2for(-1.0f), 1e-10f);
  EXPECT_TRUE(has(t.take_log(), "437"));
}

TEST(LennardJones, CoefficientsAndSigns) {
  TestRun t;
  std::vector<float> a, b;
  const std::vector<float> eps = {-0.1f, -0.2f}, rmin = {1.9f, 2.0f};
  lnrdcrm(1.0f, eps, rmin, a, b);
  ASSERT_EQ(a.size(), 4u);
  // (A/d)^12 - (B/d)^6 is the Lennard-Jones energy with its minimum -e at rmin sum.
  const double e = std::sqrt(0.1 * 0.2), d = 1.9 + 2.0;
  // The coefficients are lengths, already inside the powers. At the minimum distance d = 3.9 the
  // first term is e and the second 2e, which leaves -e, about -0.141. Element 1 of the flat 2 by 2
  // table is the pair of types 1 and 2, element 2 its mirror.
  const double energy = std::pow(a[1] / d, 12) - std::pow(b[1] / d, 6);
  EXPECT_NEAR(energy, -e, 1e-5);
  EXPECT_EQ(a[1], a[2]);
  EXPECT_EQ(t.take_log(), "");

  // A positive depth is reported for every pair it is in; mixed signs give no NaN.
  const std::vector<float> eps2 = {0.1f, -0.2f};
  lnrdcrm(1.0f, eps2, rmin, a, b);
  // The depths 0.1 and -0.2 have a negative product, whose plain square root would be NaN.
  for (float v : a) EXPECT_FALSE(std::isnan(v));
  for (float v : b) EXPECT_FALSE(std::isnan(v));
  const std::string log = t.take_log();
  int n = 0;
  // The search resumes one character past each hit; from the hit itself it would find the same
  // place forever.
  for (std::size_t p = log.find("275"); p != std::string::npos; p = log.find("275", p + 1)) ++n;
  EXPECT_EQ(n, 3);  // (1,1) twice, (1,2) once
}

TEST(Lists, MembershipAcceptAndWeights) {
  const std::vector<int> b = {1, 5, 9};
  // cnsin1 asks whether the whole first list is in the second, so an empty first list passes.
  // cnsin2 asks for at least one shared member, so there an empty list fails.
  EXPECT_TRUE(cnsin1(std::vector<int>{}, b));
  EXPECT_TRUE(cnsin1(std::vector<int>{5, 9}, b));
  EXPECT_FALSE(cnsin1(std::vector<int>{5, 6}, b));
  EXPECT_FALSE(cnsin1(std::vector<int>{5}, std::vector<int>{}));
  EXPECT_FALSE(cnsin2(std::vector<int>{}, b));
  EXPECT_TRUE(cnsin2(std::vector<int>{2, 9}, b));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One value at or below the cutoff is enough, and equality counts. A NaN never counts as below
  // it.
  EXPECT_TRUE(accept2(std::vector<float>{12.0f, 10.0f}, 10.0f));
  EXPECT_FALSE(accept2(std::vector<float>{nan, 10.5f}, 10.0f));

  // q(l, k) column by column with leading dimension 3, two templates.
  std::vector<float> w(2);
  const std::vector<float> p = {0.25f, 0.75f}, q = {1, 0, 9, 0, 1, 9}, dflt = {0.4f, 0.6f};
  // The two rows in use hold 1, 0 in the first column and 0, 1 in the second, so the weights come
  // out equal to p. The 9s fill the third row and would show up in the result if the leading
  // dimension were misread. With a count of 0 the defaults are returned.
  weights2(w, p, q, 2, 3, dflt);
  EXPECT_EQ(w, (std::vector<float>{0.25f, 0.75f}));
  weights2(w, p, q, 0, 3, dflt);
  EXPECT_EQ(w, (std::vector<float>{0.4f, 0.6f}));
}

TEST(Components, AccessorsOfMultiGaussians) {
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 10, 30, 150);
  ASSERT_TRUE(add(r, {1, 2}, {0.2f, 0.3f, 0.5f, 2.0f, 1.0f, 1.0f, 0.1f, 0.2f, 0.3f},
                  FORM_MULTI_GAUSSIAN, 3));
  EXPECT_EQ(rwght1(r, 1, 3), 0.5f);
  EXPECT_EQ(rmean1(r, 1, 1), 2.0f);
  EXPECT_EQ(rstdv1(r, 1, 2), 0.2f);
  EXPECT_EQ(iming1(r, 1), 2);  // the first of equal smallest means
  EXPECT_EQ(imaxg1(r, 1), 1);
  const std::vector<float> p = {9, 9, 4.0f, 7.0f, 9, 9, 9};  // length 7: n = 2
  // Two components put the means in places 3 and 4, after the two weights. The 9s around them
  // exceed both means, so reading one place off would change the maximum.
  EXPECT_EQ(imaxg2(p), 2);
  EXPECT_EQ(iming2(p), 1);
  EXPECT_EQ(rmaxg1(p), 7.0f);
  EXPECT_EQ(rming1(p), 4.0f);
  EXPECT_EQ(numbfeat(FEAT_DIHEDRAL_PAIR), 2);
  EXPECT_EQ(numbfeat(FEAT_DIHEDRAL), 1);
}

TEST(Selection, NselatCountsAndReports) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  LogArray<2> flags;
  alloc(flags, {1, 1}, {5, 3}, false);
  flags(2, 1) = flags(4, 1) = true;
  EXPECT_EQ(nselat(std::vector<int>{1, 2, 4}, flags, 1, 5), 2);
  EXPECT_EQ(t.take_log(), "");
  // Atoms 6 and 0 lie outside 1 to 5: they are reported and not counted, which leaves atom 2.
  EXPECT_EQ(nselat(std::vector<int>{2, 6, 0}, flags, 1, 5), 1);
  const std::string log = t.take_log();
  EXPECT_TRUE(has(log, "596"));
  EXPECT_TRUE(has(log, "6"));
}
