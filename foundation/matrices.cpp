/*
 * Dense single-precision matrix routines on blocks whose columns are contiguous, addressed from 1
 * through mat_at with a leading dimension that may exceed the row count. Inverses and determinants
 * share one path: ludcmp factors a matrix in place and records its row swaps, then lubksb solves
 * with those factors or the pivots are multiplied. The symmetric eigenproblem goes through jacobi,
 * after which meign restores the matrix and meigns also sorts the results. Products, factors and
 * rotations are accumulated in double and rounded to float when stored.
 */
#include "foundation/matrices.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/messages.h"
#include "foundation/undefined.h"

namespace {

// b(i, j) = op(a(i, j)) over the n x m block.
template <typename Op>
void elementwise(MatIn a, MatOut b, int n, int m, int lda, int ldb, Op op) {
  // Each element is read just before the same position is written, so b may be a itself when lda
  // equals ldb; sadd2, ssub2 and smult2 rely on this.
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= n; ++i) b[mat_at(i, j, ldb)] = op(a[mat_at(i, j, lda)]);
}

// c(i, j) = op(a(i, j), b(i, j)) over the n x m block.
template <typename Op>
void elementwise2(MatIn a, MatIn b, MatOut c, int n, int m, int lda, int ldb, int ldc, Op op) {
  // c may likewise share storage with a or b under the same leading dimension, as madd2 and msub2
  // do.
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= n; ++i)
      c[mat_at(i, j, ldc)] = op(a[mat_at(i, j, lda)], b[mat_at(i, j, ldb)]);
}

// Both inner sizes go into the message arguments, k first, so the text can show the mismatch.
void report_inner_sizes(const char* routine, int k, int kb) {
  MsgArgs args;
  args.I[0] = k;
  args.I[1] = kb;
  wrtmsg(254, routine, args);
}

}  // namespace

void sadd(float s, MatIn a, MatOut b, int n, int m, int lda, int ldb) {
  elementwise(a, b, n, m, lda, ldb, [s](float x) { return s + x; });
}
void ssub(float s, MatIn a, MatOut b, int n, int m, int lda, int ldb) {
  elementwise(a, b, n, m, lda, ldb, [s](float x) { return s - x; });
}
void smult(float s, MatIn a, MatOut b, int n, int m, int lda, int ldb) {
  elementwise(a, b, n, m, lda, ldb, [s](float x) { return s * x; });
}
void madd(MatIn a, MatIn b, MatOut c, int n, int m, int lda, int ldb, int ldc) {
  elementwise2(a, b, c, n, m, lda, ldb, ldc, [](float x, float y) { return x + y; });
}
void msub(MatIn a, MatIn b, MatOut c, int n, int m, int lda, int ldb, int ldc) {
  elementwise2(a, b, c, n, m, lda, ldb, ldc, [](float x, float y) { return x - y; });
}
void sadd2(float s, MatOut a, int n, int m, int lda) { sadd(s, a, a, n, m, lda, lda); }
void ssub2(float s, MatOut a, int n, int m, int lda) { ssub(s, a, a, n, m, lda, lda); }
void smult2(float s, MatOut a, int n, int m, int lda) { smult(s, a, a, n, m, lda, lda); }
void madd2(MatOut a, MatIn b, int n, int m, int lda, int ldb) {
  madd(a, b, a, n, m, lda, ldb, lda);
}
void msub2(MatOut a, MatIn b, int n, int m, int lda, int ldb) {
  msub(a, b, a, n, m, lda, ldb, lda);
}

// b receives m rows and n columns, so ldb must be at least m. The two blocks must not overlap,
// because an element could be overwritten before it is read.
void mtrans(MatIn a, MatOut b, int n, int m, int lda, int ldb) {
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= n; ++i) b[mat_at(j, i, ldb)] = a[mat_at(i, j, lda)];
}

void mtrans2(MatOut a, int n, int m, int lda) {
  // For a square block, starting j at i + 1 visits each off-diagonal pair once; a full range would
  // swap every pair twice and undo the transpose.
  for (int i = 1; i <= n - 1; ++i)
    for (int j = i + 1; j <= m; ++j) swap_r(a[mat_at(i, j, lda)], a[mat_at(j, i, lda)]);
}

