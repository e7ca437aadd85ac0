// The batched restraint evaluation against the one-by-one evaluation
// (kern::restraint_energy in selection order): energies, group sums and
// gradients must agree to the bit, over every kind the batches take, the
// kinds they leave to the one-by-one path, and degenerate geometry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "objective/restraint_batches.h"
#include "restraints/kernels.h"

namespace {

// A restraint set in the packed layout of restr_common.
struct Set {
  std::vector<int> hdr, iatm, ipcsr, indatm;
  std::vector<float> pcsr;
  int add(int form, int n, int feat, int group, std::vector<int> atoms, std::vector<float> p) {
    hdr.insert(hdr.end(), {form, n, feat, group, static_cast<int>(atoms.size()), 0, 0});
    iatm.push_back(static_cast<int>(indatm.size()) + 1);
    ipcsr.push_back(static_cast<int>(pcsr.size()) + 1);
    indatm.insert(indatm.end(), atoms.begin(), atoms.end());
    pcsr.insert(pcsr.end(), p.begin(), p.end());
    return static_cast<int>(iatm.size());
  }
  RestraintViews views(int nsel) const {
    return {hdr.data(), iatm.data(), ipcsr.data(), indatm.data(), pcsr.data(),
            static_cast<int>(iatm.size()), static_cast<int>(iatm.size()), nsel};
  }
};

// The same bits, or both not a number (the sign of a NaN may differ).
bool same_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}
bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// A deterministic sequence in [0, 1).
struct Lcg {
  unsigned s = 12345u;
  float next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
};

