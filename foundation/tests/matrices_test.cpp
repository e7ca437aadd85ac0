/*
 * Checks the dense matrix routines on small float matrices whose results can be worked out by
 * hand. Fixtures are written by rows, stored column by column in flat vectors, and passed with
 * both their logical sizes and the dimensions of the array that holds them, which lets some tests
 * work on a block inside a larger array. Integer-valued results are mostly compared exactly, while
 * solved or iterated ones get a tolerance. Several routines overwrite their input, so the tests
 * copy or rebuild a matrix before using it again. The failure test also needs a run object, which
 * supplies the log and the error limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/matrices.h"
#include "foundation/run_end.h"
#include "state/test_run.h"

namespace {

// A column-major matrix from rows, for readable fixtures.
std::vector<float> from_rows(std::initializer_list<std::initializer_list<float>> rows) {
  const int n = static_cast<int>(rows.size());
  // The first row sets the column count, so there must be at least one row and no later row may be
  // longer, or the writes below would leave the vector.
  const int m = static_cast<int>(rows.begin()->size());
  std::vector<float> a(static_cast<std::size_t>(n) * m);
  // mat_at counts rows and columns from 1. The rows {1, 2, 3} and {4, 5, 6} are stored as 1, 4, 2,
  // 5, 3, 6.
  int i = 1;
  for (const auto& row : rows) {
    int j = 1;
    for (float v : row) a[mat_at(i, j++, n)] = v;
    ++i;
  }
  return a;
}

void expect_matrix_near(const std::vector<float>& got, const std::vector<float>& want,
                        float tol) {
  // A size mismatch returns from this helper before the loop can read past the shorter vector; the
  // calling test still goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << "index " << k;
}

}  // namespace

TEST(Matrices, ElementwiseCopiesAndTrace) {
  std::vector<float> a = from_rows({{3, 1}, {2, 5}}), b(4);
  ssub(1.0f, a, b, 2, 2, 2, 2);
  EXPECT_EQ(b[0], -2.0f);  // the scalar minus the element
  smult(2.0f, a, b, 2, 2, 2, 2);
  EXPECT_EQ(b, from_rows({{6, 2}, {4, 10}}));
  // Subtracts in place: b holds 2a at this point, so taking a away leaves a.
  msub2(b, a, 2, 2, 2, 2);
  EXPECT_EQ(b, a);

  std::vector<float> block(9, 7.0f);  // a 2 x 2 block of a 3 x 3 array
  mid(block, 2, 3);
  EXPECT_EQ(tracem(block, 2, 3), 2.0f);
  // Index 8 is element (3, 3), outside the 2 x 2 block, and must keep its filler value.
  EXPECT_EQ(block[8], 7.0f);
  mzero(block, 2, 2, 3);
  EXPECT_EQ(tracem(block, 2, 3), 0.0f);
  // Order 0 is accepted and gives an empty sum.
  EXPECT_EQ(tracem(block, 0, 3), 0.0f);

  std::vector<float> sq = from_rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), t(9);
  // The copying form has to run first, because mtrans2 then overwrites sq.
  mtrans(sq, t, 3, 3, 3, 3);
  mtrans2(sq, 3, 3, 3);
  EXPECT_EQ(sq, t);
  EXPECT_EQ(sq, from_rows({{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}));
  std::vector<float> one{4};
  mtrans2(one, 1, 1, 1);
  EXPECT_EQ(one[0], 4.0f);

  const std::vector<float> wide = from_rows({{1, 2, 3}, {4, 5, 6}});
  std::vector<float> tall(6);
  mtrans(wide, tall, 2, 3, 2, 3);
  EXPECT_EQ(tall, from_rows({{1, 4}, {2, 5}, {3, 6}}));
}

TEST(Matrices, Products) {
  const std::vector<float> a = from_rows({{1, 2, 3}, {4, 5, 6}});   // 2 x 3
  const std::vector<float> b = from_rows({{7, 8}, {9, 10}, {11, 12}});  // 3 x 2
  std::vector<float> c(4);
  // The sizes of a and b come first, then the leading dimensions of a, b and c. Element (1, 1) is
  // 1*7 + 2*9 + 3*11 = 58.
  mmult(a, b, c, 2, 3, 3, 2, 2, 3, 2);
  EXPECT_EQ(c, from_rows({{58, 64}, {139, 154}}));

  std::vector<float> over = from_rows({{1, 2}, {3, 4}});
  // The product replaces the first operand; multiplying by this exchange matrix on the right swaps
  // its columns.
  mmult2(over, from_rows({{0, 1}, {1, 0}}), 2, 2, 2, 2, 2, 2);
  EXPECT_EQ(over, from_rows({{2, 1}, {4, 3}}));

  // a b a^T with a 2 x 3 and b 3 x 3.
  const std::vector<float> s = from_rows({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}});
  std::vector<float> abat(4);
  m3mult(a, s, abat, 2, 3, 3, 3, 2, 3, 2);
  EXPECT_EQ(abat, from_rows({{1 + 8 + 27, 4 + 20 + 54}, {4 + 20 + 54, 16 + 50 + 108}}));
}

TEST(Matrices, LuSolveInverseAndDeterminant) {
  const std::vector<float> a = from_rows({{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}});
  std::vector<float> lu = a;
  std::vector<int> indx(3);
  float d = 0.0f;
  // ludcmp replaces lu by its factors and records the row exchanges in indx. lubksb needs both
  // from the same call, and it overwrites rhs with the solution.
  ludcmp(lu, 3, 3, indx, d);
  std::vector<float> rhs{5, -2, 9};  // solution (1, 1, 2)
  lubksb(lu, 3, 3, indx, rhs);
  expect_matrix_near(rhs, {1, 1, 2}, 1e-5f);
  EXPECT_NEAR(detm(a, 3, 3), -16.0f, 1e-4);

  std::vector<float> inv(9), check(9);
  minv(a, inv, 3, 3, 3);
  mmult(a, inv, check, 3, 3, 3, 3, 3, 3, 3);
  expect_matrix_near(check, from_rows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), 1e-5f);

  const std::vector<float> two = from_rows({{4, 7}, {2, 6}});
  minv(two, inv, 2, 2, 2);
  // inv still has room for 3 x 3, so only its first four elements belong to this result. With
  // determinant 4*6 - 7*2 = 10, the first element is 6/10.
  expect_matrix_near({inv.begin(), inv.begin() + 4}, from_rows({{0.6f, -0.7f}, {-0.2f, 0.4f}}),
                     1e-6f);
  EXPECT_NEAR(detm(two, 2, 2), 10.0f, 1e-5);

  // In place, on a 2 x 2 block of a 3 x 3 array.
  std::vector<float> block = {4, 2, 99, 7, 6, 99, 99, 99, 99};
  // The 99s mark the elements outside the block, which must come through unchanged.
  minv2(block, 2, 3);
  expect_matrix_near(block, {0.6f, -0.2f, 99, -0.7f, 0.4f, 99, 99, 99, 99}, 1e-6f);

  // The zero in the first diagonal place forces a row exchange: the pivot row, counted from 1, is
  // 2, and the single exchange turns the sign d to -1.
  std::vector<float> swap = from_rows({{0, 1}, {1, 0}});
  EXPECT_FLOAT_EQ(detm(swap, 2, 2), -1.0f);
  std::vector<int> idx(2);
  ludcmp(swap, 2, 2, idx, d);
  EXPECT_EQ(idx[0], 2);
  EXPECT_EQ(d, -1.0f);
}

TEST(Matrices, JacobiEigenpairs) {
  std::vector<float> diag = from_rows({{5, 0}, {0, -1}}), d(2), v(4);
  // Starts at -1 so that the 0 expected below can only come from the routine itself.
  int nrot = -1;
  jacobi(diag, 2, 2, d, v, nrot);
  EXPECT_EQ(nrot, 0);
  EXPECT_EQ(d, (std::vector<float>{5, -1}));
  EXPECT_EQ(v, from_rows({{1, 0}, {0, 1}}));

  std::vector<float> a = from_rows({{2, 1}, {1, 2}});
  // A single rotation clears the only off-diagonal element of a 2 x 2 matrix. The eigenvalues come
  // out as 1 and 3, not in descending order.
  jacobi(a, 2, 2, d, v, nrot);
  EXPECT_EQ(nrot, 1);
  EXPECT_NEAR(d[0], 1.0f, 1e-6);
  EXPECT_NEAR(d[1], 3.0f, 1e-6);
  EXPECT_NEAR(v[mat_at(1, 1, 2)], -v[mat_at(2, 1, 2)], 1e-6);  // (1, -1)
  EXPECT_NEAR(v[mat_at(1, 2, 2)], v[mat_at(2, 2, 2)], 1e-6);   // (1, 1)
  EXPECT_NEAR(std::hypot(v[0], v[1]), 1.0f, 1e-6);
  EXPECT_EQ(a[mat_at(2, 1, 2)], 1.0f);  // below the diagonal untouched

  // jacobi may have changed the upper part of a, so the matrix is built afresh.
  a = from_rows({{2, 1}, {1, 2}});
  // Unlike jacobi alone, meigns gives the eigenvalues in descending order, with their vectors in
  // matching columns, and a is expected back unchanged.
  meigns(a, d, v, 2, 2);
  EXPECT_NEAR(d[0], 3.0f, 1e-6);
  EXPECT_NEAR(d[1], 1.0f, 1e-6);
  EXPECT_NEAR(v[mat_at(1, 1, 2)], v[mat_at(2, 1, 2)], 1e-6);
  EXPECT_EQ(a, from_rows({{2, 1}, {1, 2}}));

  // The second-difference matrix: eigenvalues 2 - sqrt 2, 2, 2 + sqrt 2.
  const std::vector<float> t = from_rows({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}});
  std::vector<float> work = t, d3(3), v3(9);
  meigns(work, d3, v3, 3, 3);
  expect_matrix_near(d3, {2 + std::sqrt(2.0f), 2, 2 - std::sqrt(2.0f)}, 1e-5f);
  // The sign of an eigenvector is arbitrary, so the defining equation is checked instead of fixed
  // vector elements.
  for (int p = 1; p <= 3; ++p) {  // t v = d v for each column
    for (int i = 1; i <= 3; ++i) {
      float tv = 0.0f;
      for (int k = 1; k <= 3; ++k) tv += t[mat_at(i, k, 3)] * v3[mat_at(k, p, 3)];
      EXPECT_NEAR(tv, d3[p - 1] * v3[mat_at(i, p, 3)], 1e-5);
    }
  }
}

TEST(Matrices, EigenvectorSortAndNorm) {
  std::vector<float> d{1, 1}, v = from_rows({{1, 2}, {3, 4}});
  eigsrt(d, v, 2, 2);
  EXPECT_EQ(v, from_rows({{2, 1}, {4, 3}}));  // equal values exchange columns

  std::vector<float> d3{1, 5, 3}, v3 = from_rows({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
  eigsrt(d3, v3, 3, 3);
  EXPECT_EQ(d3, (std::vector<float>{5, 3, 1}));
  // Columns move with their eigenvalues: the column of 2s belonged to 5 and comes first, the
  // column of 1s belonged to 1 and goes last.
  EXPECT_EQ(v3[mat_at(1, 1, 3)], 2.0f);
  EXPECT_EQ(v3[mat_at(1, 3, 3)], 1.0f);

  std::vector<float> single{2};
  // Each column is divided by its sum of squares: 2/4 = 0.5 here, and 3/25 = 0.12 and 4/25 = 0.16
  // below.
  eignorm(single, 1, 1);
  EXPECT_EQ(single[0], 0.5f);
  std::vector<float> col = from_rows({{3, 0}, {4, 1}});
  eignorm(col, 2, 2);
  EXPECT_FLOAT_EQ(col[0], 0.12f);
  EXPECT_FLOAT_EQ(col[1], 0.16f);
}

// Failures are numbered messages; with errors allowed to pass, the operation
// goes on without reading or writing outside its blocks.
TEST(Matrices, FailuresAreReported) {
  TestRun t;
  // An error raises the status to 1, so a limit of 2 lets the run continue after each failure
  // below.
  t.top().i(topvar::STOP_ON_ERROR) = 2;

  const std::vector<float> a = from_rows({{1, 2, 3}, {4, 5, 6}});  // 2 x 3
  const std::vector<float> b = from_rows({{1, 1}, {1, 1}});        // 2 x 2: 3 != 2
  std::vector<float> c(4);
  // Only the two inner elements that both matrices have are summed: 1 + 2 = 3 in the first row and
  // 4 + 5 = 9 in the second.
  mmult(a, b, c, 2, 3, 2, 2, 2, 2, 2);
  EXPECT_EQ(t.take_log().rfind("mmult___254E> ", 0), 0u);
  EXPECT_EQ(c, from_rows({{3, 3}, {9, 9}}));  // over the shared inner size
  std::vector<float> over = a;
  mmult2(over, b, 2, 3, 2, 2, 2, 2);
  EXPECT_EQ(t.take_log().rfind("mmut2___254E> ", 0), 0u);

  std::vector<float> singular = from_rows({{1, 2, 3}, {0, 0, 0}, {0, 0, 0}});
  std::vector<int> indx(3);
  float d = 0.0f;
  ludcmp(singular, 3, 3, indx, d);
  const std::string log = t.take_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;  // one per zero row
  EXPECT_EQ(log.rfind("ludcmp__253E> ", 0), 0u) << log;
  // Even for a singular matrix the pivot rows must stay within 1 to 3, since they serve as indexes
  // later.
  for (int k : indx) {
    EXPECT_GE(k, 1);
    EXPECT_LE(k, 3);
  }
  EXPECT_NEAR(detm(from_rows({{1, 2}, {0, 0}}), 2, 2), 0.0f, 1e-6);

  std::vector<float> bad = from_rows({{1, NAN}, {NAN, 1}}), ev(2), vec(4);
  int nrot = 0;
  // Empties the log, so that the next text read from it starts with the message from jacobi.
  t.take_log();
  // A NaN off the diagonal never becomes zero, so the iteration cannot converge and has to give up
  // with a warning.
  jacobi(bad, 2, 2, ev, vec, nrot);
  const std::string jlog = t.take_log();
  EXPECT_EQ(jlog.rfind("jacobi__212W> ", 0), 0u) << jlog;
  EXPECT_NE(jlog.find("100"), std::string::npos) << jlog;

  // With the limit at 1 the same size mismatch that passed above now ends the run.
  t.top().i(topvar::STOP_ON_ERROR) = 1;
  EXPECT_THROW(mmult(a, b, c, 2, 3, 2, 2, 2, 2, 2), RunEnded);
}
