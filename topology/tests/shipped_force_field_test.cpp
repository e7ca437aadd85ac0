// The shipped force field checked as a whole: it reads without a warning,
// every residue and patch agrees with the start-up libraries, every atom of
// every submodel is built from the backbone by the internal coordinates,
// the built geometry is that of a protein, and every feature that topology
// generation makes has a parameter row.
#include <cmath>
#include <memory>
#include <set>

#include "residues/atom_classes.h"
#include "residues/atom_names.h"
#include "restraints/restraint_set.h"
#include "topology/submodels.h"
#include "topology/tests/force_field_test_util.h"
#include "topology/tests/mini_model.h"

namespace {

constexpr int NRES = 20;
constexpr int ALA = 1, CYS = 2, GLY = 6, PRO = 13;

class ShippedForceField : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_run = new TestRun();
    load_base_libraries(test_run->run());
    load_shipped_force_field(test_run->run());
    load_log = new std::string(test_run->take_log());
  }
  static void TearDownTestSuite() {
    delete test_run;
    delete load_log;
  }
  static TestRun* test_run;
  static std::string* load_log;
  static ::Run& run() { return test_run->run(); }
  static const topol_common& top() { return run().topol; }
  static int type_of(const char* name) { return icrm2int(run().residues, name); }
};
TestRun* ShippedForceField::test_run = nullptr;
std::string* ShippedForceField::load_log = nullptr;

// The patch entries of the shipped library.
std::vector<int> patches(const residues_common& res) {
  std::vector<int> out;
  for (const char* p : {"NTER", "CTER", "DISU", "GLYP", "PROP"}) out.push_back(icrm2int(res, p));
  return out;
}

TEST_F(ShippedForceField, ReadsWithoutAWarning) {
  EXPECT_FALSE(warned(*load_log)) << *load_log;
  EXPECT_EQ(top().ntres, run().residues.nrestyp);
  EXPECT_EQ(top().nsubm, run().radii.nmod);  // no message 585
  EXPECT_EQ(top().nsubm, 7);
  EXPECT_EQ(top().autang, 1);
  EXPECT_EQ(top().autdih, 1);
  for (int t = 1; t <= NRES; ++t) {
    EXPECT_EQ(top().tdefd[t - 1], 1) << t;
    EXPECT_EQ(top().tpatch[t - 1], 0) << t;
    EXPECT_EQ(top().tresnam[t - 1].view(), int2crm(run().residues, t)) << t;
  }
  for (int p : patches(run().residues)) {
    ASSERT_GT(p, 0);
    EXPECT_EQ(top().tpatch[p - 1], 1) << p;
  }
  EXPECT_EQ(top().tdefpat[GLY - 1][0], "GLYP");
  EXPECT_EQ(top().tdefpat[PRO - 1][0], "PROP");
  EXPECT_EQ(top().tdefpat[ALA - 1][0], "NTER");
  EXPECT_EQ(top().tdefpat[ALA - 1][1], "CTER");
}

TEST_F(ShippedForceField, ChargesSumToTheEntryTotals) {
  for (int e = 0; e < top().ntres; ++e) {
    if (top().tdefd[e] != 1) continue;
    double sum = 0.0;
    for (int j = 0; j < top().ntatm[e]; ++j) sum += top().tchg[e][j];
    EXPECT_NEAR(sum, top().trechg[e], 1e-4) << top().tresnam[e].view();
    if (top().tpatch[e] == 0) {
      EXPECT_NEAR(top().trechg[e], std::round(top().trechg[e]), 1e-6) << top().tresnam[e].view();
    }
  }
}