TEST(RestraintBatches, AgreeToTheBitWithTheOneByOneEvaluation) {
  constexpr int natm = 40;
  std::vector<float> x(natm), y(natm), z(natm), acc(natm, 0.5f);
  std::vector<int> ngh(natm, 3);
  Lcg rng;
  for (int a = 0; a < natm; ++a)
    x[a] = 8.0f * rng.next(), y[a] = 8.0f * rng.next(), z[a] = 8.0f * rng.next();
  // Degenerate geometry: atoms 2 and 3 coincide, 4..7 lie on a line (and
  // in the second round atom 8 is not a number).
  x[2] = x[1], y[2] = y[1], z[2] = z[1];
  for (int a = 3; a <= 6; ++a) x[a] = static_cast<float>(a), y[a] = 1.0f, z[a] = 2.0f;

  Set set;
  std::vector<int> sel;
  auto atom = [&]() { return 1 + static_cast<int>(rng.next() * natm) % natm; };
  auto distinct = [&](int m) {
    std::vector<int> a;
    while (static_cast<int>(a.size()) < m) {
      const int c = atom();
      bool seen = false;
      for (int b : a) seen = seen || b == c;
      if (!seen) a.push_back(c);
    }
    return a;
  };
  // Runs of each kind (longer than a block), then everything interleaved.
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 0; r < (pass == 0 ? 420 : 150); ++r) {
      const int kind = pass == 0 ? r / 70 : r % 8;
      const int form = 1 + r % 3;  // the two bounds and the gaussian
      const int group = r % 17 == 5 ? 34 : 1 + r / 3 % 3;  // some outside the groups in use
      switch (kind) {
        case 0:
          sel.push_back(set.add(form, 0, FEAT_DISTANCE, group, distinct(2),
                                {1.0f + 6.0f * rng.next(), 0.1f + rng.next()}));
          break;
        case 1:
          sel.push_back(set.add(form, 0, FEAT_ANGLE, group, distinct(3),
                                {r % 11 == 0 ? 7.0f : 3.0f * rng.next(), 0.1f + rng.next()}));
          break;
        case 2:
          sel.push_back(set.add(form, 0, FEAT_DIHEDRAL, group, distinct(4),
                                {r % 13 == 0 ? -9.0f : 6.0f * rng.next() - 3.0f,
                                 0.1f + rng.next()}));
          break;
        case 3:
          sel.push_back(set.add(FORM_COSINE, 1 + r % 6, FEAT_DIHEDRAL, group, distinct(4),
                                {r % 2 ? 0.0f : 3.1415927f * rng.next(), 2.0f * rng.next() - 1.0f}));
          break;
        case 4:  // three modes, one without a deviation, or two of which one is far
          if (r % 3)
            sel.push_back(set.add(FORM_MULTI_GAUSSIAN, 3, FEAT_DISTANCE, group, distinct(2),
                                  {0.5f, 0.3f, 0.2f, 3.0f, 5.0f, 7.0f, 0.4f,
                                   r % 5 ? 0.6f : 0.0f, 0.8f}));
          else
            sel.push_back(set.add(FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, group, distinct(2),
                                  {0.6f, 0.4f, 4.0f, 40.0f, 0.5f, 0.3f}));
          break;
        case 5:  // a dihedral pair: the one-by-one path
          sel.push_back(set.add(FORM_MULTI_BINORMAL, 1, FEAT_DIHEDRAL_PAIR, group, distinct(8),
                                {1.0f, -1.0f, 2.0f, 0.5f, 0.6f, 0.2f}));
          break;
        case 6:  // the degenerate atoms
          sel.push_back(set.add(FORM_GAUSSIAN, 0, FEAT_DIHEDRAL, group, {4, 5, 6, 7}, {1.0f, 0.3f}));
          sel.push_back(set.add(FORM_COSINE, 3, FEAT_DIHEDRAL, group, {1, 2, 3, 9}, {0.0f, 1.0f}));
          sel.push_back(set.add(FORM_GAUSSIAN, 0, FEAT_ANGLE, group, {2, 3, 10}, {1.0f, 0.3f}));
          sel.push_back(set.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, group, {2, 3}, {1.0f, 0.3f}));
          sel.push_back(set.add(FORM_GAUSSIAN, 0, FEAT_ANGLE, group, {8, 3, 10}, {1.0f, 0.3f}));
          sel.push_back(set.add(FORM_GAUSSIAN, 0, FEAT_DISTANCE, group, {8, 11}, {1.0f, 0.3f}));
          sel.push_back(set.add(FORM_COSINE, 2, FEAT_DIHEDRAL, group, {8, 1, 11, 12}, {0.5f, 1.0f}));
          break;
        default:  // a restraint selected twice
          sel.push_back(sel[r % sel.size()]);
          break;
      }
    }
  }

  std::array<float, 34> factor{};
  factor[1] = 0.91f, factor[2] = 0.7f, factor[3] = 2.3f;
  const int nphycns = 3;
  const EvalSettings s;
  const Coords c{x.data(), y.data(), z.data(), acc.data(), ngh.data(), natm};
  const RestraintViews v = set.views(static_cast<int>(sel.size()));
  for (const bool nan : {false, true})
  for (const bool deriv : {true, false})
    for (const bool groups : {true, false}) {
      SCOPED_TRACE(testing::Message() << "NaN " << nan << ", deriv " << deriv << ", groups "
                                      << groups);
      if (nan) x[7] = std::numeric_limits<float>::quiet_NaN();
      // The one-by-one evaluation.
      std::vector<float> rx(natm, 0.0f), ry(natm, 0.0f), rz(natm, 0.0f);
      Grad rg{rx.data(), ry.data(), rz.data()};
      std::array<double, 34> rsum{};
      double rtotal = 0.0;
      for (int k : sel) {
        const int* h = &set.hdr[7 * (k - 1)];
        if (h[3] < 1 || h[3] > nphycns) continue;
        int fault = kern::FAULT_NONE;
        const float e = kern::restraint_energy(deriv, factor[h[3]], h[0], h[1], h[2],
                                               &set.indatm[set.iatm[k - 1] - 1], h[4],
                                               &set.pcsr[set.ipcsr[k - 1] - 1], s, c, rg, fault);
        ASSERT_EQ(fault, kern::FAULT_NONE);
        if (groups)
          rsum[h[3]] += e;
        else
          rtotal += e;
      }
      // The batches.
      std::vector<float> bx(natm, 0.0f), by(natm, 0.0f), bz(natm, 0.0f);
      Grad bg{bx.data(), by.data(), bz.data()};
      std::array<double, 34> bsum{};
      double btotal = 0.0;
      restraint_energies(deriv, groups, sel.data(), static_cast<int>(sel.size()), v, factor,
                         nphycns, s, c, bg, bsum, btotal);

      EXPECT_TRUE(same_bits(rtotal, btotal)) << rtotal << " " << btotal;
      for (int g = 0; g < 34; ++g) EXPECT_TRUE(same_bits(rsum[g], bsum[g])) << "group " << g;
      for (int a = 0; a < natm; ++a) {
        EXPECT_TRUE(same_bits(rx[a], bx[a])) << "atom " << a + 1 << ": " << rx[a] << " " << bx[a];
        EXPECT_TRUE(same_bits(ry[a], by[a])) << "atom " << a + 1;
        EXPECT_TRUE(same_bits(rz[a], bz[a])) << "atom " << a + 1;
      }
      // The comparison means something: the energy is finite without the
      // atom that is not a number, and few gradients are 0.0.
      if (!nan) {
        EXPECT_TRUE(std::isfinite(btotal + bsum[1] + bsum[2] + bsum[3]));
      }
      if (deriv) {
        int moved = 0;
        for (int a = 0; a < natm; ++a) moved += bx[a] != 0.0f;
        EXPECT_GT(moved, natm / 2);
      }
    }
}

