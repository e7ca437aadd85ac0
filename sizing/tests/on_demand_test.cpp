/*
 * Exercises containers that put off creating elements until they are written, yet must read, copy
 * and compare like plain arrays holding default values. Several tests write through the object and
 * read through a const reference to it, so that a read cannot pass merely because it created the
 * element. Equality is checked between objects that hold the same values but have created
 * different numbers of elements.
 */
#include "sizing/on_demand.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sizing/resizable.h"

namespace {

TEST(StringRow, ReadsEmptyBeyondWhatWasWrittenAndGrowsOnlyToTheElementWritten) {
  StringRow<200> row;
  const StringRow<200>& view = row;
  EXPECT_EQ(view[0], "");
  EXPECT_EQ(view[199], "");
  EXPECT_EQ(row.used(), 0u);  // reading creates nothing
  // Writing index 2 creates elements 0 to 2, hence a count of 3; index 150 still reads as empty
  // through the const view.
  row[2] = "CA";
  EXPECT_EQ(row.used(), 3u);
  EXPECT_EQ(view[2], "CA");
  EXPECT_EQ(view[1], "");
  EXPECT_EQ(view[150], "");
}

TEST(StringRow, AllGivesEveryElementContiguousAndKeepsTheValues) {
  StringRow<5> row;
  row[1] = "b";
  std::span<std::string, 5> all = row.all();
  EXPECT_EQ(row.used(), 5u);
  EXPECT_EQ(all[1], "b");
  // The span must be one unbroken block, so callers may step through it by pointer.
  EXPECT_EQ(&all[4], &all[0] + 4);
  all[4] = "e";
  EXPECT_EQ(row[4], "e");
}

TEST(StringRow, ClearFromEmptiesOnlyTheTailAndCreatesNothing) {
  StringRow<10> row;
  row.clear_from(0);
  EXPECT_EQ(row.used(), 0u);
  row[0] = "a", row[1] = "b", row[2] = "c";
  row.clear_from(1);
  EXPECT_EQ(row[0], "a");
  EXPECT_EQ(row[1], "");
  EXPECT_EQ(row[2], "");
  // Clearing empties the strings but keeps the elements, so the count stays 3.
  EXPECT_EQ(row.used(), 3u);
}

TEST(StringRow, EqualityCountsMissingElementsAsEmpty) {
  StringRow<4> a, b;
  EXPECT_EQ(a, b);
  // Now b has created four elements and a none, yet both read the same.
  b[3] = "";  // created but empty
  EXPECT_EQ(a, b);
  a[0] = "x";
  EXPECT_NE(a, b);
  b[0] = "x";
  EXPECT_EQ(a, b);
}

TEST(GrowingRow, ElementsNotWrittenReadAsTheirDefaultValue) {
  // Blank texts: the default value of an element is not zero bytes.
  GrowingRow<Chars<4>, 31> row, other;
  const auto& view = row;
  EXPECT_EQ(view[30].view(), "    ");
  // Reserving makes room without counting any element as used.
  row.reserve(3);
  EXPECT_EQ(row.used(), 0u);
  row[2] = "CB";
  EXPECT_EQ(row.used(), 3u);
  EXPECT_EQ(view[1].view(), "    ");
  EXPECT_EQ(view[2].view(), "CB  ");
  other[2] = "CB";
  other[5] = "";  // a blank element written equals one never written
  EXPECT_EQ(row, other);
  other[1] = "N";
  EXPECT_NE(row, other);
}

TEST(Zeroed, StartsAtZeroAndReadsWithoutAllocatingThroughConstAccess) {
  using Table = std::array<std::array<float, 4>, 3>;
  Zeroed<Table> t;
  const Zeroed<Table>& c = t;
  EXPECT_EQ(c[2][3], 0.0f);
  for (const auto& row : c)
    for (float x : row) EXPECT_EQ(x, 0.0f);
  t[1][2] = 2.5f;
  EXPECT_EQ(c[1][2], 2.5f);
  EXPECT_EQ(c[0][0], 0.0f);
  EXPECT_EQ(Zeroed<Table>::size(), 3u);
}

TEST(Zeroed, CopiesComparesAndFillsAsTheArrayDoes) {
  Zeroed<std::array<int, 6>> a, b;
  EXPECT_EQ(a, b);  // neither allocated
  b[5] = 7;
  EXPECT_NE(a, b);
  a = b;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[5], 7);
  const Zeroed<std::array<int, 6>> copy(a);
  EXPECT_EQ(copy[5], 7);
  // Assigning a fresh object is how a written table returns to zeros.
  a = Zeroed<std::array<int, 6>>();  // back to zeros
  EXPECT_EQ(a[5], 0);
  a.fill(3);
  EXPECT_EQ(a.data()[0], 3);
  EXPECT_EQ(*(a.end() - 1), 3);
}

// A text table that starts blank, as its element type makes it, and costs
// nothing until written.
TEST(OnDemand, ReadsDefaultsUntilWrittenThenCopiesAndComparesAsTheArray) {
  using Names = std::array<std::array<Chars<4>, 3>, 2>;
  OnDemand<Names> a;
  const OnDemand<Names>& c = a;
  EXPECT_EQ(c[1][2].view(), "    ");
  OnDemand<Names> b;
  EXPECT_EQ(a, b);
  a[1][2] = "CA";
  EXPECT_EQ(c[1][2].view(), "CA  ");
  EXPECT_EQ(c[0][0].view(), "    ");
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(b[1][2], "CA");
  const OnDemand<Names> copy(a);
  EXPECT_EQ(copy[1][2], "CA");
  // The reference c still names a, so it sees the reset.
  a = OnDemand<Names>();  // back to the defaults
  EXPECT_EQ(c[1][2].view(), "    ");
}

// Small and large blocks (calloc and fresh pages) behave alike.
template <class A>
void check_zero_array() {
  A a;
  for (auto x : a) EXPECT_EQ(x, 0);
  // Writing the last element exposes a copy or clear that stops short.
  a[A::size() - 1] = 4;
  A b(a);
  EXPECT_EQ(b, a);
  EXPECT_EQ(b.data()[A::size() - 1], 4);
  b.clear();
  EXPECT_EQ(b[A::size() - 1], 0);
  EXPECT_NE(b, a);
  b = a;
  EXPECT_EQ(b, a);
  a.fill(2);
  EXPECT_EQ(*a.begin(), 2);
  EXPECT_EQ(*(a.end() - 1), 2);
}

TEST(ZeroArray, StartsAtZeroCopiesClearsAndFillsForSmallAndLargeBlocks) {
  check_zero_array<ZeroArray<int, 10>>();
  // At 800,000 bytes, assuming 8-byte doubles, this block stands for the large case; ten ints
  // stand for the small one.
  check_zero_array<ZeroArray<double, 100000>>();
}

}  // namespace