void mid(MatOut a, int n, int lda) {
  mzero(a, n, n, lda);
  for (int i = 1; i <= n; ++i) a[mat_at(i, i, lda)] = 1.0f;
}

void mzero(MatOut a, int n, int m, int lda) {
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= n; ++i) a[mat_at(i, j, lda)] = 0.0f;
}

void mcopy(MatIn a, MatOut b, int n, int m, int lda, int ldb) {
  elementwise(a, b, n, m, lda, ldb, [](float x) { return x; });
}

// The diagonal is summed in double, so small terms are not lost beside large ones before the final
// rounding.
float tracem(MatIn a, int n, int lda) {
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) sum += a[mat_at(i, i, lda)];
  return static_cast<float>(sum);
}

namespace {

// c = a b over the inner size k, terms added in order.
void product(MatIn a, MatIn b, MatOut c, int n, int k, int m, int lda, int ldb, int ldc) {
  // c is written while a and b are still being read, so it must overlap neither. A k of zero or
  // less leaves every sum empty and fills c with zeros.
  for (int j = 1; j <= m; ++j) {
    for (int i = 1; i <= n; ++i) {
      double sum = 0.0;
      for (int l = 1; l <= k; ++l) sum += double(a[mat_at(i, l, lda)]) * b[mat_at(l, j, ldb)];
      c[mat_at(i, j, ldc)] = static_cast<float>(sum);
    }
  }
}

}  // namespace

void mmult(MatIn a, MatIn b, MatOut c, int n, int k, int kb, int m, int lda, int ldb, int ldc) {
  if (k != kb) report_inner_sizes("mmult", k, kb);
  // With differing sizes the product runs over the shared part only, so that
  // neither factor is read beyond its block.
  product(a, b, c, n, std::min(k, kb), m, lda, ldb, ldc);
}

void mmult2(MatOut a, MatIn b, int n, int k, int kb, int m, int lda, int ldb) {
  if (k != kb) report_inner_sizes("mmut2", k, kb);
  if (n <= 0 || k <= 0) return;
  std::vector<float> w(static_cast<std::size_t>(n) * k);
  // The left factor is packed into w first, because the product overwrites a. The result has m
  // columns, so a needs room for m columns as well as for its original k.
  mcopy(a, w, n, k, lda, n);
  product(w, b, a, n, std::min(k, kb), m, n, ldb, lda);
}

// Forms c = a b a^T, an na x na result, by computing b a^T first and then multiplying by a from
// the left. The sizes fit when mb equals ma and nb equals ma; mmult reports either mismatch. c
// must not overlap a, which is still read in the last product.
void m3mult(MatIn a, MatIn b, MatOut c, int na, int ma, int nb, int mb, int lda, int ldb,
            int ldc) {
  if (na <= 0 || ma <= 0 || nb <= 0) return;
  std::vector<float> w(static_cast<std::size_t>(ma) * na);   // a^T, ma x na
  std::vector<float> bw(static_cast<std::size_t>(nb) * na);  // b a^T, nb x na
  mtrans(a, w, na, ma, lda, ma);
  mmult(b, w, bw, nb, mb, ma, na, ldb, ma, nb);
  mmult(a, bw, c, na, ma, nb, na, lda, nb, ldc);
}