// An angle with an arm of no length has its cosine held at 0: the energy is
// level there, so neither path gives it a gradient (it once had one divided
// by the guard, which stalled the line search of conjugate gradients).
TEST(RestraintBatches, AngleWithAnArmOfNoLengthHasNoGradient) {
  std::vector<float> x{1.0f, 0.0f, 0.0f}, y{0.0f, 0.0f, 0.0f}, z{0.0f, 0.0f, 0.0f};
  std::vector<float> acc(3, 0.5f);
  std::vector<int> ngh(3, 3);
  Set set;
  const std::vector<int> sel{set.add(FORM_GAUSSIAN, 0, FEAT_ANGLE, 1, {1, 2, 3}, {1.9f, 0.1f})};
  std::array<float, 34> factor{};
  factor[1] = 1.0f;
  const EvalSettings s;
  const Coords c{x.data(), y.data(), z.data(), acc.data(), ngh.data(), 3};
  std::vector<float> rx(3, 0.0f), ry(3, 0.0f), rz(3, 0.0f);
  Grad rg{rx.data(), ry.data(), rz.data()};
  int fault = kern::FAULT_NONE;
  const float e = kern::restraint_energy(true, 1.0f, FORM_GAUSSIAN, 0, FEAT_ANGLE, set.indatm.data(),
                                         3, set.pcsr.data(), s, c, rg, fault);
  EXPECT_GT(e, 0.0f);
  std::vector<float> bx(3, 0.0f), by(3, 0.0f), bz(3, 0.0f);
  Grad bg{bx.data(), by.data(), bz.data()};
  std::array<double, 34> bsum{};
  double btotal = 0.0;
  restraint_energies(true, false, sel.data(), 1, set.views(1), factor, 1, s, c, bg, bsum, btotal);
  EXPECT_EQ(btotal, e);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(rx[a], 0.0f) << a;
    EXPECT_EQ(ry[a], 0.0f) << a;
    EXPECT_EQ(rz[a], 0.0f) << a;
    EXPECT_EQ(bx[a], 0.0f) << a;
    EXPECT_EQ(by[a], 0.0f) << a;
    EXPECT_EQ(bz[a], 0.0f) << a;
  }
}

}  // namespace
