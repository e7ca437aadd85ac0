#include "objective/soft_sphere.h"

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define SPHERE_X86 1
#endif

namespace {

// Pairs screened at a time: their kept positions stay in the first-level
// cache beside the atoms.
constexpr int kBlock = 256;
// The screen keeps a pair whose squared distance is at most bound^2 times
// this: far more than rounding, so no pair with r < bound is ever dropped.
constexpr float kMargin = 1.0001f;

// The screen of pairs from..n-1 of a block, one at a time; the positions of
// the kept pairs are appended at hit[m], the new count is returned.
int screen_range(const SphereAtom* at, const int* ip, int from, int n, int* hit, int m) {
  for (int q = from; q < n; ++q) {
    const SphereAtom& u = at[ip[2 * q] - 1];
    const SphereAtom& v = at[ip[2 * q + 1] - 1];
    const float dx = u[0] - v[0], dy = u[1] - v[1], dz = u[2] - v[2];
    const float r2 = dx * dx + dy * dy + dz * dz;
    const float bound = u[3] + v[3];
    hit[m] = q;
    m += (bound > 0.0f) & !(r2 > bound * bound * kMargin);
  }
  return m;
}

int screen_generic(const SphereAtom* at, const int* ip, int n, int* hit) {
  return screen_range(at, ip, 0, n, hit, 0);
}

#ifdef SPHERE_X86

// The positions of the set bits of every 4-bit mask, and their count: the
// kept lanes of a mask written out without a branch.
struct Lanes {
  std::uint8_t pos[16][4];
  std::uint8_t count[16];
};
constexpr Lanes make_lanes() {
  Lanes t{};
  for (int mask = 0; mask < 16; ++mask) {
    int c = 0;
    for (int b = 0; b < 4; ++b)
      if (mask >> b & 1) t.pos[mask][c++] = static_cast<std::uint8_t>(b);
    t.count[mask] = static_cast<std::uint8_t>(c);
  }
  return t;
}
constexpr Lanes kLanes = make_lanes();

// Four pairs a step in SSE2 (every x86-64 processor). The four atoms'
// records are transposed into rows of x, y, z and radius, so that each
// lane computes a pair's squared distance with the operations of the scalar
// code, in the same order.
int screen_sse2(const SphereAtom* at, const int* ip, int n, int* hit) {
  const __m128 zero = _mm_setzero_ps(), margin = _mm_set1_ps(kMargin);
  int m = 0, q = 0;
  for (; q + 4 <= n; q += 4) {
    const int* p = ip + 2 * q;
    __m128 d[4], s[4];
    for (int k = 0; k < 4; ++k) {
      const __m128 u = _mm_loadu_ps(at[p[2 * k] - 1].data());
      const __m128 v = _mm_loadu_ps(at[p[2 * k + 1] - 1].data());
      const __m128 dd = _mm_sub_ps(u, v);
      d[k] = _mm_mul_ps(dd, dd);
      s[k] = _mm_add_ps(u, v);
    }
    const __m128 t0 = _mm_unpacklo_ps(d[0], d[1]), t1 = _mm_unpacklo_ps(d[2], d[3]);
    const __m128 t2 = _mm_unpackhi_ps(d[0], d[1]), t3 = _mm_unpackhi_ps(d[2], d[3]);
    const __m128 xx = _mm_movelh_ps(t0, t1), yy = _mm_movehl_ps(t1, t0);
    const __m128 zz = _mm_movelh_ps(t2, t3);
    const __m128 b = _mm_movehl_ps(_mm_unpackhi_ps(s[2], s[3]), _mm_unpackhi_ps(s[0], s[1]));
    const __m128 r2 = _mm_add_ps(_mm_add_ps(xx, yy), zz);
    const __m128 lim = _mm_mul_ps(_mm_mul_ps(b, b), margin);
    const __m128 keep = _mm_and_ps(_mm_cmpgt_ps(b, zero), _mm_cmpngt_ps(r2, lim));
    const int mask = _mm_movemask_ps(keep);
    for (int c = 0; c < 4; ++c) hit[m + c] = q + kLanes.pos[mask][c];
    m += kLanes.count[mask];
  }
  return screen_range(at, ip, q, n, hit, m);
}

#endif

using Screen = int (*)(const SphereAtom*, const int*, int, int*);

Screen screen_of(SphereScreen which) {
#ifdef SPHERE_X86
  if (which == SphereScreen::best) return screen_sse2;
#else
  (void)which;
#endif
  return screen_generic;
}

// The pairs a screen kept, gathered and evaluated over contiguous arrays.
struct Kept {
  int i[kBlock], j[kBlock];  // 0-based atoms
  float dx[kBlock], dy[kBlock], dz[kBlock], r2[kBlock], bound[kBlock];
  float e[kBlock];               // energy, 0.0 off the wall
  float ux[kBlock], uy[kBlock], uz[kBlock];  // the gradient at atom i
  int grad[kBlock];              // the gradient is added
};

// The wall on the kept pairs 0..m-1, in loops the compiler vectorises; the
// operations of each pair are those of the pair-by-pair evaluation.
void evaluate(Kept& k, int m, float scale, float sd, int deriv) {
  const float rt = RT;
  for (int q = 0; q < m; ++q) {
    const float r = std::sqrt(k.r2[q]);
    const float d = r - k.bound[q];
    const bool wall = d < 0.0f;
    const float zz = d / sd;
    const float e = scale * rt * zz * zz / 2.0f;
    const float f = scale * rt * zz / sd;
    const float fr = f / r;
    k.e[q] = wall ? e : 0.0f;
    k.grad[q] = deriv & wall & (r >= 1.0e-15f);
    k.ux[q] = fr * k.dx[q], k.uy[q] = fr * k.dy[q], k.uz[q] = fr * k.dz[q];
  }
}

}  // namespace

double soft_sphere_energy(const SphereAtom* at, const int* ip, int npairs, float scale, float sd,
                          bool deriv, Grad& g, SphereScreen which) {
  const Screen screen = screen_of(which);
  float *gx = g.dx, *gy = g.dy, *gz = g.dz;
  double sum = 0.0;
  int hit[kBlock + 4];  // room for the four lanes written at the last kept position
  Kept k;
  for (int p0 = 0; p0 < npairs; p0 += kBlock) {
    const int* block = ip + 2 * p0;
    const int m = screen(at, block, npairs - p0 < kBlock ? npairs - p0 : kBlock, hit);
    for (int q = 0; q < m; ++q) {
      const int i = block[2 * hit[q]] - 1, j = block[2 * hit[q] + 1] - 1;
      const SphereAtom& u = at[i];
      const SphereAtom& v = at[j];
      const float dx = u[0] - v[0], dy = u[1] - v[1], dz = u[2] - v[2];
      k.i[q] = i, k.j[q] = j;
      k.dx[q] = dx, k.dy[q] = dy, k.dz[q] = dz;
      k.r2[q] = dx * dx + dy * dy + dz * dz;
      k.bound[q] = u[3] + v[3];
    }
    evaluate(k, m, scale, sd, deriv);
    // In list order: the energies into the sum, the gradient into g.
    for (int q = 0; q < m; ++q) {
      sum += k.e[q];  // 0.0 off the wall, which leaves the sum as it is
      if (!k.grad[q]) continue;
      const int i = k.i[q], j = k.j[q];
      gx[i] += k.ux[q], gy[i] += k.uy[q], gz[i] += k.uz[q];
      gx[j] -= k.ux[q], gy[j] -= k.uy[q], gz[j] -= k.uz[q];
    }
  }
  return sum;
}
