#include "topology/spline_rows.h"

#include <vector>

void complete_spline_row(std::span<float> params, std::array<int, 7>& header, int& counter) {
  if (header[0] != kSplineForm) return;
  const int n = header[1];
  if (n < 1 || params.size() < static_cast<std::size_t>(6 + 2 * n)) return;
  const double h = params[3];
  const float* y = params.data() + 6;
  float* m = params.data() + 6 + n;
  // Natural spline: zero second derivative at both ends, the tridiagonal
  // system of the inner points solved by forward elimination.
  std::vector<double> u(static_cast<std::size_t>(n), 0.0), d2(static_cast<std::size_t>(n), 0.0);
  if (n > 2 && h > 0.0) {
    for (int i = 1; i < n - 1; ++i) {
      const double p = 0.5 * d2[i - 1] + 2.0;
      d2[i] = -0.5 / p;
      const double rhs = (y[i + 1] - 2.0 * y[i] + y[i - 1]) / h;
      u[i] = (6.0 * rhs / (2.0 * h) - 0.5 * u[i - 1]) / p;
    }
    for (int i = n - 2; i >= 0; --i) d2[i] = d2[i] * d2[i + 1] + u[i];
    d2[n - 1] = 0.0;
    d2[0] = 0.0;
  }
  for (int i = 0; i < n; ++i) m[i] = static_cast<float>(d2[i]);
  // Slopes of the spline at its two ends.
  if (n >= 2 && h > 0.0) {
    params[4] = static_cast<float>((y[1] - y[0]) / h - h * (2.0 * d2[0] + d2[1]) / 6.0);
    params[5] = static_cast<float>((y[n - 1] - y[n - 2]) / h + h * (d2[n - 2] + 2.0 * d2[n - 1]) / 6.0);
  } else {
    params[4] = params[5] = 0.0f;
  }
  header[5] += n;
  counter += n;
}
