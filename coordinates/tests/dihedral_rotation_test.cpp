// ROTATE_DIHEDRALS: the moving set, the optima of the restraint forms, the
// optimum and random modes, and the residues the rules leave out.
#include <gtest/gtest.h>

#include <cmath>

#include "coordinates/dihedral_rotation.h"
#include "features/dihedrals.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"
#include "state/mkilst_common.h"
#include "state/model_common.h"
#include "state/restr_common.h"

namespace {

// The ubiquitin fragment with its covalent bonds found by distance (at most
// 1.9 A between atoms of the same or neighbouring residues), as the topology
// would list them.
class Rotate : public ::testing::Test {
 protected:
  void SetUp() override {
    s.top().i(topvar::STOP_ON_ERROR) = 99;
    s.exec("READ_MODEL FILE = '" + StartedRun::data("ubq12.pdb") + "'");
    s.exec("PICK_ATOMS ATOM_TYPES = 'ALL'");
    model_common& m = s.run().model;
    mkilst_common& b = s.run().mkilst;
    alloc(b.natc, {1}, {m.natm}, false);
    alloc(b.iatc, {1, 1}, {5, m.natm}, false);
    for (int i = 1; i <= m.natm; ++i)
      for (int j = 1; j <= m.natm; ++j) {
        const float dx = m.x(i) - m.x(j), dy = m.y(i) - m.y(j), dz = m.z(i) - m.z(j);
        if (i != j && dx * dx + dy * dy + dz * dz < 1.9f * 1.9f && b.natc(i) < 5 &&
            std::abs(m.iresatm(i) - m.iresatm(j)) <= 1)
          b.iatc(++b.natc(i), i) = j;
      }
    size_restraints(r(), 50, 200, 200);
    s.take_log();
  }
  restr_common& r() { return s.run().restr; }
  model_common& m() { return s.run().model; }
  float dih(int k, int i) {
    const FloatSpan x(m().x.data(), m().natm), y(m().y.data(), m().natm), z(m().z.data(), m().natm);
    return dihedral(x, y, z, m().idihres(1, k, i), m().idihres(2, k, i), m().idihres(3, k, i),
                    m().idihres(4, k, i));
  }
  void restrain(int k, int i, std::initializer_list<float> p, int form, int modality = 1) {
    const int* a = &m().idihres(1, k, i);
    add(r(), {a[0], a[1], a[2], a[3]}, p, form, modality, FEAT_DIHEDRAL, GRP_DIHEDRAL);
  }
  StartedRun s;
};

constexpr int kPhi = 2, kPsi = 3, kChi1 = 5;

}  // namespace

TEST_F(Rotate, MovingSetIsWhatHangsOnTheBond) {
  // CHI1 of MET 1 (N-CA-CB-CG): the moving set is CG, SD and CE.
  const int a2 = m().idihres(2, kChi1, 1), a3 = m().idihres(3, kChi1, 1);
  EXPECT_EQ(movind(a2, a3, m(), s.run().mkilst), (std::vector<int>{6, 7, 8}));
  // PSI of residue 1 (N-CA-C-N2): everything after C of residue 1 along the
  // chain, O of residue 1 included, nothing of residue 1's side chain.
  const std::vector<int> psi = movind(m().idihres(2, kPsi, 1), m().idihres(3, kPsi, 1), m(),
                                      s.run().mkilst);
  EXPECT_EQ(psi.front(), 4);
  EXPECT_EQ(std::count(psi.begin(), psi.end(), 5), 0);
  EXPECT_GT(psi.size(), 50u);
}

