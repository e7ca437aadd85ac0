#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "residues/name_pair_memo.h"

namespace {

// Many more pairs than the table holds, kept and asked for again: every
// value found is the one kept under its own names (a full table keeps no
// more, it never answers with another pair's value), and names that differ
// only in where one ends and the other starts are different keys.
TEST(NamePairMemo, FindsOnlyWhatWasKeptUnderTheSameNames) {
  NamePairMemo<int> memo;
  auto key = [](const std::string& r, const std::string& a) {
    std::uint64_t k = 0;
    EXPECT_TRUE(NamePairMemo<int>::key(r, a, k)) << r << "|" << a;
    return k;
  };
  EXPECT_NE(key("AB", "CDEF"), key("ABC", "DEF "));
  EXPECT_NE(key("ALA", "CA  "), key("ALA ", "CA  "));  // a blank is a character

  std::uint64_t k = 0;
  EXPECT_FALSE(NamePairMemo<int>::key("ALANI", "CA  ", k));
  EXPECT_FALSE(NamePairMemo<int>::key("ALA", "CA", k));

  const char* residues[] = {"ALA", "GLY", "SER", "HOH", "ZN ", "CSS", "HEM", "LYS"};
  int found = 0;
  for (int round = 0; round < 2; ++round)
    for (int r = 0; r < 8; ++r)
      for (int n = 0; n < 200; ++n) {
        char atom[5];
        std::snprintf(atom, sizeof atom, "C%-3d", n);
        const std::uint64_t kk = key(residues[r], atom);
        const int value = r * 1000 + n + 1;
        if (round == 0) {
          memo.keep(kk, value);
        } else if (const int* v = memo.find(kk)) {
          EXPECT_EQ(*v, value) << residues[r] << " " << atom;
          ++found;
        }
      }
  EXPECT_GT(found, 300);  // most of the table's slots are used
  EXPECT_EQ(memo.find(key("TRP", "NE1 ")), nullptr);
}

}  // namespace
