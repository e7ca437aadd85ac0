// General matrices stored column by column: element (i, j), 1-based, of a
// matrix with leading dimension ld lies at index (i - 1) + (j - 1) ld of its
// span, so a matrix may be a block of a larger array. Every operation works
// on the n x m block it is given; the spans must hold that block.
#pragma once

#include <cstddef>
#include <span>

using MatIn = std::span<const float>;
using MatOut = std::span<float>;

// Index of element (i, j), 1-based, for the leading dimension ld.
constexpr std::size_t mat_at(int i, int j, int ld) {
  return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld;
}

// Element-wise operations with a scalar or a second matrix.
void sadd(float s, MatIn a, MatOut b, int n, int m, int lda, int ldb);   // b = s + a
void ssub(float s, MatIn a, MatOut b, int n, int m, int lda, int ldb);   // b = s - a
void smult(float s, MatIn a, MatOut b, int n, int m, int lda, int ldb);  // b = s a
void madd(MatIn a, MatIn b, MatOut c, int n, int m, int lda, int ldb, int ldc);  // c = a + b
void msub(MatIn a, MatIn b, MatOut c, int n, int m, int lda, int ldb, int ldc);  // c = a - b
void sadd2(float s, MatOut a, int n, int m, int lda);                    // a = s + a
void ssub2(float s, MatOut a, int n, int m, int lda);                    // a = s - a
void smult2(float s, MatOut a, int n, int m, int lda);                   // a = s a
void madd2(MatOut a, MatIn b, int n, int m, int lda, int ldb);           // a = a + b
void msub2(MatOut a, MatIn b, int n, int m, int lda, int ldb);           // a = a - b

// b (m x n) = the transpose of the n x m block of a.
void mtrans(MatIn a, MatOut b, int n, int m, int lda, int ldb);
// Exchanges a(i, j) and a(j, i) for i < n, i < j <= m: transposes a square
// block in place.
void mtrans2(MatOut a, int n, int m, int lda);
void mid(MatOut a, int n, int lda);           // the n x n identity
void mzero(MatOut a, int n, int m, int lda);
void mcopy(MatIn a, MatOut b, int n, int m, int lda, int ldb);
float tracem(MatIn a, int n, int lda);        // 0.0 when n <= 0

// c (n x m) = a (n x k) b (kb x m). Differing inner sizes write message 254
// and the product is formed over the inner size the two factors share.
void mmult(MatIn a, MatIn b, MatOut c, int n, int k, int kb, int m, int lda, int ldb, int ldc);
// a = a b, written over a.
void mmult2(MatOut a, MatIn b, int n, int k, int kb, int m, int lda, int ldb);
// c (na x na) = a b a^T for the na x ma block of a and the nb x mb block of b.
void m3mult(MatIn a, MatIn b, MatOut c, int na, int ma, int nb, int mb, int lda, int ldb,
            int ldc);

// LU decomposition of a row-wise permutation of a, in place (Crout's method
// with implicit partial pivoting); indx records the row exchanges and d is
// +1 or -1 by their parity. A zero row writes message 253.
void ludcmp(MatOut a, int n, int lda, std::span<int> indx, float& d);
// Solves a x = b for the decomposition left by ludcmp; x is written over b.
void lubksb(MatIn a, int n, int lda, std::span<const int> indx, std::span<float> b);
void minv(MatIn a, MatOut b, int n, int lda, int ldb);  // b = a^-1, a unchanged
void minv2(MatOut a, int n, int lda);                  // a = a^-1
float detm(MatIn a, int n, int lda);                   // determinant, a unchanged

// Eigenvalues d and normalised eigenvectors (columns of v, leading dimension
// lda) of the symmetric n x n block of a by cyclic Jacobi rotations, in no
// particular order; nrot counts the rotations. Reads the diagonal and the
// upper triangle, destroys the upper triangle. No convergence within 100
// sweeps writes message 212.
void jacobi(MatOut a, int n, int lda, std::span<float> d, MatOut v, int& nrot);
// Sorts the eigenvalues into descending order, moving the columns of v.
void eigsrt(std::span<float> d, MatOut v, int n, int ldv);
// Divides each column of v by its sum of squares (not its length).
void eignorm(MatOut v, int n, int ldv);
// jacobi, then the upper triangle restored from the lower one: a full
// symmetric a comes back unchanged. meigns also sorts the eigenpairs.
void meign(MatOut a, std::span<float> d, MatOut v, int n, int lda);
void meigns(MatOut a, std::span<float> d, MatOut v, int n, int lda);
