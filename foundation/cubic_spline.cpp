#include "foundation/cubic_spline.h"

#include <algorithm>
#include <vector>

void mkspline(float h, std::span<const float> v, int n, std::span<float> v2) {
  if (n <= 0) return;
  std::fill_n(v2.begin(), n, 0.0f);
  if (n < 3 || !(h > 0.0f)) return;
  std::vector<float> u(n, 0.0f);
  for (int i = 1; i < n - 1; ++i) {
    const float p = 0.5f * v2[i - 1] + 2.0f;
    v2[i] = -0.5f / p;
    u[i] = (6.0f * ((v[i + 1] - v[i]) / h - (v[i] - v[i - 1]) / h) / (2.0f * h) - 0.5f * u[i - 1]) / p;
  }
  v2[n - 1] = 0.0f;
  for (int i = n - 2; i >= 0; --i) v2[i] = v2[i] * v2[i + 1] + u[i];
}

void mkspline_periodic(float h, std::span<const float> v, int n, std::span<float> v2) {
  if (n < 4 || !(h > 0.0f)) {
    mkspline(h, v, n, v2);
    return;
  }
  // The m = n - 1 unknowns v2(1..m) satisfy, with indices taken round the
  // period, v2(i-1) + 4 v2(i) + v2(i+1) = 6 (v(i+1) - 2 v(i) + v(i-1)) / h^2.
  // The corners of this cyclic system are taken out as a rank-one correction
  // (Sherman-Morrison), which leaves two tridiagonal solves.
  const int m = n - 1;
  const double gamma = -4.0;
  std::vector<double> diag(m, 4.0), rhs(m), corr(m, 0.0), c(m);
  diag[0] -= gamma;
  diag[m - 1] -= 1.0 / gamma;
  const double scale = 6.0 / (static_cast<double>(h) * h);
  for (int i = 0; i < m; ++i) {
    const double prev = v[(i + m - 1) % m], next = v[i + 1 < m ? i + 1 : 0];
    rhs[i] = scale * (next - 2.0 * v[i] + prev);
  }
  corr[0] = gamma;
  corr[m - 1] = 1.0;
  // Forward sweep of both right-hand sides over the one matrix.
  c[0] = 1.0 / diag[0];
  rhs[0] /= diag[0];
  corr[0] /= diag[0];
  for (int i = 1; i < m; ++i) {
    const double d = diag[i] - c[i - 1];
    c[i] = 1.0 / d;
    rhs[i] = (rhs[i] - rhs[i - 1]) / d;
    corr[i] = (corr[i] - corr[i - 1]) / d;
  }
  for (int i = m - 2; i >= 0; --i) {
    rhs[i] -= c[i] * rhs[i + 1];
    corr[i] -= c[i] * corr[i + 1];
  }
  const double f = (rhs[0] + rhs[m - 1] / gamma) / (1.0 + corr[0] + corr[m - 1] / gamma);
  for (int i = 0; i < m; ++i) v2[i] = static_cast<float>(rhs[i] - f * corr[i]);
  v2[m] = v2[0];
}