// Replaces a by its triangular factors: the multipliers of the lower factor below the diagonal,
// whose own unit diagonal is not stored, and the upper factor on and above it. indx records the
// row swapped in at each step, and d is 1 or -1 for an even or odd number of swaps. lubksb needs
// both the factors and indx unchanged.
void ludcmp(MatOut a, int n, int lda, std::span<int> indx, float& d) {
  constexpr float TINY = 1e-20f;
  d = 1.0f;
  std::vector<double> vv(static_cast<std::size_t>(std::max(n, 0)));
  auto A = [&a, lda](int i, int j) -> float& { return a[mat_at(i, j, lda)]; };

  for (int i = 1; i <= n; ++i) {
    float big = 0.0f;
    for (int j = 1; j <= n; ++j) big = std::max(big, std::fabs(A(i, j)));
    if (big == 0.0f) {
      wrtmsg(253, "ludcmp");
      // A zero row stays zero through the elimination; scale it by 1 rather
      // than divide by its maximum.
      big = 1.0f;
    }
    // The scale is the reciprocal of the row's largest magnitude: a row 2, -8, 4 gets 0.125.
    // Pivots are compared after scaling, so a row does not win merely by being written in larger
    // units.
    vv[i - 1] = 1.0 / big;
  }

  for (int j = 1; j <= n; ++j) {
    // Elements above the diagonal are finished first, top down, since each one uses those already
    // reduced higher in the same column.
    for (int i = 1; i < j; ++i) {
      double sum = A(i, j);
      for (int k = 1; k < i; ++k) sum -= double(A(i, k)) * A(k, j);
      A(i, j) = static_cast<float>(sum);
    }
    double big = 0.0;
    int imax = j;
    for (int i = j; i <= n; ++i) {
      double sum = A(i, j);
      for (int k = 1; k < j; ++k) sum -= double(A(i, k)) * A(k, j);
      A(i, j) = static_cast<float>(sum);
      const double dum = vv[i - 1] * std::fabs(A(i, j));
      if (dum >= big) {  // among equal candidates the last row wins
        big = dum;
        imax = i;
      }
    }
    if (imax != j) {
      // Whole rows are exchanged, including the multipliers already stored on the left, so the
      // factors stay consistent with the order in indx.
      for (int k = 1; k <= n; ++k) std::swap(A(imax, k), A(j, k));
      d = -d;
      // Row j has its pivot now, so only the scale of the row moved down to imax is still needed.
      vv[imax - 1] = vv[j - 1];
    }
    indx[j - 1] = imax;
    if (j < n) {
      // After pivoting, a zero here means that every candidate in the column was zero; the tiny
      // value keeps the division below finite.
      if (A(j, j) == 0.0f) A(j, j) = TINY;
      const double dum = 1.0 / A(j, j);
      for (int i = j + 1; i <= n; ++i) A(i, j) = static_cast<float>(A(i, j) * dum);
    }
  }
  // The last column has no multipliers to divide, so its pivot is checked here; lubksb divides by
  // it.
  if (n >= 1 && A(n, n) == 0.0f) A(n, n) = TINY;
}

// Solves in place: b enters as the right-hand side and leaves as the solution. The first loop
// applies the row swaps while substituting forward, the second substitutes backward through the
// upper factor.
void lubksb(MatIn a, int n, int lda, std::span<const int> indx, std::span<float> b) {
  auto A = [&a, lda](int i, int j) { return double(a[mat_at(i, j, lda)]); };
  // ii stays 0 until the first nonzero right-hand value, then marks where the inner sums begin.
  // Leading zeros contribute nothing, which saves work for the identity columns used by the
  // inverses.
  int ii = 0;
  for (int i = 1; i <= n; ++i) {
    const int l = indx[i - 1];
    double sum = b[l - 1];
    b[l - 1] = b[i - 1];
    if (ii != 0) {
      for (int j = ii; j < i; ++j) sum -= A(i, j) * b[j - 1];
    } else if (sum != 0.0) {
      ii = i;
    }
    b[i - 1] = static_cast<float>(sum);
  }
  for (int i = n; i >= 1; --i) {
    double sum = b[i - 1];
    for (int j = i + 1; j <= n; ++j) sum -= A(i, j) * b[j - 1];
    // Only the upper factor has a stored diagonal, so the division belongs to this pass and not to
    // the forward one.
    b[i - 1] = static_cast<float>(sum / A(i, i));
  }
}

namespace {

// Solves each column of b (n x n, leading dimension ldb) in place against the
// decomposition lu.
void solve_columns(MatIn lu, int n, int ldlu, std::span<const int> indx, MatOut b, int ldb) {
  // Columns are contiguous, so each can be passed as a plain span of n values. Starting from the
  // identity, the solved columns together form the inverse.
  for (int j = 1; j <= n; ++j)
    lubksb(lu, n, ldlu, indx, b.subspan(mat_at(1, j, ldb), static_cast<std::size_t>(n)));
}

}  // namespace