TEST_F(Rotate, OptimaOfTheForms) {
  struct Case {
    int form, modality;
    std::vector<float> p;
    int r;
    float expected;
  };
  const Case cases[] = {
      {FORM_GAUSSIAN, 1, {1.0472f, 0.1f}, 1, 1.0472f},
      {FORM_LOWER_BOUND, 1, {0.5f, 0.1f}, 1, 0.5f},
      {FORM_MULTI_GAUSSIAN, 3, {0.4f, 0.4f, 0.2f, -1.0f, 2.0f, 3.0f, 0.1f, 0.1f, 0.1f}, 1, -1.0f},
      {FORM_MULTI_GAUSSIAN, 2, {0.3f, 0.7f, -1.0f, 2.0f, 0.1f, 0.1f}, 1, 2.0f},
      {FORM_COSINE, 3, {0.0f, 2.0f}, 1, -2.0944f},
      {FORM_COSINE, 3, {0.0f, -2.0f}, 1, 1.0472f},
      // Binormal of two components: weights, then the (phi, psi) means of each.
      {FORM_MULTI_BINORMAL, 2, {0.2f, 0.8f, 1.0f, 1.5f, -1.0f, -0.5f, 0, 0, 0, 0, 0, 0}, 1, -1.0f},
      {FORM_MULTI_BINORMAL, 2, {0.2f, 0.8f, 1.0f, 1.5f, -1.0f, -0.5f, 0, 0, 0, 0, 0, 0}, -1, -0.5f},
  };
  for (const Case& c : cases) {
    r().ncsr = r().natcsr = r().nprmcns = r().nindcsr = 0;
    std::vector<int> atoms{1, 2, 3, 4};
    addone(r(), atoms, c.p, c.form, c.modality, FEAT_DIHEDRAL, GRP_DIHEDRAL);
    const std::optional<float> t = bigmean(c.r, r());
    ASSERT_TRUE(t.has_value()) << c.form;
    EXPECT_NEAR(*t, c.expected, 1e-4) << c.form << " " << c.modality;
  }
  r().ncsr = r().natcsr = r().nprmcns = r().nindcsr = 0;
  std::vector<int> atoms{1, 2, 3, 4};
  std::vector<float> p{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  addone(r(), atoms, p, FORM_LENNARD_JONES, 1, FEAT_DIHEDRAL, GRP_DIHEDRAL);
  addone(r(), atoms, p, 12, 1, FEAT_DIHEDRAL, GRP_DIHEDRAL);
  EXPECT_FALSE(bigmean(1, r()).has_value());
  EXPECT_FALSE(bigmean(2, r()).has_value());
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{202, 235}));
}

// A cubic spline (the form of the dihedral restraints made with
// SPLINE_ON_SITE) has its optimum at the angle of its lowest value.
TEST_F(Rotate, OptimumOfASplineIsItsLowestValue) {
  // Knots at -3 .. 3 radians, one apart, lowest at -1; no curvature, so
  // the spline runs straight between the knots.
  const int* c = &m().idihres(1, kChi1, 1);
  std::vector<float> p{0.0f, -3.0f, 3.0f, 1.0f, 0.0f, 0.0f, 5.0f, 4.0f, 1.0f, 3.0f, 2.0f, 4.0f, 5.0f};
  p.resize(6 + 2 * 7, 0.0f);
  addone(r(), std::vector<int>{c[0], c[1], c[2], c[3]}, p, FORM_CUBIC_SPLINE, 7, FEAT_DIHEDRAL,
         GRP_CHI1);
  const std::optional<float> t = bigmean(1, r());
  ASSERT_TRUE(t.has_value());
  EXPECT_NEAR(*t, -1.0f, 1e-5);
  s.take_log();
  s.exec("ROTATE_DIHEDRALS DIHEDRAL_TYPES = 'CHI1', DIHEDRAL_ACTION = 'OPTIMIZE'");
  EXPECT_NEAR(dih(kChi1, 1), -1.0f, 1e-3);
  const std::string log = s.take_log();
  EXPECT_EQ(numbers(log), (std::vector<int>{583, 517, 515})) << log;
}

TEST_F(Rotate, OptimumModeSetsTheRestrainedDihedrals) {
  // CHI1 of MET 1 to 60 degrees by a Gaussian written backwards; PHI of
  // residue 3 by a dihedral-pair restraint whose second half is reversed.
  const int* c = &m().idihres(1, kChi1, 1);
  add(r(), {c[3], c[2], c[1], c[0]}, {1.0472f, 0.1f}, FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, GRP_CHI1);
  const int* phi = &m().idihres(1, kPhi, 3);
  const int* psi = &m().idihres(1, kPsi, 3);
  add(r(), {psi[0], psi[1], psi[2], psi[3], phi[3], phi[2], phi[1], phi[0]},
      {1.0f, -1.2f, 2.1f, 0.2f, 0.2f, 0.0f}, FORM_MULTI_BINORMAL, 1, FEAT_DIHEDRAL_PAIR,
      GRP_PHI_PSI_BINORMAL);
  const float ca_x = m().x(2), n2_x = m().x(9);
  const float psi1 = dih(kPsi, 1);
  s.exec("ROTATE_DIHEDRALS DIHEDRAL_TYPES = 'chi1 phi', DIHEDRAL_ACTION = 'OPTIMIZE'");
  EXPECT_NEAR(dih(kChi1, 1), 1.0472f, 1e-3);
  EXPECT_NEAR(dih(kPhi, 3), 2.1f, 1e-3);  // the second mean of the only component
  EXPECT_NEAR(dih(kPsi, 1), psi1, 1e-4);  // no restraint on it
  EXPECT_EQ(m().x(2), ca_x);              // CA of residue 1 is not beyond CB
  EXPECT_EQ(m().x(9), n2_x);              // residue 2 is before residue 3's PHI bond
  const std::string log = s.take_log();
  // Types in library order (PHI, then CHI1); 12 residues with a PHI bar the
  // first of each chain, A1 and B1 (10 found), and all 12 have a CHI1 but
  // the glycine.
  EXPECT_EQ(numbers(log), (std::vector<int>{583, 517, 515, 517, 515})) << log;
  EXPECT_TRUE(has(log, "      12       2      10       1\n")) << log;
}

