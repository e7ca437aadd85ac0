// Densities to restraint forms: template weights, the standard-deviation
// models (the shipped ones included), the distance restraint of templates,
// the pruning of components and the feature-table densities.
#include <gtest/gtest.h>

#include <cmath>

#include "residues/sigma_equiv.h"
#include "restraints/densities.h"
#include "restraints/tests/rsr_fixture.h"
#include "state/restr_common.h"
#include "state/test_run.h"

namespace {

TemplateRow row(float d, float identity, float access = 20.0f, float gap = 10.0f, float local = 0.5f) {
  return {d, access, identity, gap, local};
}

// A library of one linear model per type: 0.5 + 1 x (each predictor).
sigma_common linear_models() {
  sigma_common m;
  for (int k = 1; k <= 6; ++k) {
    const int p = k <= 2 ? 3 : 4;
    m.nxmod[k] = p;
    m.namod[k] = p + 1;
    m.amod[k][1] = 0.5f;
    for (int i = 2; i <= p + 1; ++i) m.amod[k][i] = 1.0f;
  }
  return m;
}

}  // namespace

TEST(Weights, IdentityAndLocalSimilarity) {
  TestRun t;
  std::vector<float> w(2);
  const std::vector<TemplateRow> one = {row(5, 0.4f)};
  wghts1(one, w);
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  const std::vector<TemplateRow> two = {row(5, 0.2f), row(6, 0.8f)};
  wghts1(two, w);
  EXPECT_NEAR(w[0] / w[1], (0.2 + 3.264654 * 0.04) / (0.8 + 3.264654 * 0.64), 1e-6);
  const std::vector<TemplateRow> local = {row(5, 0, 0, 0, 0.0f), row(5, 0, 0, 0, 1.0f)};
  wghts1l(local, w);
  EXPECT_NEAR(w[0] / w[1], 1.033123 / (std::exp(-4.983197) + 0.033123), 1e-4);
  // Zero identities: 396, and the weights stay zero (no division by zero).
  const std::vector<TemplateRow> none = {row(5, 0.0f), row(6, 0.0f)};
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  wghts1(none, w);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{396});
}

TEST(StandardDeviations, PolynomialTermsInOrder) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::vector<float> x = {2.0f, 3.0f};
  struct Case {
    std::vector<float> c;
    double value;
    bool complete;
  };
  const Case cases[] = {
      {{7}, 7, true},
      {{1, 10, 100}, 1 + 20 + 300, true},
      // quadratic: x1x1, x1x2, x2x2
      {{1, 0, 0, 1, 10, 100}, 1 + 4 + 60 + 900, true},
      // cubic: x1^3, x1^2x2, x1x2^2, x2^3
      {{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, 8 + 12 + 18 + 27, true},
      {{1, 1, 1, 1}, 0, false},  // 4 fits no degree of 2 predictors
  };
  for (const Case& c : cases) {
    const float v = stdev(x, c.c);
    if (c.complete) {
      EXPECT_FLOAT_EQ(v, static_cast<float>(c.value)) << c.c.size();
    }
    EXPECT_EQ(numbers(t.take_log()), c.complete ? std::vector<int>{} : std::vector<int>{399});
  }
}

TEST(StandardDeviations, TypesAndFloors) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const sigma_common m = linear_models();
  const std::vector<TemplateRow> rows = {row(10.0f, 0.5f, 20.0f, 2.0f)};
  float s = 0.0f;
  // Type 1: 0.5 + s + a/100 + d/10, plus 0.6 (4 - g), times e2, plus e1.
  stdevs(rows, {&s, 1}, 1, m, {0.25f, 2.0f});
  EXPECT_NEAR(s, (0.5 + 0.5 + 0.2 + 1.0 + 0.6 * 2.0) * 2.0 + 0.25, 1e-5);
  // Type 3 also takes min(g, 20) / 10.
  stdevs(rows, {&s, 1}, 3, m, {0.0f, 1.0f});
  EXPECT_NEAR(s, 0.5 + 0.2 + 0.5 + 0.2 + 1.0 + 0.6 * 2.0, 1e-5);
  // Type 7: DISTANCE_SD_SCALE(1).
  stdevs(rows, {&s, 1}, 7, m, {0.7f, 5.0f});
  EXPECT_FLOAT_EQ(s, 0.7f);
  EXPECT_EQ(t.take_log(), "");
  // Floors: silent for types 1 and 2, message 397 for 3 to 7.
  stdevs(rows, {&s, 1}, 2, m, {0.0f, -1.0f});
  EXPECT_FLOAT_EQ(s, 1e-5f);
  EXPECT_EQ(t.take_log(), "");
  stdevs(rows, {&s, 1}, 4, m, {0.0f, -1.0f});
  EXPECT_FLOAT_EQ(s, 1e-5f);
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{397});
  stdevs(rows, {&s, 1}, 7, m, {0.0f, 1.0f});
  EXPECT_FLOAT_EQ(s, 1e-5f);
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{397});
  stdevs(rows, {&s, 1}, 8, m, {0.3f, 1.0f});
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{235});
  EXPECT_FLOAT_EQ(s, 0.3f);
}

