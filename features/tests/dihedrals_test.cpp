// Dihedral angles: the four-point angle, the per-residue table from the
// shipped dihedral library with its messages, the naming check, folding,
// disulfide dihedrals and the ".dih" file.
#include "features/dihedrals.h"

#include <cmath>
#include <fstream>
#include <numbers>

#include "features/tests/feature_run.h"
#include "features/tests/mini_structure.h"
#include "foundation/undefined.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The first residues of ubiquitin (MET GLN ILE PHE VAL), from the fixture,
// with the atom names of the force field.
MiniStructure ubiquitin_start() {
  MiniStructure m;
  std::ifstream in(TESSARIN_SOURCE_DIR "/features/tests/data/pep5.pdb");
  std::string line, current;
  std::vector<std::pair<std::string, std::vector<MiniAtom>>> residues;
  std::vector<std::string> names;
  names.reserve(64);
  while (std::getline(in, line)) {
    if (line.rfind("ATOM", 0) != 0) continue;
    const std::string num = line.substr(22, 4);
    if (num != current) {
      current = num;
      residues.push_back({line.substr(17, 3), {}});
    }
    names.push_back(line.substr(12, 4));
    std::string& n = names.back();
    n.erase(0, n.find_first_not_of(' '));
    if (line.substr(17, 3) == "ILE" && n == "CD1") n = "CD";  // force-field naming
    residues.back().second.push_back(
        {n.c_str(), std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)), std::stof(line.substr(46, 8))});
  }
  for (auto& [name, atoms] : residues) {
    m.iatmr1.push_back(m.natm() + 1);
    m.resnam.emplace_back(name);
    m.resnum.emplace_back(std::to_string(m.resnam.size()));
    m.chain.push_back('A');
    for (const MiniAtom& a : atoms) {
      m.x.push_back(a.x), m.y.push_back(a.y), m.z.push_back(a.z);
      m.atmnam.emplace_back(a.name);
      m.iresatm.push_back(m.nres());
    }
  }
  return m;
}

class Dihedrals : public FeatureRun {
 protected:
  // The table of a structure in degrees, with the naming check.
  std::vector<float> table(const MiniStructure& m, DihedralFlags flags = {}) {
    std::vector<float> dih(static_cast<std::size_t>(m.nres()) * MDIHTYP, 0.0f);
    diheds(m.view(), flags, run().dihlib(), run().residues, dih, m.nres());
    return dih;
  }
  static float at(const std::vector<float>& dih, int nres, int i, int k) {
    return dih[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(k - 1) * nres];
  }
};

TEST(Dihedral2, AnglesOfFourPoints) {
  struct Case {
    float p[4][3];
    float degrees;
    int code;
  } cases[] = {
      {{{1, 1, 0}, {0, 0, 0}, {0, 1, 0}, {-1, 1, 0}}, 180.0f, 0},   // trans
      {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 0.0f, 0},      // cis
      {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 1}}, -90.0f, 0},
      {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, -1}}, 90.0f, 0},
      {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, -999.0f, 1},   // on one line
  };
  for (const Case& c : cases) {
    float xd[4], yd[4], zd[4];
    for (int j = 0; j < 4; ++j) xd[j] = c.p[j][0], yd[j] = c.p[j][1], zd[j] = c.p[j][2];
    int code = -1;
    const float a = dihedral2(xd, yd, zd, code);
    EXPECT_EQ(code, c.code);
    if (c.code == 0)
      EXPECT_NEAR(a * 180.0f / kPi, c.degrees, 1e-4f);
    else
      EXPECT_EQ(a, UNDEFINED_R);
  }
}

