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