// The shipped models: identity is a fraction, and no model gives a spread
// of zero or less anywhere over identity 0 to 1, exposure 0 to 150 %,
// distances to 30 A and gap distances 0 to 20.
TEST(StandardDeviations, ShippedModelsStayPositive) {
  TestRun t;
  sigma_common m;
  rdamod(m, 11, TESSARIN_SOURCE_DIR "/lib/modprm.lib");
  ASSERT_EQ(m.nsgmod, 6);
  t.take_log();
  std::vector<TemplateRow> rows;
  for (int s = 0; s <= 20; ++s)
    for (int a = 0; a <= 150; a += 10)
      for (int d = 0; d <= 30; d += 2)
        for (int g = 0; g <= 20; g += 2) rows.push_back(row(d, s / 20.0f, a, g));
  std::vector<float> sigma(rows.size());
  for (int type = 1; type <= 6; ++type) {
    stdevs(rows, sigma, type, m, {0.0f, 1.0f});
    const float low = *std::min_element(sigma.begin(), sigma.end());
    EXPECT_GT(low, 0.05f) << "model " << type;
    // Spreads fall as the identity rises (same exposure, distance and gap).
    for (std::size_t k = 0; k + rows.size() / 21 < rows.size(); ++k)
      EXPECT_GE(sigma[k] + 1e-4f, sigma[k + rows.size() / 21]) << "model " << type << " row " << k;
  }
  EXPECT_EQ(t.take_log(), "");
  // A close homologue restrains more tightly than a remote one.
  const std::vector<TemplateRow> two = {row(8.0f, 0.9f), row(8.0f, 0.3f)};
  std::vector<float> s2(2);
  stdevs(two, s2, 1, m, {0.0f, 1.0f});
  EXPECT_LT(s2[0], 0.5f);
  EXPECT_GT(s2[1], 1.0f);
}

TEST(DistanceRestraint, GaussianOrMixture) {
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 10, 30, 100);
  const sigma_common m = linear_models();
  const std::vector<TemplateRow> one = {row(6.0f, 0.4f)};
  ASSERT_TRUE(addcc2(r, 9, TemplateWeighting::global, 7, 3, 8, one, m, {0.5f, 1.0f}));
  EXPECT_EQ(header(r, 1), (std::vector<int>{3, 1, 1, 9, 2, 2, 0}));
  EXPECT_EQ(params(r, 1), (std::vector<float>{6.0f, 0.5f}));
  EXPECT_EQ(atoms(r, 1), (std::vector<int>{3, 8}));
  const std::vector<TemplateRow> two = {row(6.0f, 0.2f), row(7.0f, 0.8f)};
  ASSERT_TRUE(addcc2(r, 9, TemplateWeighting::global, 7, 3, 8, two, m, {0.5f, 1.0f}));
  EXPECT_EQ(header(r, 2), (std::vector<int>{4, 2, 1, 9, 2, 6, 0}));
  const std::vector<float> p = params(r, 2);
  EXPECT_NEAR(p[0] + p[1], 1.0f, 1e-6);
  EXPECT_EQ(p[2], 6.0f);
  EXPECT_EQ(p[3], 7.0f);
  EXPECT_EQ(p[4], 0.5f);
  EXPECT_EQ(r.nindcsr, 0);  // the driver selects
  // Weighted by stretch identities (column 5) instead: the globally closer
  // template weighs less where the other is the closer one locally; the
  // spreads still follow the global identities.
  const std::vector<TemplateRow> local = {row(6.0f, 0.2f, 20.0f, 10.0f, 0.8f), row(7.0f, 0.8f, 20.0f, 10.0f, 0.2f)};
  ASSERT_TRUE(addcc2(r, 9, TemplateWeighting::local_identity, 1, 3, 8, local, m, {0.0f, 1.0f}));
  const std::vector<float> q = params(r, 3);
  EXPECT_NEAR(q[0] / q[1], (0.8 + 3.264654 * 0.64) / (0.2 + 3.264654 * 0.04), 1e-4);
  ASSERT_TRUE(addcc2(r, 9, TemplateWeighting::global, 1, 3, 8, local, m, {0.0f, 1.0f}));
  const std::vector<float> g = params(r, 4);
  EXPECT_NEAR(g[1] / g[0], q[0] / q[1], 1e-4);
  EXPECT_EQ(std::vector<float>(q.begin() + 4, q.end()), std::vector<float>(g.begin() + 4, g.end()));
}

