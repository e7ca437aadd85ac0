// Dihedral classes from the library's ranges and main-chain classes from the
// PHI/PSI grid.
#include "features/dihedral_classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/undefined.h"
#include "residues/dihedral_library.h"

namespace {

// A library with two classes of CHI1 (type 5) for residue type 1, in radians:
// [2.6, 3.7] and an overlapping [1.0, 3.0].
std::unique_ptr<dihlib_common> library() {
  auto lib = std::make_unique<dihlib_common>();
  lib->ndihcl = 3;
  lib->ndcls[1][5] = 2;
  lib->dclrng[1][5][1] = {2.6f, 3.7f};
  lib->dclrng[1][5][2] = {1.0f, 3.0f};
  return lib;
}

TEST(DihedralClasses, ClassOfOneAngle) {
  const auto lib = library();
  const ClassUnits deg{true, false};
  struct Case {
    float angle;
    int restyp, type, expected;
  } cases[] = {
      {-170.0f, 1, 5, 1},   // -2.967 rad falls in class 1 through +2pi
      {150.0f, 1, 5, 1},    // 2.618 rad: both ranges, the lower class wins
      {100.0f, 1, 5, 2},    // 1.745 rad
      {30.0f, 1, 5, 4},     // in no range: ndihcl + 1
      {150.0f, 1, 6, 4},    // no classes for the type
      {150.0f, 0, 5, 4},    // residue type 0
      {-999.0f, 1, 5, 4},   // undefined
  };
  for (const Case& c : cases)
    EXPECT_EQ(idihcls(c.angle, c.restyp, c.type, deg, *lib), c.expected) << c.angle;

  // Bounds belong to the class: angles given in radians, and ranges in degrees.
  EXPECT_EQ(idihcls(2.6f, 1, 5, ClassUnits{false, false}, *lib), 1);
  EXPECT_EQ(idihcls(3.69f - 6.283185f, 1, 5, ClassUnits{false, false}, *lib), 1);
  auto degrees_lib = library();
  degrees_lib->dclrng[1][5][1] = {-60.0f, 60.0f};
  EXPECT_EQ(idihcls(60.0f, 1, 5, ClassUnits{true, true}, *degrees_lib), 1);
  EXPECT_EQ(idihcls(-1.0f, 1, 5, ClassUnits{false, true}, *degrees_lib), 1);

  const std::vector<float> angles{-170.0f, 100.0f};
  const std::vector<int> types{1, 1};
  std::vector<int> classes(2);
  dihclsn(angles, types, 5, classes, deg, *lib);
  EXPECT_EQ(classes, (std::vector<int>{1, 2}));
}

TEST(DihedralClasses, MainChainCells) {
  auto q = std::make_unique<qfx_qfx_common>();
  q->nmnchcls = 5;
  // Each entry of the grid tells its own cell: 100 * PHI cell + PSI cell
  // for type 1, and 10000 more for type 20.
  for (int t = 1; t <= 21; ++t)
    for (int i = 1; i <= 36; ++i)
      for (int j = 1; j <= 36; ++j) q->mnchreg(i, j, t) = (t == 20 ? 10000 : 0) + 100 * i + j;
  struct Case {
    float phi, psi;
    int restyp, expected;
  } cases[] = {
      {-5.0f, 5.0f, 1, 1919},      // both in the 20-degree cell 19
      {5.0f, -5.0f, 1, 1919},
      {-180.0f, 0.0f, 1, 119},     // PHI -180: cell 1
      {-179.9f, 0.0f, 1, 219},
      {180.0f, 0.0f, 1, 3619},     // PHI 180: cell 36
      {-15.0f, 180.0f, 1, 1801},   // PSI 180: cell 1
      {15.0f, -180.0f, 1, 2036},   // PSI -180: cell 36
      {0.0f, 0.0f, 25, 11919},     // types above 20 use type 20's plane
      {0.0f, 0.0f, 0, 1919},       // type 0 uses type 1's plane
      {0.0f, -999.0f, 1, 6},       // undefined PSI: classes + 1
      {-999.0f, 0.0f, 1, 6},
      {190.0f, 0.0f, 1, 219},      // wrapped to -170: cell 2
  };
  for (const Case& c : cases)
    EXPECT_EQ(iwclsmcbin(c.phi, c.psi, c.restyp, *q), c.expected) << c.phi << " " << c.psi;
  std::vector<int> out(1);
  mccnfwbin(std::vector<float>{-5.0f}, std::vector<float>{5.0f}, std::vector<int>{1}, out, *q);
  EXPECT_EQ(out[0], 1919);
}

TEST(DihedralClasses, CombinedAndLetterBins) {
  const auto lib = library();
  std::vector<int> bins(2);
  sc12dihbin(std::vector<float>{-170.0f, 100.0f}, std::vector<float>{100.0f, 30.0f},
             std::vector<int>{1, 1}, bins, ClassUnits{}, *lib, 5, 5);
  EXPECT_EQ(bins, (std::vector<int>{2, 8}));  // (1-1)*4+2 and (2-1)*4+4 (class 4 capped)
  struct Case {
    float phi;
    char ss;
    int expected;
  } cases[] = {{60.0f, 'H', 4}, {-60.0f, 'E', 2}, {-60.0f, 'B', 2}, {-60.0f, ' ', 2},
               {-60.0f, 'T', 3}, {-60.0f, 'S', 3}, {-60.0f, 'H', 1}, {-999.0f, 'G', 1}};
  for (const Case& c : cases) EXPECT_EQ(iclsmcbin(c.phi, c.ss), c.expected) << c.ss;
  std::vector<int> classes(2);
  mccnfbin(std::vector<float>{60.0f, -60.0f}, std::vector<char>{'H', 'T'}, classes);
  EXPECT_EQ(classes, (std::vector<int>{4, 3}));
}

}  // namespace
