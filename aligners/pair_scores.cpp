/*
 * Scores one point against n others, picking the formula once, before the loop.
 */
#include "aligners/pair_scores.h"

#include <cmath>

// col must not overlap the inputs: __restrict promises this.
void distance_score_column(const float* __restrict x1, const float* __restrict y1,
                           const float* __restrict z1, const unsigned char* __restrict has1, int n,
                           float x, float y, float z, bool similarity, float* __restrict col) {
  if (similarity) {
    for (int i = 0; i < n; ++i) {
      const float dx = x1[i] - x, dy = y1[i] - y, dz = z1[i] - z;
      const float d2 = dx * dx + dy * dy + dz * dz;
      // Rises from 0 at d = 0 through 16.67 at d = 1 towards 20.
      const float s = 20.0f - 20.0f / (d2 * 5.0f + 1.0f);
      col[i] = has1[i] ? s : 0.0f;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      // Read even where has1[i] is 0, so all n coordinates must exist.
      const float dx = x1[i] - x, dy = y1[i] - y, dz = z1[i] - z;
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      col[i] = has1[i] ? d : 0.0f;
    }
  }
}
