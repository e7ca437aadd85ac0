// Stereochemical restraints on a generated peptide with a disulfide bridge:
// one restraint per parameter row of every selected bond, angle, dihedral
// and improper, the disulfide groups, rows made from the model geometry when
// the library has none, and the warnings of odd rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "restraints/stereo_restraints.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"
#include "state/mkilst_common.h"
#include "state/model_common.h"
#include "state/param_common.h"
#include "state/restr_common.h"

namespace {

class Stereo : public ::testing::Test {
 protected:
  void SetUp() override {
    s.exec("READ_TOPOLOGY FILE = '" + StartedRun::lib("topology.lib") + "'");
    s.exec("MAKE_TOPOLOGY_MODEL TOPOLOGY_MODEL = 3");
    s.exec("READ_PARAMETERS FILE = '" + StartedRun::lib("parameters.lib") + "'");
    s.exec("READ_ALIGNMENT FILE = '" + StartedRun::data("cyspep.ali") + "', ALIGN_CODES = 'pep'");
    s.exec("GENERATE_TOPOLOGY SEQUENCE_CODE = 'pep'");
    s.exec("PATCH RESIDUE_TYPE = 'DISU', RESIDUE_IDS = '2' '7'");
    s.exec("BUILD_MODEL BUILD_METHOD = 'INTERNAL_COORDINATES', INITIALIZE_XYZ = ON");
    s.exec("PICK_ATOMS SELECTION_SET = 1");
    ASSERT_GT(s.run().mkilst.nbnd, 0);
    s.take_log();
  }
  restr_common& r() { return s.run().restr; }
  const model_common& m() { return s.run().model; }
  param_common& prm() { return s.run().param; }

  // The restraints whose atoms have these names in this order.
  std::vector<int> on(std::initializer_list<const char*> names) {
    std::vector<int> found;
    for (int i = 1; i <= r().ncsr; ++i) {
      const std::vector<int> a = atoms(r(), i);
      if (a.size() != names.size()) continue;
      bool same = true;
      std::size_t k = 0;
      for (const char* n : names) same = same && m().atmnam(a[k++]) == n;
      if (same) found.push_back(i);
    }
    return found;
  }
  // The 606 counts of the last derivation: bonds, angles, dihedrals, impropers.
  std::vector<int> counts(const std::string& log) {
    const std::size_t at = log.rfind("r_stere_606_>");
    EXPECT_NE(at, std::string::npos) << log;
    std::vector<int> v;
    std::istringstream in(log.substr(log.find(':', at) + 1));
    int x;
    while (v.size() < 6 && in >> x) v.push_back(x);
    return {v.begin() + 2, v.end()};
  }
  StartedRun s;
};

}  // namespace