TEST(Pruning, ComponentsTable) {
  struct Case {
    std::vector<float> in;  // weights, means, sds
    float cut;
    int form, modality;
    std::vector<float> out;
  };
  const Case cases[] = {
      // Nothing below the cut: unchanged.
      {{0.5f, 0.5f, 1, 2, 0.1f, 0.2f}, 0.03f, 4, 2, {0.5f, 0.5f, 1, 2, 0.1f, 0.2f}},
      // One survivor: a Gaussian.
      {{0.99f, 0.01f, 1, 2, 0.1f, 0.2f}, 0.03f, 3, 1, {1, 0.1f}},
      // Equal components merge into the first.
      {{0.3f, 0.3f, 0.4f, 5, 5.00005f, 8, 1, 1, 2}, 0.03f, 4, 2, {0.6f, 0.4f, 5, 8, 1, 2}},
      // An undefined mean is dropped; the rest renormalised.
      {{0.2f, 0.2f, 0.6f, 1, -999, 3, 1, 1, 1}, 0.0f, 4, 2, {0.25f, 0.75f, 1, 3, 1, 1}},
      // Nothing survives.
      {{0.00005f, 0.00005f, 1, 2, 1, 1}, 0.0f, 4, 0, {}},
  };
  for (const Case& c : cases) {
    TestRun t;
    restr_common& r = t.run().restr;
    size_restraints(r, 10, 30, 100);
    const int n = static_cast<int>(c.in.size()) / 3;
    std::vector<int> a = {1, 2};
    ASSERT_TRUE(addone(r, a, c.in, FORM_MULTI_GAUSSIAN, n, FEAT_DISTANCE, 9));
    const bool kept = rmbasis(r, c.cut);
    EXPECT_EQ(kept, c.modality > 0);
    if (!kept) {
      EXPECT_EQ(r.ncsr, 0);
      EXPECT_EQ(r.nprmcns, 0);
      EXPECT_EQ(r.natcsr, 0);
      continue;
    }
    EXPECT_EQ(r.itcsr(HDR_FORM, 1), c.form);
    EXPECT_EQ(r.itcsr(HDR_MODALITY, 1), c.modality);
    EXPECT_EQ(r.nprmcns, static_cast<int>(c.out.size()));
    const std::vector<float> p = params(r, 1);
    ASSERT_EQ(p.size(), c.out.size());
    for (std::size_t k = 0; k < p.size(); ++k) EXPECT_NEAR(p[k], c.out[k], 1e-4) << k;
  }
}

TEST(Pruning, BinormalKeepsItsForm) {
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 10, 30, 100);
  // Two classes: weights, mean pairs, sd pairs, correlations.
  const std::vector<float> in = {0.99f, 0.01f, 1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  std::vector<int> a = {1, 2, 3, 4, 2, 3, 4, 5};
  ASSERT_TRUE(addone(r, a, in, FORM_MULTI_BINORMAL, 2, FEAT_DIHEDRAL_PAIR, 25));
  ASSERT_TRUE(rmbasis(r, 0.03f));
  EXPECT_EQ(r.itcsr(HDR_FORM, 1), FORM_MULTI_BINORMAL);
  EXPECT_EQ(params(r, 1), (std::vector<float>{1.0f, 1, 2, 0.1f, 0.2f, 0.5f}));
}

