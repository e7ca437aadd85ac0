// What the shipped data files say about real structures: leucine keeps its
// IUPAC names from file to model, the branched atoms of VAL, ILE and THR are
// equivalent by position, the cis peptides belong to proline, and the heme
// vinyl atom types have radii.
#include <cmath>
#include <map>
#include <optional>

#include "residues/dihedral_library.h"
#include "residues/radii.h"
#include "residues/sigma_equiv.h"
#include "residues/tests/lib_test_util.h"
#include "residues/tests/model_fixture.h"

namespace {

std::string lib(const char* name) { return std::string(TESSARIN_SOURCE_DIR "/lib/") + name; }

constexpr int ILE = 8, LEU = 10, PRO = 13, THR = 17, VAL = 18;
constexpr int OMEGA = 4, CHI2 = 6;

using Xyz = std::array<double, 3>;

double torsion(const Xyz& p1, const Xyz& p2, const Xyz& p3, const Xyz& p4) {
  auto sub = [](const Xyz& a, const Xyz& b) { return Xyz{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
  auto cross = [](const Xyz& a, const Xyz& b) {
    return Xyz{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  auto dot = [](const Xyz& a, const Xyz& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const Xyz b1 = sub(p2, p1), b2 = sub(p3, p2), b3 = sub(p4, p3);
  const double y = std::sqrt(dot(b2, b2)) * dot(b1, cross(b2, b3));
  return std::atan2(y, dot(cross(b1, b2), cross(b2, b3))) * 180.0 / M_PI;
}

double wrap(double a) { return std::remainder(a, 360.0); }

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The atoms of residue r of a model by name.
std::map<std::string, Xyz> residue_atoms(const VecModel& m, int r) {
  std::map<std::string, Xyz> out;
  const int last = r + 1 < m.nres ? m.iatmr1[r + 1] - 1 : m.natm;
  for (int a = m.iatmr1[r]; a <= last; ++a)
    out[std::string(m.atmnam[a - 1].trimmed())] = {m.x[a - 1], m.y[a - 1], m.z[a - 1]};
  return out;
}

class ShippedData : public LibraryTest {};

// Leucine 17 of hen egg-white lysozyme, 4LZT (0.95 A).
constexpr const char* kLeucine =
    "ATOM    125  N   LEU A  17     -10.584  19.033  19.308  1.00 10.17           N  \n"
    "ATOM    126  CA  LEU A  17      -9.612  19.730  20.144  1.00  9.59           C  \n"
    "ATOM    127  C   LEU A  17      -9.466  21.166  19.897  1.00  9.52           C  \n"
    "ATOM    128  O   LEU A  17      -8.920  21.852  20.777  1.00 10.80           O  \n"
    "ATOM    129  CB  LEU A  17      -8.227  19.037  20.087  1.00  9.44           C  \n"
    "ATOM    130  CG  LEU A  17      -8.117  17.722  20.835  1.00 10.87           C  \n"
    "ATOM    131  CD1 LEU A  17      -6.702  17.165  20.686  1.00 12.79           C  \n"
    "ATOM    132  CD2 LEU A  17      -8.379  17.917  22.341  1.00 13.58           C  \n";

TEST_F(ShippedData, LeucineChi2IsMeasuredOnTheAtomOfTheStatistics) {
  VecModel m;
  m.read(write_temp("leu.pdb", kLeucine), "PDB");
  ASSERT_EQ(m.nres, 1);
  const auto atoms = residue_atoms(m, 0);
  // The model keeps the file's names: its CD1 is the file's CD1.
  EXPECT_NEAR(atoms.at("CD1")[0], -6.702, 1e-3);
  EXPECT_NEAR(atoms.at("CD2")[0], -8.379, 1e-3);
  // CHI2 as the dihedral library defines it, on the model's atoms, is the
  // file's own CA-CB-CG-CD1 dihedral.
  dihlib_common dih;
  rdrdih(dih, restyp_lib(), 11, lib("resdih.lib"));
  std::array<std::string, 5> names;
  for (int k = 1; k <= 4; ++k) names[k] = trimmed(dih.dihatm[LEU][CHI2][k]);
  const double chi2 = torsion(atoms.at(names[1]), atoms.at(names[2]), atoms.at(names[3]),
                              atoms.at(names[4]));
  const double file = torsion({-9.612, 19.730, 20.144}, {-8.227, 19.037, 20.087},
                              {-8.117, 17.722, 20.835}, {-6.702, 17.165, 20.686});
  EXPECT_EQ(names[4], "CD1");
  EXPECT_NEAR(chi2, file, 0.01);
  // Written back, the names are the file's.
  std::vector<int> all(static_cast<std::size_t>(m.natm));
  for (int a = 1; a <= m.natm; ++a) all[a - 1] = a;
  write_model(14, temp_file("out.pdb"), restyp_lib(), m.out(), "PDB", all, false);
  EXPECT_NE(slurp(temp_file("out.pdb")).find(" CD1 LEU A  17      -6.702  17.165  20.686"),
            std::string::npos);
}

TEST_F(ShippedData, BranchedAtomsAreEquivalentByPosition) {
  equiv_common eq;
  rdatmeqv(eq, 11, lib("atmeqv.lib"));
  // The partner in residue type b of atom `name` of residue type a.
  auto partner = [&](int a, int b, std::string_view name) -> std::string {
    for (int k = 1; k <= eq.neqvatm[a][b]; ++k)
      if (trimmed(eq.eqvatm[a][b][k].view()) == name) return trimmed(eq.eqvatm[b][a][k].view());
    return "";
  };
  EXPECT_EQ(partner(VAL, ILE, "CG1"), "CG2");
  EXPECT_EQ(partner(VAL, ILE, "CG2"), "CG1");
  EXPECT_EQ(partner(VAL, THR, "CG1"), "CG2");
  EXPECT_EQ(partner(VAL, THR, "CG2"), "OG1");
  EXPECT_EQ(partner(ILE, THR, "CG1"), "OG1");

  // In real structures the partner of VAL CG2 follows the partner of VAL CG1
  // by +120 degrees along CA-CB, as CG2 follows CG1 in VAL itself.
  const std::string data = data_dir();
  if (data.empty()) GTEST_SKIP() << "no shared structures";
  std::map<int, std::pair<int, int>> agree;  // residue type: agreeing, all
  for (const char* file : {"4LZT.pdb", "1A6M.pdb", "1LNI.pdb", "2TRX.pdb", "1XNB.pdb"}) {
    VecModel m;
    m.read(data + "/structures/" + file, "PDB");
    for (int r = 0; r < m.nres; ++r) {
      const int t = m.irestyp[r];
      if (t != VAL && t != ILE && t != THR) continue;
      const auto atoms = residue_atoms(m, r);
      const std::string first = t == VAL ? "CG1" : partner(VAL, t, "CG1");
      const std::string second = t == VAL ? "CG2" : partner(VAL, t, "CG2");
      if (!atoms.count("N") || !atoms.count(first) || !atoms.count(second)) continue;
      const double d1 = torsion(atoms.at("N"), atoms.at("CA"), atoms.at("CB"), atoms.at(first));
      const double d2 = torsion(atoms.at("N"), atoms.at("CA"), atoms.at("CB"), atoms.at(second));
      agree[t].first += wrap(d2 - d1) > 0.0;
      agree[t].second += 1;
    }
  }
  for (int t : {VAL, ILE, THR}) {
    ASSERT_GT(agree[t].second, 10) << t;
    EXPECT_GE(agree[t].first, 0.95 * agree[t].second) << t;
  }
}

TEST_F(ShippedData, CisPeptideStatisticsBelongToProline) {
  dihlib_common dih;
  rdrdih(dih, restyp_lib(), 11, lib("resdih.lib"));
  // OMEGA of a residue is the peptide bond before it.
  const auto& atoms = dih.dihatm[PRO][OMEGA];
  EXPECT_EQ(trimmed(atoms[1]), "-CA");
  EXPECT_EQ(trimmed(atoms[4]), "CA");
  for (int t = 1; t <= 20; ++t) {
    ASSERT_EQ(dih.ndcls[t][OMEGA], 2) << t;
    const float cis = dih.dclv3[t][OMEGA][2];
    if (t == PRO) {
      EXPECT_GT(cis, 0.03f);
    } else {
      EXPECT_LT(cis, 0.015f) << t;
    }
  }
}

TEST_F(ShippedData, HemeVinylTypesHaveRadii) {
  radii_common r;
  rdvdw(11, lib("radii.lib"), r.typnam, r.radtyp, r.ntyp, r.nmod);
  rdvdw(11, lib("radii14.lib"), r.typn14, r.rad14, r.ntyp14, r.nmod14);
  for (const char* type : {"CE1", "CE2", "HE1", "HE2"}) {
    int t = 0;
    for (int k = 1; k <= r.ntyp; ++k)
      if (trimmed(r.typnam[k]) == type) t = k;
    ASSERT_GT(t, 0) << type;
    for (int c = 1; c <= r.nmod; ++c) {
      EXPECT_GT(r.radtyp[t][c], 0.5f) << type;
      EXPECT_GT(r.rad14[t][c], 0.5f) << type;
    }
  }
}

}  // namespace