TEST(Dihedral2, ClockAndFolding) {
  struct Clock {
    float a, b;
    bool later;
  } clocks[] = {{0.0f, 3.0f, false}, {0.0f, 3.2f, true}, {1.0f, -1.0f, true},
                {1.0f, 0.0f, true}, {-3.0f, 0.1f, false}, {0.0f, kPi, false}};
  for (const Clock& c : clocks)
    EXPECT_EQ(clock180(c.a, c.b, 3.141593f, 6.283185f), c.later) << c.a << " " << c.b;
  EXPECT_FLOAT_EQ(dihunq(-1.0f, "ASP", DIH_CHI2), -1.0f + 3.141593f);
  EXPECT_FLOAT_EQ(dihunq(-1.0f, "GLU", DIH_CHI3), -1.0f + 3.141593f);
  EXPECT_FLOAT_EQ(dihunq(-1.0f, "GLU", DIH_CHI2), -1.0f);
  EXPECT_FLOAT_EQ(dihunq(-1.0f, "ASP", DIH_CHI1), -1.0f);
  EXPECT_NEAR(dihunq(-3.141593f, "PHE", DIH_CHI2), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(dihunq(3.141593f, "TYR", DIH_CHI2), 3.141593f);
  std::vector<float> v{-1.0f, 1.0f};
  const std::vector<ResName> names{ResName("TYR"), ResName("ALA")};
  dihunqn(v, names, DIH_CHI2);
  EXPECT_FLOAT_EQ(v[0], -1.0f + 3.141593f);
}

TEST_F(Dihedrals, TableOfAPeptide) {
  const MiniStructure m = ubiquitin_start();
  const std::vector<float> d = table(m);
  const int n = m.nres();
  // Residue 2 (GLN), as mkdssp and the ".dih" of the whole protein give them.
  EXPECT_NEAR(at(d, n, 2, DIH_ALPHA), 177.0f, 0.05f);
  EXPECT_NEAR(at(d, n, 2, DIH_PHI), -91.0f, 0.05f);
  EXPECT_NEAR(at(d, n, 2, DIH_PSI), 138.3f, 0.05f);
  EXPECT_NEAR(at(d, n, 2, DIH_OMEGA), 178.3f, 0.05f);  // the bond 1-2
  EXPECT_NEAR(at(d, n, 2, DIH_CHI1), 166.0f, 0.05f);
  // The chain ends: undefined, and not reported.
  EXPECT_EQ(at(d, n, 1, DIH_PHI), UNDEFINED_R);
  EXPECT_EQ(at(d, n, 1, DIH_ALPHA), UNDEFINED_R);
  EXPECT_EQ(at(d, n, 5, DIH_PSI), UNDEFINED_R);
  EXPECT_EQ(at(d, n, 1, DIH_OMEGA), UNDEFINED_R);
  EXPECT_EQ(at(d, n, 4, DIH_ALPHA), UNDEFINED_R);
  // Types a residue does not have: undefined, not reported.
  EXPECT_EQ(at(d, n, 5, DIH_CHI2), UNDEFINED_R);
  EXPECT_EQ(at(d, n, 2, DIH_CHI4), UNDEFINED_R);
  EXPECT_EQ(t.take_log(), "");

  // Radians without the check, folded: PHE's CHI2 (negative here) in (0, pi).
  const std::vector<float> r = table(m, {.fold = true, .degrees = false, .check = false});
  EXPECT_NEAR(r[static_cast<std::size_t>(1) + (DIH_PHI - 1) * n], -91.0f * kPi / 180.0f, 1e-3f);
  EXPECT_GT(at(r, n, 4, DIH_CHI2), 0.0f);
}

TEST_F(Dihedrals, NoDihedralJoinsTwoChains) {
  const MiniStructure one = ubiquitin_start();
  const std::vector<float> whole = table(one);
  t.take_log();
  // The same five residues as two chains, 1-2 and 3-5 (the chain letter
  // stays A, as after a TER record): what joins 2 to 3 is no dihedral.
  MiniStructure two = one;
  two.segment_ends = {2, 5};
  const std::vector<float> d = table(two);
  const int n = one.nres();
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= MDIHTYP; ++k) {
      const bool across = (i == 2 && (k == DIH_PSI || k == DIH_ALPHA)) ||
                          (i == 3 && (k == DIH_PHI || k == DIH_OMEGA || k == DIH_ALPHA));
      EXPECT_EQ(at(d, n, i, k), across ? UNDEFINED_R : at(whole, n, i, k))
          << "residue " << i << " type " << k;
    }
  EXPECT_NE(at(whole, n, 2, DIH_PSI), UNDEFINED_R);
  // The new chain ends lack these atoms by nature, as the ends of the
  // structure do: nothing is reported.
  EXPECT_EQ(t.take_log(), "");
}

TEST_F(Dihedrals, MissingAtomsAndUnknownResiduesAreReported) {
  MiniStructure m = ubiquitin_start();
  // Residue 3 (ILE) loses its CB: PHI/PSI stay, CHI1 and CHI2 cannot be had.
  for (int a = m.iatmr1[2]; a < m.iatmr1[3]; ++a)
    if (m.atmnam[static_cast<std::size_t>(a - 1)] == "CB") m.atmnam[static_cast<std::size_t>(a - 1)] = "XX";
  m.resnam[0] = ResName("XYZ");  // no residue type of that name
  m.resnam[1] = ResName("");     // a blank name is never reported
  const std::vector<float> d = table(m);
  EXPECT_EQ(at(d, 5, 3, DIH_CHI1), UNDEFINED_R);
  EXPECT_NE(at(d, 5, 3, DIH_PHI), UNDEFINED_R);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("errdih__638W> Dihedral not defined; type, residue, residue name:       5       3 ILE"),
            std::string::npos)
      << log;
  // Residue 1: one message per dihedral type of the library.
  EXPECT_EQ(count_message(log, 638), 9 + 2);
}

