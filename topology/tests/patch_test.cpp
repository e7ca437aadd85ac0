// Patches: the old-to-new atom map, atoms added and deleted in the middle of
// a chain with every per-atom array and every list following its atoms,
// DELE lines, the disulfide patch and its list, and the refusals.
#include <gtest/gtest.h>

#include "residues/dihedral_index.h"
#include "topology/patch.h"
#include "topology/submodels.h"
#include "topology/topology_commands.h"
#include "topology/tests/model_fixture.h"

namespace {

class Patch : public ModelTest {
 protected:
  // Redefines the patch entry PROP (a residue type of the library) as the
  // given lines.
  void define_patch(const std::string& lines) {
    const std::string path = write_file("patch.top", "PRES PROP 0.0\n" + lines + "END\n");
    read_topology(11, path, true, run().topol, run().residues, run().radii);
    t.take_log();
  }
  void apply(std::vector<int> list, const char* name = "PROP") {
    TopologyRecords rec = topology_records(run());
    patch(rec, list, name);
  }
  // Gives every atom coordinates, B value and velocity of its own so that
  // one can follow where each goes.
  void mark_atoms() {
    model_common& m = mdl();
    for (int a = 1; a <= m.natm; ++a) {
      m.x(a) = static_cast<float>(a);
      m.y(a) = m.z(a) = 0.0f;
      m.biso(a) = 100.0f + a;
      m.vx(a) = 200.0f + a;
    }
  }
  // The mark an atom had before the patch (0 for none).
  int mark(int residue, const char* name) {
    const int a = atom(residue, name);
    return a == 0 ? 0 : static_cast<int>(mdl().x(a));
  }
};

TEST_F(Patch, MapPutsAddedAtomsAfterTheirResidueOrInPlaceOfADeletedOne) {
  set_alignment({{"target", "AAA"}});
  model_common& m = mdl();
  m.nres = 3;
  m.natm = 13;
  const int res[] = {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 2, 2, 3};
  for (int a = 1; a <= 13; ++a) {
    m.iresatm(a) = res[a - 1];
    m.atmnam(a) = "X";
  }
  m.iatmr1(1) = 1, m.iatmr1(2) = 4, m.iatmr1(3) = 8;
  m.atmnam(6) = "####";
  const AtomMap am = patmdel_map(m, 10, 13);
  EXPECT_EQ(am.natm, 12);
  EXPECT_EQ(am.map, (std::vector<int>{1, 2, 3, 4, 5, 0, 8, 9, 10, 11, 6, 7, 12}));
}

TEST_F(Patch, AnAddedAtomMovesEveryLaterAtomAndItsValues) {
  generate("AAA", false);
  define_patch(
      "ATOM XB CT3 0.0\n"
      "BOND CB XB\n"
      "IC N CA CB XB 1.5 110.0 180.0 110.0 1.5\n");
  mark_atoms();
  const int natm = mdl().natm, last2 = atom(2, "O"), first3 = mdl().iatmr1(3);
  const int n3 = atom(3, "N"), ca3 = atom(3, "CA");
  apply({2});
  model_common& m = mdl();
  EXPECT_EQ(m.natm, natm + 1);
  EXPECT_EQ(atom(2, "XB"), last2 + 1);
  EXPECT_EQ(m.iatmr1(3), first3 + 1);
  // Every per-atom value follows its atom; the new atom has no coordinates.
  for (int r = 1; r <= 3; ++r)
    for (const char* n : {"N", "CA", "C", "O", "CB"}) {
      const int a = atom(r, n);
      EXPECT_EQ(m.biso(a), 100.0f + m.x(a)) << r << n;
      EXPECT_EQ(m.vx(a), 200.0f + m.x(a)) << r << n;
    }
  EXPECT_EQ(mark(3, "N"), n3);
  EXPECT_EQ(m.x(atom(2, "XB")), -999.0f);
  // The peptide bond and the internal coordinates name the moved atoms.
  EXPECT_TRUE(bonded(atom(2, "C"), atom(3, "N")));
  EXPECT_TRUE(bonded(atom(2, "CB"), atom(2, "XB")));
  bool found = false;
  for (int e = 1; e <= ic().nic; ++e)
    found = found || (ic().iar(e) == atom(3, "N") && ic().jar(e) == atom(3, "CA"));
  EXPECT_TRUE(found);
  EXPECT_EQ(atom(3, "CA"), ca3 + 1);
  EXPECT_EQ(m.iatms2[0], m.natm);
}

TEST_F(Patch, ADeletedAtomTakesItsFeaturesAndLeavesZerosInInternalCoordinates) {
  generate("AAA", false);
  define_patch(
      "ATOM XB CT3 0.0\n"
      "DELE ATOM HA\n"
      "BOND CA XB\n");
  mark_atoms();
  const int ha = atom(2, "HA");
  int ics_with_ha = 0;
  for (int e = 1; e <= ic().nic; ++e)
    for (int a : {ic().iar(e), ic().jar(e), ic().kar(e), ic().lar(e)}) ics_with_ha += a == ha;
  const int nic = ic().nic;
  apply({2});
  // XB takes the place of HA, ahead of the residue's later atoms.
  EXPECT_EQ(atom(2, "XB"), ha);
  EXPECT_EQ(atom(2, "HA"), 0);
  EXPECT_EQ(mark(2, "CB"), ha + 1);
  EXPECT_EQ(atom(2, "CB"), ha + 1);
  for (int k = 1; k <= lst().nbnd; ++k)
    EXPECT_NE(mdl().atmnam(lst().iatb(1, k)), "####");
  EXPECT_EQ(ic().nic, nic);
  int zeros = 0;
  for (int e = 1; e <= nic; ++e)
    for (int a : {ic().iar(e), ic().jar(e), ic().kar(e), ic().lar(e)}) zeros += a == 0;
  EXPECT_GE(zeros, ics_with_ha);
}

TEST_F(Patch, DeleBondMatchesEitherOrderAndOnlyTheFirstCopy) {
  generate("AAA", false);
  define_patch(
      "BOND CA CB\n"
      "DELE BOND CB CA\n"
      "DELE BOND CA XX\n"
      "DELE ATOM QQ\n");
  const int natm = mdl().natm, nbnd = lst().nbnd;
  apply({2});
  // The patch's own CA-CB is added and the library's is removed: one stays.
  EXPECT_EQ(mdl().natm, natm);
  EXPECT_EQ(lst().nbnd, nbnd);
  EXPECT_TRUE(bonded(atom(2, "CA"), atom(2, "CB")));
}

TEST_F(Patch, DisulfideIsRecordedOnceSmallerResidueFirst) {
  generate("CAAC", false);
  const int natm = mdl().natm;
  apply({4, 1}, "DISU");
  model_common& m = mdl();
  EXPECT_EQ(m.nss, 1);
  EXPECT_EQ(m.issres[0], (std::array<int, 2>{1, 4}));
  EXPECT_EQ(m.natm, natm - 2);  // both HG1 gone
  EXPECT_TRUE(bonded(atom(1, "SG"), atom(4, "SG")));
  t.take_log();
  const int nbnd = lst().nbnd;
  apply({1, 4}, "DISU");
  apply({4, 1}, "DISU");
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 481), 2);
  EXPECT_EQ(log.find("patch_______>"), std::string::npos);
  EXPECT_EQ(m.nss, 1);
  EXPECT_EQ(lst().nbnd, nbnd);
}