TEST_F(Stereo, EveryKindAndTheDisulfideGroups) {
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'STEREO'");
  const std::string log = s.take_log();
  const std::vector<int> n = counts(log);
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0] + n[1] + n[2] + n[3], r().ncsr);
  const mkilst_common& l = s.run().mkilst;
  EXPECT_EQ(n[0], l.nbnd);  // every bond has one row
  EXPECT_EQ(n[1], l.nang);
  // Rows of force constant 0 make nothing; some dihedrals have several rows.
  EXPECT_GT(n[2], 0);
  EXPECT_GT(n[3], 0);
  EXPECT_LE(n[3], l.nimp);
  EXPECT_FALSE(has(log, "_607")) << log;

  // The bridge: the SG-SG bond, the two CB-SG-SG angles, the three rows of
  // the CB-SG-SG-CB dihedral in table order.
  const std::vector<int> ss = on({"SG", "SG"});
  ASSERT_EQ(ss.size(), 1u);
  EXPECT_EQ(header(r(), ss[0]), (std::vector<int>{FORM_GAUSSIAN, 1, FEAT_DISTANCE,
                                                  GRP_DISULFIDE_BOND, 2, 2, 0}));
  EXPECT_NEAR(params(r(), ss[0])[0], 2.029f, 1e-4f);
  EXPECT_NEAR(params(r(), ss[0])[1], 0.5431846f / std::sqrt(173.0f), 1e-6f);
  std::vector<int> angles = on({"CB", "SG", "SG"});
  for (int i : on({"SG", "SG", "CB"})) angles.push_back(i);
  ASSERT_EQ(angles.size(), 2u);
  for (int i : angles) EXPECT_EQ(r().itcsr(HDR_GROUP, i), GRP_DISULFIDE_ANGLE);
  const std::vector<int> dih = on({"CB", "SG", "SG", "CB"});
  ASSERT_EQ(dih.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(header(r(), dih[k]), (std::vector<int>{FORM_COSINE, k + 1, FEAT_DIHEDRAL,
                                                     GRP_DISULFIDE_DIHEDRAL, 4, 2, 0}));
    EXPECT_NEAR(std::fabs(params(r(), dih[k])[0]), 3.1415927f, 1e-5f);  // phase 0 + 180
  }
  EXPECT_NEAR(params(r(), dih[1])[1], 4.1f, 1e-6f);
  // CB-SG bonds of the cysteines stay ordinary bonds.
  for (int i : on({"CB", "SG"})) EXPECT_EQ(r().itcsr(HDR_GROUP, i), GRP_BOND);

  // One kind alone.
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'bond'");
  EXPECT_EQ(counts(s.take_log()), (std::vector<int>{n[0], 0, 0, 0}));
  EXPECT_EQ(r().ncsr, n[0]);
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'IMPROPER'");
  EXPECT_EQ(counts(s.take_log()), (std::vector<int>{0, 0, 0, n[3]}));
}

TEST_F(Stereo, SelectedAtomsOfAnEntry) {
  // Only the atoms of residue 3: bonds to residues 2 and 4 have one atom
  // selected.
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_SEGMENT = '3:' '3:'");
  struct Case {
    int sel_atoms;
    int extra;  // bonds with one atom selected that are made
  };
  int inside = -1;
  for (const Case c : {Case{5, 0}, Case{2, 0}, Case{1, 2}}) {
    s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'BOND', RESTRAINT_SEL_ATOMS = " +
           std::to_string(c.sel_atoms));
    if (inside < 0) inside = r().ncsr;  // both atoms selected: always made
    EXPECT_EQ(r().ncsr, inside + c.extra) << c.sel_atoms;
  }
  EXPECT_GT(inside, 5);
}

TEST_F(Stereo, RowsMadeFromTheModelGeometry) {
  // No bond rows: each pair of atom types is reported once and gets a row.
  prm().nbndpf = 0;
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'BOND'");
  const std::string log = s.take_log();
  const std::vector<int> msgs = numbers(log);
  const long made = std::count(msgs.begin(), msgs.end(), 440);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 607), made);
  EXPECT_EQ(made, prm().nbndpf);
  EXPECT_GT(made, 5);
  EXPECT_LT(made, s.run().mkilst.nbnd);
  EXPECT_EQ(r().ncsr, s.run().mkilst.nbnd);
  // The SG-SG bond: the current distance, the standard deviation of 300.
  const std::vector<int> ss = on({"SG", "SG"});
  ASSERT_EQ(ss.size(), 1u);
  const std::vector<int> a = atoms(r(), ss[0]);
  const float d = std::hypot(m().x(a[0]) - m().x(a[1]), m().y(a[0]) - m().y(a[1]),
                             m().z(a[0]) - m().z(a[1]));
  EXPECT_NEAR(params(r(), ss[0])[0], d, 1e-4f);
  EXPECT_NEAR(params(r(), ss[0])[1], 0.5431846f / std::sqrt(300.0f), 1e-6f);
  // A second derivation finds the rows made: no message.
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'BOND'");
  const std::vector<int> again = numbers(s.take_log());
  EXPECT_EQ(std::count(again.begin(), again.end(), 607), 0);

  // A full table: 223 naming MBNDPF, no row and no restraint.
  prm().nbndpf = param_common::MBNDPF;
  for (int k = 0; k < param_common::MBNDPF; ++k) prm().bndtyp[k] = {Chars<4>("ZZ"), Chars<4>("ZZ")};
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'BOND'");
  EXPECT_TRUE(has(s.take_log(), "addprm__223E> Too small: MBNDPF"));
  EXPECT_EQ(r().ncsr, 0);
  EXPECT_EQ(prm().nbndpf, param_common::MBNDPF);
}

