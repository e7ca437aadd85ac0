// Coordinate building: from internal coordinates (seeds, sweeps, parameters
// for missing values, leftover atoms) and by interpolation (sticks, noise,
// the single placed atom).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "foundation/random.h"
#include "foundation/text.h"
#include "state/param_common.h"
#include "topology/build.h"
#include "topology/tests/model_fixture.h"

namespace {

class Build : public ModelTest {
 protected:
  BuildRecords records() {
    return {mdl(), ic(), run().param, run().radii, run().special, run().ranlib, seed};
  }
  void build(bool initialize) {
    BuildRecords b = records();
    build_model(b, initialize);
  }
  bool all_placed() {
    for (int a = 1; a <= mdl().natm; ++a)
      if (mdl().x(a) == -999.0f) return false;
    return true;
  }
  // The equilibrium length of the parameter row of a bond.
  float b0(int a, int b) {
    const param_common& p = run().param;
    const auto name = [&](int x) { return std::string(trim(run().radii.typnam[mdl().iattyp(x)])); };
    for (int r = 0; r < p.nbndpf; ++r) {
      const std::string t1(p.bndtyp[r][0].trimmed()), t2(p.bndtyp[r][1].trimmed());
      if ((t1 == name(a) && t2 == name(b)) || (t1 == name(b) && t2 == name(a))) return p.bndb0[r];
    }
    return -1.0f;
  }
  void copy_xyz(int from, int to) {
    mdl().x(to) = mdl().x(from), mdl().y(to) = mdl().y(from), mdl().z(to) = mdl().z(from);
  }
  // Moves atoms first..last rigidly so that the frame of atoms (n, ca, c)
  // goes onto that of (n2, ca2, c2).
  void move_onto(int n, int ca, int c, int n2, int ca2, int c2, int first, int last) {
    using V = std::array<double, 3>;
    const model_common& m = mdl();
    auto at = [&](int a) { return V{m.x(a), m.y(a), m.z(a)}; };
    auto frame = [&](int fn, int fca, int fc) {
      const V o = at(fca), u = at(fc), w = at(fn);
      V e1{u[0] - o[0], u[1] - o[1], u[2] - o[2]}, e2{w[0] - o[0], w[1] - o[1], w[2] - o[2]};
      auto unit = [](V& v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double& x : v) x /= l;
      };
      unit(e1);
      const double d = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
      for (int k = 0; k < 3; ++k) e2[k] -= d * e1[k];
      unit(e2);
      const V e3{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0]};
      return std::array<V, 4>{o, e1, e2, e3};
    };
    const auto from = frame(n, ca, c), to = frame(n2, ca2, c2);
    for (int a = first; a <= last; ++a) {
      const V p = at(a);
      V q = to[0];
      for (int k = 1; k <= 3; ++k) {
        const double w = (p[0] - from[0][0]) * from[k][0] + (p[1] - from[0][1]) * from[k][1] +
                         (p[2] - from[0][2]) * from[k][2];
        for (int c3 = 0; c3 < 3; ++c3) q[c3] += w * to[k][c3];
      }
      mdl().x(a) = static_cast<float>(q[0]), mdl().y(a) = static_cast<float>(q[1]);
      mdl().z(a) = static_cast<float>(q[2]);
    }
  }
  int seed = -7;
};

double dihedral_degrees(const model_common& m, int a, int b, int c, int d) {
  auto v = [&](int p, int q) {
    return std::array<double, 3>{m.x(q) - m.x(p), m.y(q) - m.y(p), m.z(q) - m.z(p)};
  };
  auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& w) {
    return std::array<double, 3>{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                 u[0] * w[1] - u[1] * w[0]};
  };
  auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& w) {
    return u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
  };
  const auto b1 = v(a, b), b2 = v(b, c), b3 = v(c, d);
  const auto n1 = cross(b1, b2), n2 = cross(b2, b3);
  const double len = std::sqrt(dot(b2, b2));
  const std::array<double, 3> u{b2[0] / len, b2[1] / len, b2[2] / len};
  return std::atan2(dot(cross(n1, n2), u), dot(n1, n2)) * 57.29577951308232;
}