void minv(MatIn a, MatOut b, int n, int lda, int ldb) {
  if (n <= 0) return;
  std::vector<float> lu(static_cast<std::size_t>(n) * n);
  std::vector<int> indx(static_cast<std::size_t>(n));
  float d = 0.0f;
  // b is overwritten before a is copied, so the two must not share storage; minv2 serves the
  // in-place case.
  mid(b, n, ldb);
  mcopy(a, lu, n, n, lda, n);
  ludcmp(lu, n, n, indx, d);
  solve_columns(lu, n, n, indx, b, ldb);
}

void minv2(MatOut a, int n, int lda) {
  if (n <= 0) return;
  std::vector<float> w(static_cast<std::size_t>(n) * n);
  std::vector<int> indx(static_cast<std::size_t>(n));
  float d = 0.0f;
  mid(w, n, n);
  // The factors replace a and serve the solves below; the inverse is built in w and copied back
  // only once they are no longer needed.
  ludcmp(a, n, lda, indx, d);
  solve_columns(a, n, lda, indx, w, n);
  mcopy(w, a, n, n, n, lda);
}

float detm(MatIn a, int n, int lda) {
  if (n <= 0) return 1.0f;
  std::vector<float> lu(static_cast<std::size_t>(n) * n);
  std::vector<int> indx(static_cast<std::size_t>(n));
  float d = 0.0f;
  mcopy(a, lu, n, n, lda, n);
  ludcmp(lu, n, n, indx, d);
  // The determinant is the product of the pivots times the swap sign. For rows (0, 1) and (2, 3),
  // one swap gives pivots 2 and 1 with d = -1, hence -2. A zero pivot was replaced by 1e-20, so a
  // singular matrix may give a tiny value instead of exactly 0.
  double det = d;
  for (int i = 1; i <= n; ++i) det *= lu[mat_at(i, i, n)];
  return static_cast<float>(det);
}