TEST_F(Stereo, NoRowFromUndefinedCoordinates) {
  // Coordinates cleared: no row is stored, so none can mislead later runs.
  model_common& mm = s.run().model;
  for (int i = 1; i <= mm.natm; ++i) mm.x(i) = -999.0f;
  prm().nangpf = 0;
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'ANGLE'");
  const std::vector<int> msgs = numbers(s.take_log());
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 772), s.run().mkilst.nang);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 440), 0);
  EXPECT_EQ(prm().nangpf, 0);
  EXPECT_EQ(r().ncsr, 0);
}

TEST_F(Stereo, OddRows) {
  // Every bond row: force constant 0 makes nothing, a negative one a
  // restraint of spread 1e10 after 604 and 438.
  for (int k = 0; k < prm().nbndpf; ++k) prm().bndkb[k] = 0.0f;
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'BOND'");
  EXPECT_EQ(r().ncsr, 0);
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{417, 606, 422, 423}));
  for (int k = 0; k < prm().nbndpf; ++k) prm().bndkb[k] = -1.0f;
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'BOND'");
  ASSERT_GT(r().ncsr, 0);
  EXPECT_FLOAT_EQ(params(r(), 1)[1], 1e10f);
  const std::string log = s.take_log();
  std::vector<int> msgs = numbers(log);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 604), r().ncsr);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 438), r().ncsr);
  // The force constant, in the real place after the multiplicity's.
  EXPECT_NE(log.find("or a negative force constant:" + std::string(8, ' ') + "      -1.0000\n"),
            std::string::npos)
      << log;
  // Dihedral multiplicity outside 1..6 and improper multiplicity not 0.
  for (int k = 0; k < prm().ndihpf; ++k) prm().dihmul[k] = 7;
  for (int k = 0; k < prm().nimppf; ++k) prm().impmul[k] = 2;
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'DIHEDRAL'");
  msgs = numbers(s.take_log());
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 604), r().ncsr);
  EXPECT_EQ(r().itcsr(HDR_MODALITY, 1), 7);
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'IMPROPER'");
  msgs = numbers(s.take_log());
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 603), r().ncsr);
}

TEST_F(Stereo, AtomOutsideTheModel) {
  // A damaged bond entry: reported, and no restraint names the atom.
  s.run().mkilst.iatb(2, 1) = m().natm + 5;
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'BOND', RESTRAINT_SEL_ATOMS = 1");
  EXPECT_TRUE(has(s.take_log(), "_596E>"));
  EXPECT_EQ(r().ncsr, s.run().mkilst.nbnd - 1);
  for (int i = 1; i <= r().ncsr; ++i)
    for (int a : atoms(r(), i)) EXPECT_LE(a, m().natm);
}

TEST(StereoKinds, Words) {
  struct Case {
    const char* word;
    bool b, a, d, i;
  };
  const Case cases[] = {{"STEREO", true, true, true, true},  {"bond", true, false, false, false},
                        {"ANGLE", false, true, false, false}, {"DIHEDRAL", false, false, true, false},
                        {"IMPROPER", false, false, false, true}, {"SPHERE", false, false, false, false}};
  for (const Case& c : cases) {
    const StereoKinds k = stereo_kinds(c.word);
    EXPECT_EQ(k.bonds, c.b) << c.word;
    EXPECT_EQ(k.angles, c.a) << c.word;
    EXPECT_EQ(k.dihedrals, c.d) << c.word;
    EXPECT_EQ(k.impropers, c.i) << c.word;
  }
}

TEST(StereoPrerequisites, MessagesInOrder) {
  StartedRun fresh;
  fresh.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'STEREO'");
  EXPECT_EQ(numbers(fresh.take_log()), (std::vector<int>{591, 417, 419, 420, 421, 606, 422, 423}));
}