TEST_F(Build, APeptideFromScratchHasItsLibraryGeometry) {
  generate("ACDEFGHIKLMNPQRSTVWY");
  const int seed_before = seed;
  build(true);
  const std::string log = t.take_log();
  ASSERT_TRUE(all_placed());
  for (int n : {464, 466, 468, 470, 474, 475}) EXPECT_EQ(count_msg(log, n), 0) << n << log;
  EXPECT_EQ(seed, seed_before);  // nothing placed at random
  // Every bond near its parameter's length (the library's internal
  // coordinates are measured in structures), and every internal coordinate
  // holds where its fourth atom was placed from it.
  for (int k = 1; k <= lst().nbnd; ++k) {
    const int a = lst().iatb(1, k), b = lst().iatb(2, k);
    EXPECT_NEAR(dist(a, b), b0(a, b), 0.05) << mdl().atmnam(a).view() << "-" << mdl().atmnam(b).view();
  }
  // An extended chain: the end CA atoms nearly 19 steps of a beta strand
  // apart (3.3 A each; a helix rises 1.5 A a residue), no atom on another.
  const double span = dist(atom(1, "CA"), atom(20, "CA"));
  EXPECT_GT(span, 19 * 3.0) << span;
  EXPECT_LT(span, 19 * 3.8) << span;
  for (int a = 1; a <= mdl().natm; ++a)
    for (int b = a + 1; b <= mdl().natm; ++b) EXPECT_GE(dist(a, b), 0.5) << a << " " << b;
  for (int e = 1; e <= ic().nic; ++e) {
    if (ic().tar(e) || ic().jar(e) == 0 || ic().kar(e) == 0 || ic().lar(e) == 0) continue;
    // (the virtual CA-CA-CA lines are not bonds)
    if (!bonded(ic().jar(e), ic().kar(e)) || !bonded(ic().kar(e), ic().lar(e))) continue;
    EXPECT_NEAR(dist(ic().kar(e), ic().lar(e)), ic().b2ic(e), 0.02) << e;
    EXPECT_NEAR(angle(ic().jar(e), ic().kar(e), ic().lar(e)), ic().t2ic(e), 2.0) << e;
  }
}

TEST_F(Build, KnownAtomsStayAndTheRestIsBuiltAroundThem) {
  generate("AGSA");
  build(true);
  model_common& m = mdl();
  std::vector<float> x(m.natm + 1);
  for (int a = 1; a <= m.natm; ++a) x[a] = m.x(a);
  // Clear the side chain of residue 3 and build without initialising.
  for (int a = m.iatmr1(3); a < m.iatmr1(4); ++a)
    if (m.atmnam(a) == "CB" || m.atmnam(a) == "OG" || m.atmnam(a) == "HG1")
      m.x(a) = m.y(a) = m.z(a) = -999.0f;
  build(false);
  for (int a = 1; a <= m.natm; ++a) EXPECT_NEAR(m.x(a), x[a], 1e-3) << a;
}

TEST_F(Build, CartesianPlacementHasTheGivenGeometry) {
  generate("A", false);
  model_common& m = mdl();
  const int i = 1, j = 2, k = 3, l = 4;
  m.x(i) = 0.3f, m.y(i) = 1.2f, m.z(i) = -0.4f;
  m.x(j) = 1.0f, m.y(j) = 0.1f, m.z(j) = 0.2f;
  m.x(k) = 2.3f, m.y(k) = 0.4f, m.z(k) = 0.9f;
  for (float phi : {60.0f, -60.0f, 180.0f, 0.0f, -135.0f}) {
    ASSERT_TRUE(cartcv(m, i, j, k, l, 1.53f, 111.0f, phi));
    EXPECT_NEAR(dist(k, l), 1.53, 1e-5);
    EXPECT_NEAR(angle(j, k, l), 111.0, 1e-3);
    const double d = dihedral_degrees(m, i, j, k, l);
    EXPECT_NEAR(std::remainder(d - phi, 360.0), 0.0, 1e-3) << phi;
  }
  // Collinear reference atoms place nothing.
  m.x(i) = 3.6f, m.y(i) = 0.7f, m.z(i) = 1.6f;  // on the line through j and k
  m.x(l) = 42.0f;
  EXPECT_FALSE(cartcv(m, i, j, k, l, 1.5f, 110.0f, 60.0f));
  EXPECT_EQ(m.x(l), 42.0f);
  EXPECT_EQ(count_msg(t.take_log(), 470), 1);
}