TEST_F(ShippedForceField, AtomTypesAgreeWithTheRadiusTableAndTheAtomClasses) {
  const atmcls_common& cls = run().atmcls;
  for (int e = 0; e < top().ntres; ++e) {
    if (top().tdefd[e] != 1) continue;
    for (int j = 0; j < top().ntatm[e]; ++j) {
      const std::string_view type = top().ttyp[e][j].trimmed();
      const int t = iacrmtyp(run().radii, type);
      ASSERT_GT(t, 0) << type;
      EXPECT_GT(top().tmass[t - 1], 0.0f) << type;
      const std::string_view name = top().tatnam[e][j].trimmed();
      if (e >= NRES || name[0] == 'H') continue;
      // Every heavy atom of a residue is in the class of its own type.
      const int c = iatmcls(cls, run().residues, top().tresnam[e].view(), name);
      ASSERT_GT(c, 0) << top().tresnam[e].view() << ":" << name;
      EXPECT_EQ(cls.grpatm(c).trimmed(), type) << top().tresnam[e].view() << ":" << name;
    }
  }
}

// Models that cover every residue: alone, in the middle, as a run of four.
std::vector<std::unique_ptr<MiniModel>> test_models(const topol_common& top,
                                                    const residues_common& res) {
  std::vector<std::unique_ptr<MiniModel>> out;
  auto patched = [&](std::vector<int> types) {
    auto m = std::make_unique<MiniModel>(top);
    m->chain(types);
    const int last = static_cast<int>(types.size()) - 1;
    m->patch(icrm2int(res, top.tdefpat[types[0] - 1][0].view()), {0});
    m->patch(icrm2int(res, top.tdefpat[types[last] - 1][1].view()), {last});
    return m;
  };
  for (int t = 1; t <= NRES; ++t) {
    out.push_back(patched({t}));
    out.push_back(patched({ALA, t, ALA}));
    out.push_back(patched({t, t, t, t}));
  }
  auto ss = patched({CYS, GLY, CYS});
  ss->patch(icrm2int(res, "DISU"), {0, 2});
  out.push_back(std::move(ss));
  return out;
}

std::string describe(const MiniModel& m) {
  std::string s;
  for (int t : m.restyp) s += std::to_string(t) + " ";
  return s;
}

TEST_F(ShippedForceField, EveryAtomOfEverySubmodelIsBuiltFromTheBackbone) {
  for (int s = 1; s <= top().nsubm; ++s) {
    topol_common reduced = top();
    make_topology_model(s, reduced);
    for (const auto& m : test_models(reduced, run().residues)) {
      if (m->atoms.size() < 3) continue;  // too few atoms for a seed
      EXPECT_TRUE(m->build()) << "submodel " << s << ", residues " << describe(*m);
    }
  }
  EXPECT_FALSE(warned(test_run->take_log()));
}

// A row of a parameter table whose words match the types in order or in
// reverse order; with `wild` a row word X matches any type.
template <std::size_t N, class Table>
bool has_row(const Table& rows, int count, const std::array<std::string, N>& types, bool wild) {
  auto word = [&](int r, int w) -> const Chars<4>& { return rows[r - 1][w - 1]; };
  auto match = [&](const Chars<4>& row, const std::string& type) {
    return row == type || (wild && row == "X");
  };
  return ifndprms(types, static_cast<int>(N), word, 1, count, match) > 0;
}

TEST_F(ShippedForceField, EveryFeatureOfEveryChainHasAParameterRow) {
  const param_common& p = run().param;
  std::set<std::string> missing;
  auto check = [&](const MiniModel& m) {
    auto ty = [&](int a) { return m.atoms[a].type; };
    for (const auto& b : m.bonds)
      if (!has_row<2>(p.bndtyp, p.nbndpf, {ty(b[0]), ty(b[1])}, false))
        missing.insert("bond " + ty(b[0]) + " " + ty(b[1]));
    for (const auto& a : m.angles())
      if (!has_row<3>(p.angtyp, p.nangpf, {ty(a[0]), ty(a[1]), ty(a[2])}, false))
        missing.insert("angle " + ty(a[0]) + " " + ty(a[1]) + " " + ty(a[2]));
    for (const auto& d : m.dihedrals())
      if (!has_row<4>(p.dihtyp, p.ndihpf, {ty(d[0]), ty(d[1]), ty(d[2]), ty(d[3])}, true))
        missing.insert("dihedral " + ty(d[0]) + " " + ty(d[1]) + " " + ty(d[2]) + " " + ty(d[3]));
    for (const auto& i : m.impropers)
      if (!has_row<4>(p.imptyp, p.nimppf, {ty(i[0]), ty(i[1]), ty(i[2]), ty(i[3])}, true))
        missing.insert("improper " + ty(i[0]) + " " + ty(i[1]) + " " + ty(i[2]) + " " + ty(i[3]));
  };
  const residues_common& res = run().residues;
  for (int x = 1; x <= NRES; ++x) {
    for (int y = 1; y <= NRES; ++y) {
      MiniModel ends(top()), middle(top());
      ends.chain({x, y});
      ends.patch(icrm2int(res, top().tdefpat[x - 1][0].view()), {0});
      ends.patch(icrm2int(res, top().tdefpat[y - 1][1].view()), {1});
      check(ends);
      middle.chain({ALA, x, y, ALA});
      check(middle);
    }
  }
  for (const auto& m : test_models(top(), res)) check(*m);
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string s;
    for (const auto& m : missing) s += m + "\n";
    return s;
  }();
}

