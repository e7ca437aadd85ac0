// The blocked soft-sphere term against the pair-by-pair evaluation of each
// pair as a lower bound on its distance (kern::restraint_energy, the form
// the general non-bonded path uses): the energy sum and the gradient must
// agree to the bit, with both screens, over pairs that cross block ends,
// atoms without a radius, coincident atoms and a position that is not a
// number.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "objective/soft_sphere.h"
#include "restraints/kernels.h"

namespace {

bool same_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST(SoftSphere, AgreesToTheBitWithThePairByPairEvaluation) {
  constexpr int natm = 300;
  unsigned seed = 2024u;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  std::vector<SphereAtom> atoms(natm);
  std::vector<float> x(natm), y(natm), z(natm), radius(natm);
  for (int a = 0; a < natm; ++a) {
    x[a] = 14.0f * next(), y[a] = 14.0f * next(), z[a] = 14.0f * next();
    radius[a] = a % 17 == 5 ? 0.0f : 1.2f + 0.6f * next();  // some atoms without a radius
  }
  x[11] = x[10], y[11] = y[10], z[11] = z[10];  // coincident atoms
  y[40] = std::numeric_limits<float>::quiet_NaN();
  for (int a = 0; a < natm; ++a)
    atoms[a] = {x[a], y[a], z[a], radius[a] < 1.0e-4f ? -1.0e30f : radius[a]};

  // Every pair closer than 4.5 A, in the order a search lists them, plus
  // the pairs of the atom that is not a number; an odd count over several
  // blocks.
  std::vector<int> ip;
  for (int i = 1; i <= natm; ++i)
    for (int j = i + 1; j <= natm; ++j) {
      const float dx = x[i - 1] - x[j - 1], dy = y[i - 1] - y[j - 1], dz = z[i - 1] - z[j - 1];
      if (dx * dx + dy * dy + dz * dz < 4.5f * 4.5f || i == 41 || j == 41)
        ip.insert(ip.end(), {i, j});
    }
  if (ip.size() / 2 % 4 == 0) ip.resize(ip.size() - 2);
  const int npairs = static_cast<int>(ip.size() / 2);
  ASSERT_GT(npairs, 1000);

  const float scale = 0.7f, sd = 0.1f;
  for (bool deriv : {true, false}) {
    std::vector<float> rx(natm, 0.0f), ry(natm, 0.0f), rz(natm, 0.0f);
    Grad rg{rx.data(), ry.data(), rz.data()};
    const Coords c{x.data(), y.data(), z.data(), nullptr, nullptr, natm};
    double expected = 0.0;
    int walls = 0;
    for (int p = 0; p < npairs; ++p) {
      const int i = ip[2 * p], j = ip[2 * p + 1];
      if (radius[i - 1] < 1.0e-4f || radius[j - 1] < 1.0e-4f) continue;
      const float params[2] = {radius[i - 1] + radius[j - 1], sd};
      int fault = kern::FAULT_NONE;
      const float e = kern::restraint_energy(deriv, scale, FORM_LOWER_BOUND, 0, FEAT_DISTANCE,
                                             &ip[2 * p], 2, params, EvalSettings{}, c, rg, fault);
      expected += e;
      walls += e > 0.0f;
    }
    ASSERT_GT(walls, 50);
    for (SphereScreen screen : {SphereScreen::best, SphereScreen::generic}) {
      SCOPED_TRACE(screen == SphereScreen::best ? "vector screen" : "pair-by-pair screen");
      std::vector<float> gx(natm, 0.0f), gy(natm, 0.0f), gz(natm, 0.0f);
      Grad g{gx.data(), gy.data(), gz.data()};
      const double e = soft_sphere_energy(atoms.data(), ip.data(), npairs, scale, sd, deriv, g,
                                          screen);
      EXPECT_EQ(std::memcmp(&e, &expected, sizeof e), 0) << e << " " << expected;
      int differ = 0;
      for (int a = 0; a < natm; ++a)
        differ += !same_bits(gx[a], rx[a]) || !same_bits(gy[a], ry[a]) || !same_bits(gz[a], rz[a]);
      EXPECT_EQ(differ, 0);
    }
  }
}

}  // namespace
