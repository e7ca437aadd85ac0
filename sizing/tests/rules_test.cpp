#include "sizing/rules.h"

#include <gtest/gtest.h>

#include "state/test_run.h"

namespace {

TEST(Rules, LinearRules) {
  struct Case {
    int (*rule)(int);
    int in, out;
  } cases[] = {
      {maxatm2maxbnd, 7, 7},      {maxatm2maxang, 7, 14},    {maxatm2maxdih, 7, 21},
      {maxatm2maxlic, 7, 28},     {maxatm2maxcns, 4, 60},    {maxcns2matmcns, 60, 180},
      {maxcns2mprmcns, 1, 15},    {maxres2maximp, 150, 750}, {mattmod2mgrpatm, 9, 9},
      {mattmod2maxacns, 4, 10},   {mattmod2maxacns, 5, 15},
      // A result below 1 becomes 1.
      {maxatm2maxbnd, 0, 1},      {maxatm2maxang, 0, 1},     {maxatm2maxdih, -3, 1},
      {maxatm2maxlic, 0, 1},      {maxatm2maxcns, 0, 1},     {maxcns2matmcns, 0, 1},
      {maxcns2mprmcns, 0, 1},     {maxres2maximp, 0, 1},     {mattmod2mgrpatm, 0, 1},
      {mattmod2maxacns, 0, 1},
      // Beyond the 32-bit range the dimension stays the largest int.
      {maxatm2maxcns, 200000000, 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule(c.in), c.out) << c.in;
  EXPECT_EQ(maxatm2nbuckets(1, 4), 8);
  EXPECT_EQ(maxatm2nbuckets(1800, 4), 14400);
  EXPECT_EQ(maxatm2nbuckets(0, 4), 1);
}

TEST(Rules, AtomsForResiduesBySubmodel) {
  TestRun t;
  struct Case {
    int model, n, atoms;
  } cases[] = {
      {1, 100, 2000}, {2, 100, 1600}, {3, 100, 1200}, {4, 100, 550}, {5, 100, 600},
      {6, 100, 350},  {7, 100, 150},  {8, 100, 600},  {9, 100, 400},
      // No residues: the product is raised to 1 before the constant is added.
      {1, 0, 1},      {2, 0, 1},      {3, 0, 1},      {4, 0, 51},    {5, 0, 201},
      {6, 0, 51},     {7, 0, 51},     {8, 0, 201},    {9, 0, 101},
  };
  for (const Case& c : cases) EXPECT_EQ(maxres2maxatm(c.n, c.model), c.atoms) << c.model;
  EXPECT_EQ(t.take_log(), "");
}

TEST(Rules, UnknownSubmodelWritesMessage235) {
  for (int model : {0, 10}) {
    TestRun t;
    t.top().i(topvar::STOP_ON_ERROR) = 99;
    EXPECT_EQ(maxres2maxatm(100, model), 2000);  // the largest rule
    const std::string value = std::to_string(model);
    EXPECT_EQ(t.take_log(), "maxres2_235E> Code or type out of range: " +
                                std::string(7 - value.size(), ' ') + value + "\n");
  }
}

TEST(Rules, PairListSize) {
  struct Case {
    int natm;
    float cutoff;
    int pairs;
  } cases[] = {
      {1000, 6.0f, 48000},  // 96 neighbours per atom
      {50, 10.0f, 1250},    // 444 neighbours, cut to the 50 atoms
      {1000, 4.0f, 14000},
      {1000, 0.0f, 1},
      {0, 6.0f, 1},
      {7, 1.5f, 3},         // one neighbour per atom
      {1, 1.5f, 1},
      {100, -2.0f, 1},
      {100, -3.4e38f, 1},   // no neighbours, whatever the size of the negative cut-off
      {200, 1.0e30f, 20000},  // never more than n * n / 2
      {400000, 25.0f, 1388800000},  // 6944 neighbours: n * k passes 32 bits
      {1000000, 25.0f, 2147483647},  // the size itself passes 32 bits: the largest int
  };
  for (const Case& c : cases) EXPECT_EQ(natm2mpairs(c.natm, c.cutoff), c.pairs) << c.natm << " " << c.cutoff;
}

}  // namespace