TEST_F(ShippedForceField, BuiltResiduesHaveProteinGeometry) {
  const param_common& p = run().param;
  for (const auto& mp : test_models(top(), run().residues)) {
    MiniModel& m = *mp;
    ASSERT_TRUE(m.build()) << describe(m);
    const std::string where = describe(m);
    // Bond lengths near the equilibrium length of their parameter row (the
    // disulfide bond is made by the optimisation, not by the build).
    for (const auto& b : m.bonds) {
      if (m.atoms[b[0]].name == "SG" && m.atoms[b[1]].name == "SG") continue;
      float b0 = 0.0f;
      for (int r = 0; r < p.nbndpf; ++r)
        if ((p.bndtyp[r][0] == m.atoms[b[0]].type && p.bndtyp[r][1] == m.atoms[b[1]].type) ||
            (p.bndtyp[r][1] == m.atoms[b[0]].type && p.bndtyp[r][0] == m.atoms[b[1]].type))
          b0 = p.bndb0[r];
      EXPECT_NEAR(m.dist(b[0], b[1]), b0, 0.1)
          << where << m.atoms[b[0]].name << "-" << m.atoms[b[1]].name;
    }
    for (int r = 0; r < static_cast<int>(m.restyp.size()); ++r) {
      const int ca = m.find(r, "CA"), c = m.find(r, "C"), n = m.find(r, "N"), cb = m.find(r, "CB");
      // L-amino acids: CB on the same side as the chirality improper says.
      if (cb >= 0) {
        EXPECT_GT(m.dihedral(ca, n, c, cb), 20.0) << where << r;
      }
      // Trans peptide bonds.
      const int n2 = m.find(r + 1, "N"), ca2 = m.find(r + 1, "CA");
      if (n2 >= 0) {
        EXPECT_GT(std::fabs(m.dihedral(ca, c, n2, ca2)), 150.0) << where << r;
      }
    }
    // No two heavy atoms more than four bonds apart closer than 2.9 A, or
    // 2.4 A for two polar atoms (a hydrogen bond). (Atoms four bonds apart
    // may come closer: N of a residue in the helical conformation of the
    // library and CD of a proline after it are 2.6 A apart.)
    const auto nb = m.neighbours();
    for (std::size_t a = 0; a < m.atoms.size(); ++a) {
      if (m.atoms[a].gone || m.atoms[a].name[0] == 'H') continue;
      std::set<int> near{static_cast<int>(a)};
      for (int hop = 0; hop < 4; ++hop)
        for (int x : std::set<int>(near))
          for (int y : nb[x]) near.insert(y);
      for (std::size_t b = a + 1; b < m.atoms.size(); ++b) {
        if (m.atoms[b].gone || m.atoms[b].name[0] == 'H' || near.count(static_cast<int>(b))) continue;
        const bool polar = std::string_view("NO").find(m.atoms[a].name[0]) != std::string_view::npos &&
                           std::string_view("NO").find(m.atoms[b].name[0]) != std::string_view::npos;
        EXPECT_GT(m.dist(a, b), polar ? 2.4 : 2.9) << where << m.atoms[a].name << " " << m.atoms[b].name;
      }
    }
  }
}

}  // namespace