TEST_F(Build, SeedsLieInAPlaneAtTheirOrigin) {
  generate("A", false);
  BuildRecords b = records();
  // N, CA, C of the alanine: bonds and angle from its internal coordinates.
  const int n = atom(1, "N"), ca = atom(1, "CA"), c = atom(1, "C");
  seedc(b, {2.0f, 2.0f, 2.0f}, n, ca, c);
  EXPECT_EQ(mdl().x(n), 2.0f);
  EXPECT_EQ(mdl().y(ca), 2.0f);
  EXPECT_EQ(mdl().z(c), 2.0f);
  EXPECT_NEAR(dist(n, ca), 1.4628, 1e-4);
  EXPECT_NEAR(dist(ca, c), 1.5271, 1e-4);
  EXPECT_NEAR(angle(n, ca, c), 111.0861, 1e-3);
  EXPECT_EQ(count_msg(t.take_log(), 474), 0);
  seedc(b, {0.0f, 0.0f, 0.0f}, n, c, atom(1, "HB1"));  // no entry gives these
  EXPECT_EQ(count_msg(t.take_log(), 474), 1);
}

TEST_F(Build, MissingValuesComeFromTheParameters) {
  generate("AG");
  // Take the bond lengths and angles of the first entries away.
  for (int e = 1; e <= 4; ++e) ic().b1ic(e) = ic().b2ic(e) = ic().t1ic(e) = ic().t2ic(e) = 0.0f;
  BuildRecords b = records();
  fillic(b);
  for (int e = 1; e <= 4; ++e) {
    if (ic().kar(e) == 0 || ic().lar(e) == 0) continue;
    EXPECT_EQ(ic().b2ic(e), b0(ic().kar(e), ic().lar(e))) << e;
    EXPECT_GT(ic().t2ic(e), 90.0f) << e;
  }
  EXPECT_EQ(count_msg(t.take_log(), 475), 0);
  // A type pair the library lacks stays missing, with a message.
  run().param.nbndpf = 0;
  ic().b2ic(1) = 0.0f;
  fillic(b);
  EXPECT_EQ(ic().b2ic(1), 0.0f);
  EXPECT_GE(count_msg(t.take_log(), 475), 1);
}

TEST_F(Build, SegmentsStartOnTheDiagonalAndASegmentWithoutSeedGetsIt) {
  generate("AG/GA/A");
  model_common& m = mdl();
  // Segment 3 loses its internal coordinates: no seed entry in any pass.
  const int first3 = m.iatmr1(m.iress1[2]);
  int kept = 0;
  for (int e = 1; e <= ic().nic; ++e) {
    const int atoms[] = {ic().iar(e), ic().jar(e), ic().kar(e), ic().lar(e)};
    if (std::any_of(std::begin(atoms), std::end(atoms), [&](int a) { return a >= first3; })) continue;
    ++kept;
    ic().iar(kept) = ic().iar(e), ic().jar(kept) = ic().jar(e), ic().kar(kept) = ic().kar(e);
    ic().lar(kept) = ic().lar(e), ic().tar(kept) = ic().tar(e);
    ic().b1ic(kept) = ic().b1ic(e), ic().t1ic(kept) = ic().t1ic(e), ic().pic(kept) = ic().pic(e);
    ic().t2ic(kept) = ic().t2ic(e), ic().b2ic(kept) = ic().b2ic(e);
  }
  ic().nic = kept;
  build(true);
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 465), 4);
  EXPECT_EQ(count_msg(log, 464), 1);
  // The first seed atom of segment 2 at (2, 2, 2); segment 3's first four
  // atoms on the diagonal from (4, 4, 4), as the last pass left them.
  bool origin2 = false;
  for (int a = m.iatmr1(m.iress1[1]); a < first3; ++a)
    origin2 = origin2 || (m.x(a) == 2.0f && m.y(a) == 2.0f && m.z(a) == 2.0f);
  EXPECT_TRUE(origin2);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(m.x(first3 + k), 4.0f + k);
    EXPECT_EQ(m.z(first3 + k), 4.0f + k);
  }
  EXPECT_TRUE(all_placed());
}