// Every residue keeps an integral charge in every submodel, at the chain
// ends and across a bridge: a submodel spreads the removed hydrogens' charge
// over the residue's atoms, which the terminal patches then replace.
TEST_F(Patch, PatchedResiduesKeepTheirIntegralChargeInEverySubmodel) {
  const std::vector<double> want = {2, 0, 0, -1, 0, -1};  // LYS+NTER CYS ALA ASP CYS LEU+CTER
  for (int s = 1; s <= run().topol.nsubm; ++s) {
    load_shipped_force_field(run());
    make_topology_model(s, run().topol);
    run().top.i(topvar::TOPOLOGY_MODEL) = s;
    generate("KCADCL");
    apply({2, 5}, "DISU");
    ASSERT_EQ(mdl().nss, 1) << s;
    std::vector<double> sum(want.size(), 0.0);
    for (int a = 1; a <= mdl().natm; ++a) sum[size_t(mdl().iresatm(a) - 1)] += mdl().charge(a);
    for (size_t r = 0; r < want.size(); ++r)
      EXPECT_NEAR(sum[r], want[r], 1e-3) << "submodel " << s << ", residue " << r + 1;
  }
}

TEST_F(Patch, TheDisulfideListGrowsBeyondItsFirstRoom) {
  std::string seq;
  for (int k = 0; k < 2 * (model_common::MAXSS + 5); ++k) seq += 'C';
  generate(seq, false);
  run().top.i(topvar::OUTPUT_CONTROL, 2) = 0;
  for (int k = 1; k <= model_common::MAXSS + 5; ++k) apply({2 * k - 1, 2 * k}, "DISU");
  EXPECT_EQ(mdl().nss, model_common::MAXSS + 5);
  const int last = 2 * (model_common::MAXSS + 5);
  EXPECT_EQ(mdl().issres[model_common::MAXSS + 4], (std::array<int, 2>{last - 1, last}));
  // The dihedral atom lists take every bridge: CHI2 of the last one's first
  // residue ends on the partner's SG.
  inddihs(mdl(), run().dihlib());
  EXPECT_EQ(mdl().idihres(4, 6, last - 1), atom(last, "SG"));
}

