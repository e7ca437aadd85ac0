// The excluded-pair hash.
#include <gtest/gtest.h>

#include "restraints/excluded_pairs.h"
#include "restraints/tests/rsr_fixture.h"
#include "state/restr_common.h"
#include "state/test_run.h"


namespace {

void size_hash(hash_common& h, int nbuckets) {
  alloc(h.nentries, {1}, {nbuckets}, false);
  alloc(h.ientry, {1}, {4 * nbuckets}, false);
  alloc(h.jentry, {1}, {4 * nbuckets}, false);
  h.maxent = 4 * nbuckets;
}

const std::vector<int> kNone;

}  // namespace

TEST(Hash, BucketOfThePartsExample) {
  EXPECT_EQ(indhash(3, 5, 10, 80), 26);
  TestRun t;
  hash_common h;
  size_hash(h, 80);
  h.maxatm = 10;
  puthash(h, 3, 5);
  EXPECT_EQ(h.nentries(26), 1);
  EXPECT_EQ(h.ientry(101), 3);
  EXPECT_EQ(h.jentry(101), 5);
  EXPECT_EQ(gethash2(h, 3, 5), 0);
  EXPECT_EQ(gethash2(h, 5, 3), 1);  // pairs are ordered
}

// Large models: the product (j - i) * MAXATM passes the 32-bit range.
TEST(Hash, BucketIndexIsSixtyFourBit) {
  const int maxatm = 100000, nb = 8 * maxatm;
  const int b = indhash(1, 99999, maxatm, nb);
  EXPECT_GE(b, 1);
  EXPECT_LE(b, nb);
  EXPECT_EQ(b, static_cast<int>((99998LL * maxatm + 99999) % nb) + 1);
}

// A fifth pair in one bucket is kept (in the overflow list) and found again.
TEST(Hash, FullBucketKeepsEveryPair) {
  TestRun t;
  hash_common h;
  size_hash(h, 8);
  h.maxatm = 1;
  // With MAXATM 1 and 8 buckets, pair (i, j) goes to bucket (2j - i) mod 8 + 1.
  const std::vector<std::pair<int, int>> pairs = {{1, 1}, {1, 5}, {1, 9}, {1, 13}, {1, 17}, {1, 21}};
  for (auto [i, j] : pairs) ASSERT_EQ(indhash(i, j, 1, 8), 2);
  for (auto [i, j] : pairs) puthash(h, i, j);
  EXPECT_EQ(t.take_log(), "");
  for (auto [i, j] : pairs) EXPECT_EQ(gethash2(h, i, j), 0) << i << "," << j;
  EXPECT_EQ(gethash2(h, 1, 25), 1);
  EXPECT_EQ(h.overflow.size(), 2u);
}

TEST(Hash, RebuildFromTopologyAndExplicitPairs) {
  TestRun t;
  hash_common h;
  restr_common r;
  size_hash(h, 80);
  // A three-membered ring: the angle's end atoms are bonded too.
  const std::vector<int> bonds = {1, 2, 2, 3, 3, 1, 4, 3};
  const std::vector<int> angles = {1, 2, 3, 2, 3, 4};
  const std::vector<int> dihedrals = {1, 2, 3, 4};
  r.nexcl = 2;
  r.iexcl[0] = {7, 2};  // hashed as (2, 7)
  r.iexcl[1] = {2, 7};  // the same pair: stored once
  mkexcl(h, 10, {}, bonds, angles, dihedrals, r, kNone, kNone, 0);
  int stored = 0;
  for (int b = 1; b <= 80; ++b) stored += h.nentries(b);
  // Bonds 1-2, 2-3, 1-3, 3-4; angle ends 2-4 (1-3 is a bond already);
  // dihedral ends 1-4; the explicit pair 2-7 once.
  EXPECT_EQ(stored, 7);
  EXPECT_EQ(gethash2(h, 1, 3), 0);
  EXPECT_EQ(gethash2(h, 2, 4), 0);
  EXPECT_EQ(gethash2(h, 1, 4), 0);
  EXPECT_EQ(gethash2(h, 2, 7), 0);
  EXPECT_EQ(gethash2(h, 1, 5), 1);

  // Switches off: nothing is stored; the dihedral switch alone keeps only 1-4.
  mkexcl(h, 10, {false, false, false, false}, bonds, angles, dihedrals, r, kNone, kNone, 0);
  for (int b = 1; b <= 80; ++b) EXPECT_EQ(h.nentries(b), 0);
  mkexcl(h, 10, {false, false, true, false}, bonds, angles, dihedrals, r, kNone, kNone, 0);
  EXPECT_EQ(gethash2(h, 1, 4), 0);
  EXPECT_EQ(gethash2(h, 1, 2), 1);
}

// Two UNDF atoms: excluded within a residue, never across residues.
TEST(Hash, UndefinedAtomTypes) {
  TestRun t;
  hash_common h;
  restr_common r;
  size_hash(h, 40);
  const int undf = 7;
  const std::vector<int> types = {7, 7, 7, 1};
  const std::vector<int> residue = {1, 1, 2, 2};
  const std::vector<int> bonds = {2, 3};
  mkexcl(h, 5, {}, bonds, kNone, kNone, r, types, residue, undf);
  EXPECT_EQ(gethash(h, 1, 2, types, residue, undf), 0);  // same residue
  EXPECT_EQ(gethash(h, 2, 3, types, residue, undf), 1);  // bonded, but across residues
  EXPECT_EQ(gethash2(h, 2, 3), 0);                       // stored all the same
  EXPECT_EQ(gethash(h, 3, 4, types, residue, undf), 1);
}