TEST_F(Build, NothingBuildableBecomesAReproducibleRandomWalk) {
  generate("AG");
  model_common& m = mdl();
  auto clear = [&] {
    for (int a = 1; a <= m.natm; ++a) m.x(a) = m.y(a) = m.z(a) = -999.0f;
  };
  clear();
  seed = -11;
  build(false);
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 466) + count_msg(log, 467), 1);
  EXPECT_EQ(count_msg(log, 468), 1);
  EXPECT_EQ(count_msg(log, 464), 1);
  EXPECT_EQ(seed, 1);
  ASSERT_TRUE(all_placed());
  EXPECT_LT(std::fabs(m.x(1)), 0.5f);
  for (int a = 2; a <= m.natm; ++a) EXPECT_LT(std::fabs(m.y(a) - m.y(a - 1)), 0.5f) << a;
  std::vector<float> first(m.natm + 1);
  for (int a = 1; a <= m.natm; ++a) first[a] = m.z(a);
  clear();
  seed = -11;
  build(false);
  for (int a = 1; a <= m.natm; ++a) EXPECT_EQ(m.z(a), first[a]) << a;
}

// Atoms taken from a template sit where the template put them, which the
// library's dihedrals need not agree with; the atoms built next to them must
// not land on them. Each case builds a peptide, moves some atoms as a
// template of another conformation would have them, clears others and
// builds again without initialising.
TEST_F(Build, BuiltAtomsKeepOffTheAtomsTheyAreBuiltNextTo) {
  struct Case {
    const char* what;
    const char* sequence;
    // Moves atoms and returns the atoms to clear.
    std::function<std::vector<int>()> setup;
  };
  const Case cases[] = {
      // CG2 where the library's chi1 puts CG1 (a THR's CG2 taken by name).
      {"branch beside its placed sibling", "AVA",
       [this]() -> std::vector<int> {
         const int cg1 = atom(2, "CG1"), cg2 = atom(2, "CG2");
         copy_xyz(cg1, cg2);
         return {cg1};
       }},
      // O where the library's psi puts the next N.
      {"next residue beside a placed O", "AAA",
       [this]() -> std::vector<int> {
         copy_xyz(atom(2, "N"), atom(1, "O"));
         std::vector<int> out;
         for (int a = atom(2, "N"); a <= mdl().natm; ++a) out.push_back(a);
         return out;
       }},
      // Residues 3 and 4 moved onto residue 2's main chain, as in a template
      // without residue 2: every entry of residue 1 puts residue 2's N on
      // residue 3's.
      {"residue inserted between two placed ones", "AGAA",
       [this]() -> std::vector<int> {
         move_onto(atom(3, "N"), atom(3, "CA"), atom(3, "C"), atom(2, "N"), atom(2, "CA"),
                   atom(2, "C"), atom(3, "N"), mdl().natm);
         return {atom(2, "N"), atom(2, "CA"), atom(2, "C"), atom(2, "O")};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    generate(c.sequence);
    build(true);
    const std::vector<int> cleared = c.setup();
    for (int a : cleared) mdl().x(a) = mdl().y(a) = mdl().z(a) = -999.0f;
    build(false);
    ASSERT_TRUE(all_placed());
    EXPECT_EQ(count_msg(t.take_log(), 464), 0);
    auto built = [&](int a) { return std::find(cleared.begin(), cleared.end(), a) != cleared.end(); };
    for (int a = 1; a <= mdl().natm; ++a)
      for (int b = a + 1; b <= mdl().natm; ++b) {
        if (!built(a) && !built(b)) continue;
        if (bonded(a, b)) {
          if (built(a) && built(b)) {
            EXPECT_NEAR(dist(a, b), b0(a, b), 0.06) << a << "-" << b;
          }
        } else {
          EXPECT_GE(dist(a, b), 1.0) << mdl().atmnam(a).view() << a << " " << mdl().atmnam(b).view() << b;
        }
      }
  }
}

// The interpolation builder on a line of atoms.
class Interpolation : public testing::Test {
 protected:
  void atoms(int n) {
    x.assign(n, -999.0f);
    y.assign(n, 0.0f);
    z.assign(n, 0.0f);
  }
  void place(int a, float px, float py, float pz) {
    x[a - 1] = px, y[a - 1] = py, z[a - 1] = pz;
  }
  void run(int method, bool initialize = false) {
    build_interpolation(initialize, random, seed, x, y, z, static_cast<int>(x.size()), method);
  }
  // The noise lies in [-0.4, 0): a placed value is below its target by that.
  void expect_near_below(int a, float px, float py, float pz) {
    for (auto [v, p] : {std::pair{x[a - 1], px}, {y[a - 1], py}, {z[a - 1], pz}}) {
      EXPECT_LE(v, p + 1e-5f) << a;
      EXPECT_GE(v, p - 0.4f - 1e-5f) << a;
    }
  }
  std::vector<float> x, y, z;
  ranlib_common random;
  int seed = -3;
};

TEST_F(Interpolation, SticksOfEachMethod) {
  // Defined atoms 1 and 5 on the x axis, centred at the origin.
  for (int method : {1, 2, 3}) {
    atoms(5);
    place(1, -4.0f, 0.0f, 0.0f);
    place(5, 4.0f, 0.0f, 0.0f);
    run(method);
    if (method == 1) {  // three atoms at the quarters between 1 and 5
      expect_near_below(2, -2.0f, 0.0f, 0.0f);
      expect_near_below(3, 0.0f, 0.0f, 0.0f);
      expect_near_below(4, 2.0f, 0.0f, 0.0f);
    } else if (method == 2) {  // outward from atom 1 over 1.5 sqrt(3)
      const float len = 1.5f * std::sqrt(3.0f);
      for (int a = 2; a <= 4; ++a) expect_near_below(a, -4.0f - len * (a - 1) / 4.0f, 0.0f, 0.0f);
    } else {  // one atom outward from 1, two back from the far end to 5
      expect_near_below(2, -4.0f - 1.5f / 2.0f, 0.0f, 0.0f);
      const float s = 4.0f + 1.5f * std::sqrt(2.0f);
      expect_near_below(3, s + (4.0f - s) / 3.0f, 0.0f, 0.0f);
      expect_near_below(4, s + 2.0f * (4.0f - s) / 3.0f, 0.0f, 0.0f);
    }
  }
}

TEST_F(Interpolation, OneAtomBetweenTwoGoesOutwardFromTheFirst) {
  atoms(3);
  place(1, 0.0f, 3.0f, 0.0f);
  place(3, 0.0f, -3.0f, 0.0f);
  run(1);
  expect_near_below(2, 0.0f, 3.75f, 0.0f);
}

TEST_F(Interpolation, WithoutPlacedAtomsTheChainSpansTwoRandomPoints) {
  atoms(10);
  place(4, 1.0f, 1.0f, 1.0f);
  run(1, true);
  for (int a = 1; a <= 10; ++a) {
    EXPECT_GT(x[a - 1], -7.5f - 0.4f);
    EXPECT_LT(x[a - 1], 7.5f);
  }
  EXPECT_EQ(seed, 1);
}

TEST_F(Interpolation, ASinglePlacedAtomExtendsAlongTheDiagonal) {
  atoms(4);
  place(2, 5.0f, 5.0f, 5.0f);
  run(1);
  // Atoms 3 and 4 leave atom 2 along (1, 1, 1): the only direction there is.
  const float step = 1.5f * std::sqrt(2.0f) / std::sqrt(3.0f) / 3.0f;
  expect_near_below(3, 5.0f + step, 5.0f + step, 5.0f + step);
  expect_near_below(4, 5.0f + 2 * step, 5.0f + 2 * step, 5.0f + 2 * step);
  EXPECT_NE(x[0], -999.0f);
}

TEST_F(Interpolation, AModelWithAllAtomsPlacedDrawsNothing) {
  atoms(2);
  place(1, 1.0f, 0.0f, 0.0f);
  place(2, 2.0f, 0.0f, 0.0f);
  run(1);
  EXPECT_EQ(seed, -3);
  EXPECT_EQ(x[0], 1.0f);
}

// Long runs of residues (8 atoms each) laid by method 1 with the residue of
// every atom given: a loop between anchors 3.8 A apart and the two chain
// ends. The first atom of each residue stands for its CA atom.
TEST_F(Interpolation, LongRunsFollowACoilWithRoomBetweenItsTurns) {
  constexpr int kAtoms = 8;
  struct Case {
    const char* what;
    int before, run, after;  // placed residues, built residues, placed residues
  };
  const Case cases[] = {{"loop of 100", 5, 100, 5}, {"loop of 300", 5, 300, 5},
                        {"chain end of 300", 10, 300, 0}, {"chain start of 40", 0, 40, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int nres = c.before + c.run + c.after;
    atoms(nres * kAtoms);
    std::vector<int> residue(x.size());
    for (std::size_t a = 0; a < x.size(); ++a) residue[a] = static_cast<int>(a) / kAtoms + 1;
    // The placed residues: two short strands reaching the run at y = 10,
    // 1.9 A either side of x = 0.
    const int before = c.before * kAtoms, after = (c.before + c.run) * kAtoms + 1;
    for (int a = 1; a <= before; ++a)
      place(a, -1.9f - 0.1f * (before - a), 10.0f - 0.5f * (before - a), 0.0f);
    for (int a = after; a <= nres * kAtoms; ++a)
      place(a, 1.9f + 0.1f * (a - after), 10.0f - 0.5f * (a - after), 0.0f);
    build_interpolation(false, random, seed, x, y, z, static_cast<int>(x.size()), 1, residue);
    auto dist = [&](int a, int b) {
      return std::hypot(x[a - 1] - x[b - 1], y[a - 1] - y[b - 1], z[a - 1] - z[b - 1]);
    };
    const int first = before + 1, last = after - 1;
    double reach = 0.0;
    for (int a = first; a <= last; ++a) {
      // About 3.8 A apart on the coil, off the ramps up from the anchors.
      const bool coil = a - first >= 5 * kAtoms && last - a >= 6 * kAtoms;
      if (coil && (a - first) % kAtoms == 0) {
        EXPECT_NEAR(dist(a, a + kAtoms), 3.8, 0.8) << a;
      }
      for (int b = a + 3 * kAtoms; b <= last; ++b) ASSERT_GE(dist(a, b), 2.0) << a << " " << b;
      reach = std::max(reach, std::hypot(double{x[a - 1]}, y[a - 1] - 10.0, double{z[a - 1]}));
    }
    // Compact: within half the length of the stretched chain.
    EXPECT_LT(reach, 0.5 * 3.8 * c.run) << reach;
    if (c.before && c.after) {
      EXPECT_LT(dist(last, last + 1), 1.0);
    }
  }
}

// A run the straight stick between its anchors gives room enough, or a short
// one, lies on the stick whether or not the residues are known.
TEST_F(Interpolation, ShortOrRoomyRunsKeepTheirStick) {
  for (auto [residues, span] : {std::pair{5, 2.0f}, {20, 50.0f}}) {
    atoms(residues * 8 + 2);
    place(1, -span, 0.0f, 0.0f);
    place(static_cast<int>(x.size()), span, 0.0f, 0.0f);
    std::vector<int> residue(x.size());
    for (std::size_t a = 0; a < x.size(); ++a) residue[a] = static_cast<int>(a + 7) / 8;
    seed = -3;
    build_interpolation(false, random, seed, x, y, z, static_cast<int>(x.size()), 1, residue);
    const std::vector<float> with = x;
    for (std::size_t a = 1; a + 1 < x.size(); ++a) x[a] = -999.0f;
    seed = -3;
    run(1);
    EXPECT_EQ(with, x) << residues;
  }
}

}  // namespace