// The dihedral restraint over library classes: class weights from the
// templates' densities, the library's when no template is aligned.
TEST(ClassRestraints, DihedralAndBinormal) {
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 10, 30, 100);
  IntArray<3> idih;
  alloc(idih, {1, 1, 1}, {4, 9, 3}, false);
  for (int k = 1; k <= 4; ++k) idih(k, 2, 3) = 10 + k, idih(k, 3, 3) = 20 + k;
  const std::vector<float> lw = {0.5f, 0.3f, 0.2f}, lm = {-1, 1, 3}, ls = {0.2f, 0.3f, 0.4f};
  DensityTable dens;
  dens.resize(2);
  dens.at(1, 1) = 1.0f;
  dens.at(2, 3) = 1.0f;
  const std::vector<TemplateRow> rows = {row(0, 0.5f), row(0, 0.5f)};
  ASSERT_TRUE(addcc1(r, 2, GRP_PHI, false, {lw, lm, ls}, 3, idih, 3, rows, dens));
  EXPECT_EQ(atoms(r, 1), (std::vector<int>{11, 12, 13, 14}));
  EXPECT_EQ(params(r, 1), (std::vector<float>{0.5f, 0.0f, 0.5f, -1, 1, 3, 0.2f, 0.3f, 0.4f}));
  ASSERT_TRUE(addcc1(r, 2, GRP_PHI, false, {lw, lm, ls}, 3, idih, 3, {}, dens));
  EXPECT_EQ(params(r, 2)[1], 0.3f);
  EXPECT_THROW(addcc1(r, 2, GRP_PHI, false, {lw, lm, ls}, 2, idih, 3, rows, dens), RunEnded);

  const std::vector<float> bw = {0.6f, 0.4f}, bm = {1, 2, 3, 4}, bs = {0.1f, 0.2f, 0.3f, 0.4f},
                           rho = {0.5f, -0.5f};
  ASSERT_TRUE(addcc3(r, 2, 3, GRP_PHI_PSI_BINORMAL, false, {bw, bm, bs, rho}, 2, idih, 3, {}, dens));
  EXPECT_EQ(header(r, 3), (std::vector<int>{9, 2, 4, 25, 8, 12, 4}));
  EXPECT_EQ(atoms(r, 3), (std::vector<int>{11, 12, 13, 14, 21, 22, 23, 24}));
  EXPECT_EQ(params(r, 3),
            (std::vector<float>{0.6f, 0.4f, 1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, -0.5f}));
}

// Densities from a feature table: one independent feature with 2 bins, the
// dependent feature with 3; the table holds 6 values.
TEST(FeatureTable, DensitiesOfOneTemplate) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::vector<int> istart = {1, 1}, iend = {2, 3}, istep = {1, 1}, stride = {1, 2};
  const std::vector<float> tab = {1, 2, 3, 4, 0, 0};  // index = 1 + (b1-1) + 2 (b2-1)
  FeatureTableView v{2, istart, iend, istep, stride, tab, 6, 3};
  std::vector<int> bins(2);
  DensityTable dens;
  dens.resize(1);
  auto independent = [](int b) {
    return [b](std::span<int> bins) {
      bins[0] = b;
      return true;
    };
  };
  const std::vector<float> all = {1, 1, 1};
  getpdf(v, all, bins, independent(1), dens, 1);
  EXPECT_NEAR(dens.at(1, 1), 1.0 / 4, 1e-6);  // 1, 3, 0 over 4
  EXPECT_NEAR(dens.at(1, 2), 3.0 / 4, 1e-6);
  EXPECT_EQ(t.take_log(), "");
  // A bin that the prior forbids is zero; the rest renormalised.
  const std::vector<float> two = {1, 0, 1};
  getpdf(v, two, bins, independent(2), dens, 1);  // 2, 4, 0 with bin 2 forbidden
  EXPECT_FLOAT_EQ(dens.at(1, 1), 1.0f);
  EXPECT_FLOAT_EQ(dens.at(1, 2), 0.0f);
  // Bins 2 and 3 allowed, holding 4 and 0.
  const std::vector<float> last = {0, 1, 1};
  getpdf(v, last, bins, independent(2), dens, 1);
  EXPECT_FLOAT_EQ(dens.at(1, 2), 1.0f);
  // Only bin 3, which holds no data: uniform over the allowed bins (393).
  const std::vector<float> only3 = {0, 0, 1};
  getpdf(v, only3, bins, independent(2), dens, 1);
  EXPECT_FLOAT_EQ(dens.at(1, 3), 1.0f);
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{393});
}