TEST_F(Rotate, RulesAndMessages) {
  // No restraints: 513 for each type named, nothing moves.
  r().ncsr = 0;
  const float x = m().x(6);
  s.exec("ROTATE_DIHEDRALS DIHEDRAL_TYPES = 'CHI1' 'PHIX', DIHEDRAL_ACTION = ''");
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{583, 517, 513}));
  EXPECT_EQ(m().x(6), x);
  // Random mode with DEVIATION 0: 518 then 519, the seed untouched.
  s.top().i(topvar::RAND_SEED) = -5;
  s.exec("ROTATE_DIHEDRALS DIHEDRAL_TYPES = 'CHI1', DIHEDRAL_ACTION = 'randomize', DEVIATION = 0");
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{583, 518, 519}));
  EXPECT_EQ(s.top().i(topvar::RAND_SEED), -5);
  // RANDOMIZED is not the word RANDOMIZE: optimum mode.
  s.exec("ROTATE_DIHEDRALS DIHEDRAL_TYPES = 'CHI1', DIHEDRAL_ACTION = 'RANDOMIZED'");
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{583, 517, 513}));
}

TEST_F(Rotate, RandomModeStaysWithinTheDeviation) {
  // A negative seed (one that starts a new sequence) too: the changes lie
  // within DEVIATION on both sides.
  for (const int seed : {7, -77}) {
    std::vector<float> before;
    for (int i = 1; i <= m().nres; ++i)
      before.push_back(m().idihres(1, kChi1, i) == -999 ? 0 : dih(kChi1, i));
    s.exec("ROTATE_DIHEDRALS DIHEDRAL_TYPES = 'CHI1', DIHEDRAL_ACTION = 'RANDOMIZE', "
           "DEVIATION = 30, RAND_SEED = " + std::to_string(seed));
    int up = 0, down = 0;
    for (int i = 1; i <= m().nres; ++i) {
      if (m().idihres(1, kChi1, i) == -999) continue;
      const float d = std::remainder(dih(kChi1, i) - before[i - 1], 6.2831855f);
      EXPECT_LT(std::fabs(d), 30.0f * 0.0174533f + 1e-4f) << seed << " " << i;
      up += d > 1e-4f, down += d < -1e-4f;
    }
    EXPECT_GE(up + down, 8) << seed;
    EXPECT_GE(up, 1) << seed;
    EXPECT_GE(down, 1) << seed;
    const std::string log = s.take_log();
    EXPECT_EQ(numbers(log), (std::vector<int>{583, 518, 516})) << log;
    // The seed is the generator's state and advanced once per dihedral.
    EXPECT_NE(s.top().i(topvar::RAND_SEED), seed);
  }
}

TEST_F(Rotate, CoincidentAxisAtomsAreReported) {
  const int a2 = m().idihres(2, kChi1, 1), a3 = m().idihres(3, kChi1, 1);
  m().x(a3) = m().x(a2), m().y(a3) = m().y(a2), m().z(a3) = m().z(a2);
  restrain(kChi1, 1, {1.0f, 0.1f}, FORM_GAUSSIAN);
  const float x = m().x(6);
  s.exec("ROTATE_DIHEDRALS DIHEDRAL_TYPES = 'CHI1', DIHEDRAL_ACTION = ''");
  const std::string log = s.take_log();
  // The dihedral cannot be computed: 512, and the run goes on.
  EXPECT_EQ(numbers(log), (std::vector<int>{583, 517, 512, 515})) << log;
  EXPECT_EQ(m().x(6), x);
}