// Diagonalises a symmetric matrix by plane rotations, each of which clears one off-diagonal
// element. Only the diagonal and upper triangle of a are read. Eigenvalues go to d, matching
// eigenvectors to the columns of v, which uses lda as its leading dimension too, and nrot counts
// the rotations.
void jacobi(MatOut a, int n, int lda, std::span<float> d, MatOut v, int& nrot) {
  constexpr int MAX_SWEEPS = 100;
  nrot = 0;
  if (n <= 0) return;
  const std::size_t nn = static_cast<std::size_t>(n);
  // The rotations run in double on a work copy of the upper triangle.
  std::vector<double> w(nn * nn), vw(nn * nn, 0.0), dd(nn), b(nn), z(nn, 0.0);
  auto W = [&w, n](int i, int j) -> double& { return w[mat_at(i, j, n)]; };
  auto V = [&vw, n](int i, int j) -> double& { return vw[mat_at(i, j, n)]; };
  for (int q = 1; q <= n; ++q)
    for (int p = 1; p <= q; ++p) W(p, q) = a[mat_at(p, q, lda)];
  for (int p = 1; p <= n; ++p) {
    V(p, p) = 1.0;
    b[p - 1] = dd[p - 1] = W(p, p);
  }

  auto rotate = [](double& x1, double& x2, double s, double tau) {
    const double g = x1, h = x2;
    x1 = g - s * (h + g * tau);
    x2 = h + s * (g - h * tau);
  };

  bool converged = false;
  for (int sweep = 1; sweep <= MAX_SWEEPS && !converged; ++sweep) {
    double sm = 0.0;
    for (int p = 1; p < n; ++p)
      for (int q = p + 1; q <= n; ++q) sm += std::fabs(W(p, q));
    if (sm == 0.0) {
      converged = true;
      break;
    }
    // The first three sweeps skip small elements and spend rotations on the large ones: with n = 3
    // and sm = 9 the limit is 0.2. Later sweeps rotate any nonzero element not dropped as
    // negligible.
    const double tresh = sweep < 4 ? 0.2 * sm / (double(n) * n) : 0.0;
    for (int p = 1; p < n; ++p) {
      for (int q = p + 1; q <= n; ++q) {
        const double g = 100.0 * std::fabs(W(p, q));
        const double dp = std::fabs(dd[p - 1]), dq = std::fabs(dd[q - 1]);
        // After four sweeps, an element is dropped without a rotation when even 100 times its size
        // leaves both diagonal magnitudes unchanged in double.
        if (sweep > 4 && dp + g == dp && dq + g == dq) {
          W(p, q) = 0.0;
        } else if (std::fabs(W(p, q)) > tresh) {
          double h = dd[q - 1] - dd[p - 1];
          double t;
          if (std::fabs(h) + g == std::fabs(h)) {
            // When h dwarfs the element, this quotient is accurate enough and avoids squaring a
            // huge theta.
            t = W(p, q) / h;
          } else {
            const double theta = 0.5 * h / W(p, q);
            // This is the smaller root of t^2 + 2 theta t - 1 = 0, which keeps the angle within 45
            // degrees. Diagonal values 2 and 2 with element 1 give theta = 0 and t = 1, so the
            // diagonal becomes 1 and 3.
            t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          const double c = 1.0 / std::sqrt(1.0 + t * t), s = t * c, tau = s / (1.0 + c);
          h = t * W(p, q);
          z[p - 1] -= h;
          z[q - 1] += h;
          dd[p - 1] -= h;
          dd[q - 1] += h;
          W(p, q) = 0.0;
          // The three ranges, before p, between p and q, and after q, swap the index order so that
          // only the stored upper triangle is touched.
          for (int j = 1; j < p; ++j) rotate(W(j, p), W(j, q), s, tau);
          for (int j = p + 1; j < q; ++j) rotate(W(p, j), W(j, q), s, tau);
          for (int j = q + 1; j <= n; ++j) rotate(W(p, j), W(q, j), s, tau);
          for (int j = 1; j <= n; ++j) rotate(V(j, p), V(j, q), s, tau);
          ++nrot;
        }
      }
    }
    for (int p = 0; p < n; ++p) {
      // The diagonal is rebuilt from the sweep's summed changes in z, which limits the rounding
      // error gathered by many small updates.
      b[p] += z[p];
      dd[p] = b[p];
      z[p] = 0.0;
    }
  }
  if (!converged) {
    MsgArgs args;
    args.I[0] = MAX_SWEEPS;
    wrtmsg(212, "jacobi", args);
  }

  // Results are stored even when the sweeps ran out. The strict upper triangle of a is overwritten
  // with what the rotations left; its diagonal and lower triangle keep their input values.
  for (int q = 1; q <= n; ++q) {
    for (int p = 1; p < q; ++p) a[mat_at(p, q, lda)] = static_cast<float>(W(p, q));
    d[q - 1] = static_cast<float>(dd[q - 1]);
    for (int p = 1; p <= n; ++p) v[mat_at(p, q, lda)] = static_cast<float>(V(p, q));
  }
}

// Selection sort into descending order; each eigenvector column moves with its eigenvalue, so the
// pairs stay matched.
void eigsrt(std::span<float> d, MatOut v, int n, int ldv) {
  for (int i = 1; i < n; ++i) {
    int k = i;
    float p = d[i - 1];
    for (int j = i + 1; j <= n; ++j) {
      if (d[j - 1] >= p) {  // the last of equal values is taken
        k = j;
        p = d[j - 1];
      }
    }
    if (k != i) {
      d[k - 1] = d[i - 1];
      d[i - 1] = p;
      for (int j = 1; j <= n; ++j) std::swap(v[mat_at(j, i, ldv)], v[mat_at(j, k, ldv)]);
    }
  }
}

void eignorm(MatOut v, int n, int ldv) {
  for (int j = 1; j <= n; ++j) {
    double s = 0.0;
    for (int i = 1; i <= n; ++i) s += double(v[mat_at(i, j, ldv)]) * v[mat_at(i, j, ldv)];
    for (int i = 1; i <= n; ++i) v[mat_at(i, j, ldv)] = static_cast<float>(v[mat_at(i, j, ldv)] / s);
  }
}

void meign(MatOut a, std::span<float> d, MatOut v, int n, int lda) {
  int nrot = 0;
  jacobi(a, n, lda, d, v, nrot);
  // jacobi overwrote the strict upper triangle, so it is refilled from the untouched lower one.
  // The caller must therefore supply both triangles, not just the upper one that jacobi reads.
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) a[mat_at(i, j, lda)] = a[mat_at(j, i, lda)];
}

void meigns(MatOut a, std::span<float> d, MatOut v, int n, int lda) {
  meign(a, d, v, n, lda);
  eigsrt(d, v, n, lda);
}
