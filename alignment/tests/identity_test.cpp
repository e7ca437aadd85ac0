// Identity counts over the character alignment.
#include "alignment/identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An alignment of equal-length rows, stored column by column as caln is.
struct Alignment {
  std::string cells;
  int n = 0, ld = 0;
  explicit Alignment(const std::vector<std::string>& rows, int lead = 0) {
    n = static_cast<int>(rows.front().size());
    ld = lead > 0 ? lead : n;
    for (const std::string& r : rows) {
      std::string col = r;
      col.resize(static_cast<std::size_t>(ld), ' ');
      cells += col;
    }
  }
  std::span<const char> row(int s) const {
    return std::span<const char>(cells).subspan(static_cast<std::size_t>((s - 1) * ld));
  }
};

TEST(Identity, CountsOfTheTwoRoutines) {
  const ResidueTest rt;  // gap '-', chain break '/'
  struct Case {
    const char* a;
    const char* b;
    int residues_a, identical;
  } cases[] = {
      {"AC-D", "AC/E", 3, 2},   // gap and break never count
      {"A--D", "A--D", 2, 2},   // a gap shared by both is no identity
      {"acDE", "ACDE", 4, 2},   // case counts
      {"XZ/B", "XZ/B", 3, 3},   // codes outside the library are residues
      {"", "", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string a = c.a, b = c.b;
    const int n = static_cast<int>(a.size());
    EXPECT_EQ(nresa(a, n, rt), c.residues_a) << c.a;
    EXPECT_EQ(nidc(a, b, n, rt), c.identical) << c.a << " " << c.b;
  }
  // Only positions 1..n count.
  EXPECT_EQ(nidc(std::string("AAAA"), std::string("AAAA"), 2, rt), 2);
}

TEST(Identity, MatrixAndTable) {
  const ResidueTest rt;
  const Alignment aln({"AC-D", "AC/E", "----"}, 6);
  const std::vector<int> nres{3, 3, 0};
  std::vector<float> f(5 * 5, -1.0f);
  fidbin(aln.cells, 4, aln.ld, 3, nres, f, 5, rt);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[0 + 5 * 1], 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(f[1 + 5 * 0], 2.0f / 3.0f);
  EXPECT_EQ(f[2 + 5 * 0], 0.0f);  // a residue count of 0 divides by 1
  EXPECT_EQ(f[3], -1.0f);         // outside the 3 x 3 block

  std::vector<int> t(3 * 3, -1);
  getidtable(aln.cells, 4, aln.ld, 3, t, 3, rt);
  EXPECT_EQ(t[0], 3);
  EXPECT_EQ(t[4], 3);
  EXPECT_EQ(t[8], 0);
  EXPECT_EQ(t[0 + 3 * 1], 2);   // identical residues above the diagonal
  EXPECT_EQ(t[1 + 3 * 0], 67);  // percent below, rounded
  EXPECT_EQ(t[2 + 3 * 0], 0);   // a sequence without residues: 0, not a division by 0

  const Alignment one({"ACD"});
  std::vector<float> f1(1);
  fidbin(one.cells, 3, one.ld, 1, std::vector<int>{3}, f1, 1, rt);
  EXPECT_EQ(f1[0], 1.0f);
  std::vector<int> t1(1);
  getidtable(one.cells, 3, one.ld, 1, t1, 1, rt);
  EXPECT_EQ(t1[0], 3);
}

TEST(Identity, HalvesRoundAwayFromZero) {
  const ResidueTest rt;
  // 1 identical of 8 residues: 12.5 % becomes 13.
  const Alignment aln({"AAAAAAAA", "ACCCCCCC"});
  std::vector<int> t(4);
  getidtable(aln.cells, 8, aln.ld, 2, t, 2, rt);
  EXPECT_EQ(t[1], 13);
}

}  // namespace
