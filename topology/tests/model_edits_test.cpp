// Model edits: IUPAC naming of symmetric side-chain atoms, residue types of
// the selected residues, and clearing the selected atoms' coordinates.
#include <gtest/gtest.h>

#include <cmath>

#include "residues/atom_selection.h"
#include "topology/build.h"
#include "topology/model_edits.h"
#include "topology/tests/model_fixture.h"

namespace {

class Edits : public ModelTest {
 protected:
  void build() {
    int seed = -1;
    BuildRecords b{mdl(), ic(), run().param, run().radii, run().special, run().ranlib, seed};
    build_model(b, true);
    mdl().natmps = mdl().natm;
    pickall(mdl());
    t.take_log();
  }
  // Rotates the atoms of residue r beyond CG about the CB-CG axis.
  void turn_ring(int r, double degrees) {
    model_common& m = mdl();
    const int b = atom(r, "CB"), g = atom(r, "CG");
    double u[3] = {m.x(g) - m.x(b), m.y(g) - m.y(b), m.z(g) - m.z(b)};
    const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u) c /= len;
    const double th = degrees / 57.29577951308232, cs = std::cos(th), sn = std::sin(th);
    for (const char* name : {"CD1", "CD2", "CE1", "CE2", "CZ", "OH"}) {
      const int a = atom(r, name);
      const double p[3] = {m.x(a) - m.x(g), m.y(a) - m.y(g), m.z(a) - m.z(g)};
      const double d = u[0] * p[0] + u[1] * p[1] + u[2] * p[2];
      const double c[3] = {u[1] * p[2] - u[2] * p[1], u[2] * p[0] - u[0] * p[2],
                           u[0] * p[1] - u[1] * p[0]};
      double q[3];
      for (int k = 0; k < 3; ++k) q[k] = p[k] * cs + c[k] * sn + u[k] * d * (1 - cs);
      m.x(a) = static_cast<float>(q[0] + m.x(g));
      m.y(a) = static_cast<float>(q[1] + m.y(g));
      m.z(a) = static_cast<float>(q[2] + m.z(g));
    }
  }
  double chi(int r, int type) {
    const model_common& m = mdl();
    auto p = [&](int k) { return m.idihres(k, type, r); };
    auto v = [&](int a, int b) {
      return std::array<double, 3>{m.x(b) - m.x(a), m.y(b) - m.y(a), m.z(b) - m.z(a)};
    };
    auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& w) {
      return std::array<double, 3>{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                   u[0] * w[1] - u[1] * w[0]};
    };
    auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& w) {
      return u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
    };
    const auto b1 = v(p(1), p(2)), b2 = v(p(2), p(3)), b3 = v(p(3), p(4));
    const auto n1 = cross(b1, b2), n2 = cross(b2, b3);
    const double len = std::sqrt(dot(b2, b2));
    const std::array<double, 3> u{b2[0] / len, b2[1] / len, b2[2] / len};
    return std::atan2(dot(cross(n1, n2), u), dot(n1, n2)) * 57.29577951308232;
  }
};

TEST_F(Edits, IupacExchangesRingAtomsBeyondNinetyDegrees) {
  generate("AYA", false);
  build();
  const int cd1 = atom(2, "CD1"), cd2 = atom(2, "CD2"), ce1 = atom(2, "CE1"), ce2 = atom(2, "CE2");
  // Give every atom of the ring values of its own, then swap CD1/CD2 and
  // CE1/CE2 by hand so that CHI2 lies beyond 90 degrees.
  model_common& m = mdl();
  // Turn the ring about CB-CG so that CHI2 is 100 degrees.
  turn_ring(2, 100.0 - chi(2, 6));
  ASSERT_NEAR(chi(2, 6), 100.0, 0.01);
  m.biso(cd1) = 1.0f, m.biso(cd2) = 2.0f, m.vx(cd2) = 3.0f, m.charge(cd1) = 4.0f;
  swapatm(m, ce1, ce2);
  swapatm(m, ce1, ce2);  // an exchange done twice changes nothing
  iupac_model(m);
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 483), 1) << log;
  EXPECT_EQ(count_msg(log, 484), 0);
  EXPECT_NEAR(chi(2, 6), -80.0, 1.5);  // the built ring is near planar
  EXPECT_EQ(m.biso(cd1), 2.0f);  // CD1 now carries everything CD2 carried
  EXPECT_EQ(m.biso(cd2), 1.0f);
  EXPECT_EQ(m.vx(cd1), 3.0f);
  EXPECT_EQ(m.charge(cd2), 4.0f);
  // Once in the convention, a second pass changes nothing.
  const float x = m.x(cd1);
  iupac_model(m);
  EXPECT_EQ(m.x(cd1), x);
  EXPECT_EQ(count_msg(t.take_log(), 483), 0);
}

TEST_F(Edits, IupacLeavesAResidueWithoutItsAtoms) {
  generate("ADE", false);
  build();
  model_common& m = mdl();
  // ASP without OD2, GLU with its CHI3 atoms: neither is touched.
  const int od2 = atom(2, "OD2");
  m.atmnam(od2) = "OXX";
  m.idihres(1, 7, 3) = -999;
  const float x = m.x(atom(2, "OD1")), y = m.x(atom(3, "OE1"));
  iupac_model(m);
  EXPECT_EQ(m.x(atom(2, "OD1")), x);
  EXPECT_EQ(m.x(atom(3, "OE1")), y);
  EXPECT_EQ(count_msg(t.take_log(), 485) + count_msg(t.log(), 486), 0);
}

TEST_F(Edits, MutateSetsTheTypeOfTheSelectedResiduesOnly) {
  generate("AGA", false);
  model_common& m = mdl();
  m.picres(1, 1) = false, m.picres(2, 1) = true, m.picres(3, 1) = false;
  mutate_model(m, run().residues, " TRP");
  EXPECT_EQ(m.irestyp(2), 19);
  EXPECT_EQ(m.irestyp(1), 1);
  EXPECT_EQ(m.resnam(2), "GLY");  // names, atoms and topology stay
  EXPECT_EQ(count_msg(t.take_log(), 491), 1);
  // An unknown type (the comparison is exact) changes nothing.
  mutate_model(m, run().residues, "trp");
  EXPECT_EQ(count_msg(t.take_log(), 260), 1);
  EXPECT_EQ(m.irestyp(2), 19);
  // No residue selected: said, and nothing changes.
  m.picres(2, 1) = false;
  mutate_model(m, run().residues, "GLN");
  EXPECT_EQ(t.take_log(), "mutate__493W> No residue is in selection set 1; nothing mutated.\n");
  EXPECT_EQ(m.irestyp(2), 19);
}

TEST_F(Edits, UnbuildClearsTheSelectedAtoms) {
  generate("AG", false);
  build();
  model_common& m = mdl();
  m.natsel[0] = 2;
  m.indats(1, 1) = 3;
  m.indats(2, 1) = 5;
  unbuild_model(m);
  EXPECT_EQ(m.x(3), -999.0f);
  EXPECT_EQ(m.z(5), -999.0f);
  EXPECT_NE(m.x(4), -999.0f);
  m.natsel[0] = 0;
  unbuild_model(m);
  EXPECT_NE(m.x(1), -999.0f);
}

}  // namespace