TEST_F(Dihedrals, NamingCheckOfValine) {
  MiniStructure m = ubiquitin_start();
  const std::vector<float> before = table(m);
  t.take_log();
  // Residue 5 (VAL) with CG1 and CG2 swapped: the check takes the branch
  // that the convention names CG1, so CHI1 stays what it was.
  for (int a = m.iatmr1[4]; a <= m.natm(); ++a) {
    AtomName& n = m.atmnam[static_cast<std::size_t>(a - 1)];
    if (n == "CG1")
      n = "CG2";
    else if (n == "CG2")
      n = "CG1";
  }
  const std::vector<float> after = table(m);
  const float chi1 = at(before, 5, 5, DIH_CHI1), swapped = at(after, 5, 5, DIH_CHI1);
  const std::string log = t.take_log();
  // Exactly one of the two namings is taken as the alternative.
  EXPECT_EQ(count_message(log, 639), 1) << log;
  EXPECT_NEAR(swapped, chi1, 0.01f);
}

TEST_F(Dihedrals, DisulfideDihedralsRunAcrossTheBridge) {
  MiniStructure m;
  m.residue("CYS", {{"N", 0, 0, 0}, {"CA", 1.4f, 0, 0}, {"C", 2, 1.3f, 0}, {"CB", 2, -0.8f, 1.1f},
                    {"SG", 3.7f, -0.6f, 1.4f}});
  m.residue("GLY", {{"N", 3, 2, 0}, {"CA", 4.3f, 2.6f, 0}, {"C", 5.5f, 1.7f, 0.2f}});
  m.residue("CYS", {{"N", 6, 0, 3}, {"CA", 6.1f, -1.3f, 3.7f}, {"C", 7.4f, -1.5f, 4.4f},
                    {"CB", 5.2f, -1.0f, 3.0f}, {"SG", 5.0f, -1.6f, 1.3f}});
  const std::vector<float> d = table(m);
  const int n = 3;
  // SG-SG = 1.4 A: a bridge. CHI3 is shared, CHI2 and CHI4 swap across it.
  EXPECT_NE(at(d, n, 1, DIH_CHI3), UNDEFINED_R);
  EXPECT_EQ(at(d, n, 1, DIH_CHI3), at(d, n, 3, DIH_CHI3));
  EXPECT_EQ(at(d, n, 1, DIH_CHI4), at(d, n, 3, DIH_CHI2));
  EXPECT_EQ(at(d, n, 1, DIH_CHI2), at(d, n, 3, DIH_CHI4));
  EXPECT_EQ(at(d, n, 1, DIH_CHI5), at(d, n, 3, DIH_CHI1));
  EXPECT_EQ(t.take_log(), "");

  // 2.40 A apart: no bridge.
  MiniStructure far = m;
  far.x[12] = 3.7f + 2.4f, far.y[12] = -0.6f, far.z[12] = 1.4f;
  const std::vector<float> e = table(far);
  EXPECT_EQ(at(e, n, 1, DIH_CHI3), UNDEFINED_R);
}

TEST_F(Dihedrals, MoreThanAHundredCysteines) {
  MiniStructure m;
  for (int i = 0; i < 102; ++i) {
    const float x = 10.0f * i;
    m.residue("CYS", {{"N", x, 0, 0}, {"CA", x + 1.4f, 0, 0}, {"C", x + 2, 1.3f, 0},
                      {"CB", x + 2, -0.8f, 1.1f}, {"SG", x + 3.7f, -0.6f, 1.4f}});
  }
  table(m);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("dihdisn_223E>"), std::string::npos) << log;
  EXPECT_EQ(count_message(log, 223), 1);
}

TEST_F(Dihedrals, DihFile) {
  MiniStructure m = ubiquitin_start();
  const std::vector<float> d = table(m);
  wrdih(14, "pep.dih", d, m.nres(), m.resnam, 2, 9);
  EXPECT_EQ(slurp_file((dir / "pep.dih").string()),
            "TOTAL RES:    2\n"
            "   #   RES   ALPHA    PHI    PSI  OMEGA  CHI_1  CHI_2  CHI_3  CHI_4  CHI_5\n"
            "   1   MET  -999.0 -999.0  149.6 -999.0   80.4 -172.2  177.5 -999.0 -999.0\n"
            "   2   GLN   177.0  -91.0  138.3  178.3  166.0  178.0 -107.4 -999.0 -999.0\n");
}

}  // namespace