TEST_F(Patch, RefusalsChangeNothing) {
  generate("CAC", false);
  const int natm = mdl().natm, nbnd = lst().nbnd;
  apply({1, 3}, "ALAX");  // no such residue type
  apply({1, 3}, "HEME");  // a residue type the library does not define
  EXPECT_EQ(count_msg(t.take_log(), 482), 2);
  run().topol.tdefd[icrm2int(run().residues, "DISU") - 1] = 0;  // no DISU in the library
  apply({1, 3}, "DISU");
  EXPECT_EQ(count_msg(t.take_log(), 482), 1);
  run().topol.tdefd[icrm2int(run().residues, "DISU") - 1] = 1;
  apply({1}, "DISU");  // the entry names a second residue
  EXPECT_EQ(count_msg(t.take_log(), 283), 1);
  apply({1, 0}, "DISU");  // a residue the look-up did not find
  apply({1, 9}, "DISU");  // beyond the model
  EXPECT_EQ(mdl().natm, natm);
  EXPECT_EQ(lst().nbnd, nbnd);
  EXPECT_EQ(mdl().nss, 0);
}

// A chain-end patch (the default first or last patch of the library's
// residues) on a residue inside the chain is warned of.
TEST_F(Patch, ThePatchCommandWarnsOfAChainEndPatchInsideTheChain) {
  generate("AKSGA", false);
  top_common& top = run().top;
  top.com_ran[54] = top.com_ran[56] = 1;
  top.len(KIND_STRING, topvar::RESIDUE_IDS) = 1;
  const struct {
    const char *type, *residue;
    bool warned;
  } cases[] = {
      {"CTER", "3:", true}, {"CTER", "5:", false}, {"NTER", "2:", true},
      {"NTER", "1:", false}, {"GLYP", "4:", true}, {"DISU", "3:", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.residue);
    top.s(topvar::RESIDUE_TYPE) = c.type;
    top.s(topvar::RESIDUE_IDS, 1) = c.residue;
    act47(run());
    const std::string log = t.take_log();
    EXPECT_EQ(count_msg(log, 868), c.warned ? 1 : 0) << log;
    if (c.warned) {
      EXPECT_NE(log.find(std::string("patch___868W> A chain-end patch on a residue that is not at that end of its "
                                     "chain; it is applied (residue, patch): ") +
                         c.residue + " " + c.type),
                std::string::npos)
          << log;
    }
  }
}

TEST_F(Patch, ThePatchCommandBridgesTwoCysteinesFreeOfBridgesOnly) {
  generate("CKCCC", false);
  top_common& top = run().top;
  top.com_ran[54] = top.com_ran[56] = 1;
  top.s(topvar::RESIDUE_TYPE) = "DISU";
  auto patch_command = [&](const char* first, const char* second) {
    top.len(KIND_STRING, topvar::RESIDUE_IDS) = 2;
    top.s(topvar::RESIDUE_IDS, 1) = first;
    top.s(topvar::RESIDUE_IDS, 2) = second;
    act47(run());
    return t.take_log();
  };
  patch_command("1:", "3:");
  ASSERT_EQ(mdl().nss, 1);
  const struct {
    const char *first, *second;
    int message;  // 0: patched
    const char* text;
  } cases[] = {
      {"1:", "2:", 495, "patch___495E> DISU on a residue that is not a cysteine; nothing changed (residue, name): 2: LYS"},
      {"4:", "3:", 473, "patch___473E> DISU on a cysteine already bridged to another residue; nothing changed (residue, partner): 3: 1:"},
      {"4:", "4:", 494, "patch___494E> DISU names one residue twice; nothing changed: 4:"},
      {"3:", "1:", 481, ""},
      {"5:", "4:", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    const int natm = mdl().natm, nss = mdl().nss;
    const std::string log = patch_command(c.first, c.second);
    if (c.message == 0) {
      EXPECT_EQ(mdl().nss, nss + 1);
      continue;
    }
    EXPECT_EQ(count_msg(log, c.message), 1) << log;
    if (*c.text) {
      EXPECT_NE(log.find(c.text), std::string::npos) << log;
    }
    EXPECT_EQ(mdl().natm, natm);
    EXPECT_EQ(mdl().nss, nss);
  }
  EXPECT_EQ(atom(2, "SG"), 0);
}

TEST_F(Patch, SummaryAtLevelTwoOnly) {
  generate("AA", false);
  define_patch("ATOM CB CT3 -0.27\n");
  t.take_log();
  apply({2});
  EXPECT_EQ(t.take_log(),
            "patch_______> segment topology patched using RTF:     2  ;  ALA  ;  PROP \n"
            "              segments residues atoms bonds angles dihedrals impropers:\n"
            "                     1        2    20    19     32        40         4\n");
  run().top.i(topvar::OUTPUT_CONTROL, 2) = 0;
  apply({2});
  EXPECT_EQ(t.take_log(), "");
}

}  // namespace
