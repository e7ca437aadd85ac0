// ADD_RESTRAINT, DELETE_RESTRAINT, CONDENSE_RESTRAINTS and REINDEX_RESTRAINTS
// on the small ubiquitin fixture and on hand-made restraint sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "restraints/restraint_edit.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"
#include "state/model_common.h"
#include "state/pseudo_common.h"
#include "state/restr_common.h"

namespace {

class EditRsr : public ::testing::Test {
 protected:
  void SetUp() override {
    s.exec("READ_MODEL FILE = '" + StartedRun::data("ubq12.pdb") + "'");
    ASSERT_EQ(s.run().model.natm, 94);
    s.take_log();
  }
  restr_common& r() { return s.run().restr; }
  pseudo_common& psd() { return s.run().pseudo; }
  int error_status() { return s.top().i(topvar::ERROR_STATUS); }
  StartedRun s;
};

}  // namespace

// CA of residues 1, 2 and 3 of chain A are atoms 2, 10 and 19.
// Each case starts its own run, so the test has no fixture run beside them.
TEST(EditRsrCases, AddRestraintShapes) {
  struct Case {
    const char* values;
    const char* ids;
    int restraints, excluded, pseudo;  // counts after the command
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"3 1 1 27 2 2 0 3.5 0.1", "'CA:1:A' 'CA:2:A'", 1, 0, 0, {}},
      {"3 1 1 27 2 2 0 3.5", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {399}},
      {"3 1 1 27 2 2 0 3.5 0.1 7", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {399}},
      {"3 1 1 27 2 0 0", "'CA:1:A' 'CA:2:A'", 1, 0, 0, {}},
      {"0", "'CA:2:A' 'CA:1:A'", 0, 1, 0, {}},
      {"0.4 9 9", "'CA:2:A' 'XX:1:A'", 0, 0, 0, {445}},
      {"0", "'CA:2:A'", 0, 0, 0, {445}},
      {"5 1 4", "'N:1:A' 'CA:1:A' 'C:1:A' 'O:1:A'", 0, 0, 1, {}},
      {"5 1 4", "'N:1:A' 'CA:1:A'", 0, 0, 0, {931}},
      {"5 1 0", "", 0, 0, 0, {931}},
      // An identifier that names no atom stores nothing.
      {"3 1 1 27 2 2 0 3.5 0.1", "'CA:1:A' 'QQ:2:A'", 0, 0, 0, {442}},
      {"5 1 2", "'CA:1:A' 'CA:99:A'", 0, 0, 0, {442}},
      // The header's atom count and the identifiers given must agree.
      {"3 1 1 27 3 2 0 3.5 0.1", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {931}},
      {"3 1 1 27 1 2 0 3.5 0.1", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {931}},
      // A standard deviation that would make the energy overflow.
      {"3 1 1 27 2 2 0 3.5 0", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {858}},
      {"1 1 1 27 2 2 0 3.5 1e-30", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {858}},
      {"2 1 1 27 2 2 0 3.5 -0.5", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {858}},
      {"4 2 1 27 2 6 0 0.5 0.5 3.5 4 0.1 0", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {858}},
      {"3 1 1 27 2 2 0 3.5 0.0001", "'CA:1:A' 'CA:2:A'", 1, 0, 0, {}},
      // Fewer parameters than the form reads for its modality.
      {"4 1000000000 1 27 2 3 0 0.5 3.5 0.1", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {870}},
      {"9 1000000000 4 25 4 6 0 1 -1.2 2.1 0.3 0.1 0.1",
       "'C:1:A' 'N:2:A' 'CA:2:A' 'C:2:A'", 0, 0, 0, {870}},
      {"4 2 1 27 2 3 0 0.5 3.5 0.1", "'CA:1:A' 'CA:2:A'", 0, 0, 0, {870}},
      {"7 3 3 3 4 2 0 0 0", "'N:2:A' 'CA:2:A' 'C:2:A' 'N:3:A'", 1, 0, 0, {}},
  };
  for (const Case& c : cases) {
    StartedRun t;
    t.exec("READ_MODEL FILE = '" + StartedRun::data("ubq12.pdb") + "'");
    t.take_log();
    t.exec(std::string("ADD_RESTRAINT RESTRAINT_PARAMETERS = ") + c.values +
           (c.ids[0] ? std::string(", ATOM_IDS = ") + c.ids : std::string(", ATOM_IDS = ''")));
    const ::Run& run = t.run();
    SCOPED_TRACE(c.values);
    EXPECT_EQ(run.restr.ncsr, c.restraints);
    EXPECT_EQ(run.restr.nindcsr, c.restraints);
    EXPECT_EQ(run.restr.nexcl, c.excluded);
    EXPECT_EQ(run.pseudo.npsd, c.pseudo);
    EXPECT_EQ(numbers(t.take_log()), c.msgs);
  }
}

TEST_F(EditRsr, AddedItemsHoldWhatWasGiven) {
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 3 1 1 27 2 2 0 3.5 0.1, "
         "ATOM_IDS = 'CA:1:A' 'CA:2:A'");
  // Halves round away from zero: 2.5 -> 3, -2.5 -> -3.
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 2.5 1 2 4 3 1 -2.5 1.9, "
         "ATOM_IDS = 'N:2:A' 'CA:2:A' 'C:2:A'");
  ASSERT_EQ(r().ncsr, 2);
  EXPECT_EQ(header(r(), 1), (std::vector<int>{3, 1, 1, 27, 2, 2, 0}));
  EXPECT_EQ(atoms(r(), 1), (std::vector<int>{2, 10}));
  EXPECT_EQ(params(r(), 1), (std::vector<float>{3.5f, 0.1f}));
  EXPECT_EQ(header(r(), 2), (std::vector<int>{3, 1, 2, 4, 3, 1, -3}));
  EXPECT_EQ(atoms(r(), 2), (std::vector<int>{9, 10, 11}));
  EXPECT_EQ(selection(r()), (std::vector<int>{1, 2}));
  EXPECT_EQ(r().natcsr, 5);
  EXPECT_EQ(r().nprmcns, 3);

  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 0, ATOM_IDS = 'CA:3:A' 'CA:1:A'");
  ASSERT_EQ(r().nexcl, 1);
  EXPECT_EQ(r().iexcl[0], (std::array<int, 2>{2, 19}));

  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 5 1 4, "
         "ATOM_IDS = 'N:1:A' 'CA:1:A' 'C:1:A' 'O:1:A'");
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 7 1 2, ATOM_IDS = 'CA:2:A' 'CA:3:A'");
  ASSERT_EQ(psd().npsd, 2);
  EXPECT_EQ(psd().iapsd[0], 5);
  EXPECT_EQ(psd().itpsd[0], 1);
  EXPECT_EQ(psd().nindpsd[0], 4);
  EXPECT_EQ(psd().ipsd[1], 5);
  EXPECT_EQ(psd().natpsd, 6);
  EXPECT_EQ(std::vector<int>(psd().indpsd.begin(), psd().indpsd.begin() + 6),
            (std::vector<int>{1, 2, 3, 4, 10, 19}));
  // The pseudo atoms follow the model's atoms.
  EXPECT_EQ(s.run().model.natmps, 96);
  EXPECT_EQ(error_status(), 0);
}

TEST_F(EditRsr, FullTablesStoreNothing) {
  r().nexcl = restr_common::MAXEXCL;
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 0, ATOM_IDS = 'CA:3:A' 'CA:1:A'");
  EXPECT_EQ(r().nexcl, restr_common::MAXEXCL);
  psd().natpsd = pseudo_common::MAXPSDATM - 1;
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 5 1 2, ATOM_IDS = 'CA:1:A' 'CA:2:A'");
  EXPECT_EQ(psd().npsd, 0);
  EXPECT_EQ(psd().natpsd, pseudo_common::MAXPSDATM - 1);
  psd().natpsd = 0;
  psd().npsd = pseudo_common::MAXPSD;
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 5 1 2, ATOM_IDS = 'CA:1:A' 'CA:2:A'");
  EXPECT_EQ(psd().npsd, pseudo_common::MAXPSD);
  const std::string log = s.take_log();
  EXPECT_EQ(numbers(log), (std::vector<int>{223, 223, 223}));
  EXPECT_TRUE(has(log, "MAXEXCL")) << log;
  EXPECT_TRUE(has(log, "MPSDATM")) << log;
  EXPECT_TRUE(has(log, "MAXPSD")) << log;
}

TEST_F(EditRsr, ManyParametersGrowTheArrays) {
  // 30 parameters a restraint: more than the 15 slots a restraint the
  // arrays are sized for, so the parameter list must grow.
  std::string v = "ADD_RESTRAINT RESTRAINT_PARAMETERS = 4 10 1 9 2 30 0";  // 10 modes
  for (int k = 0; k < 30; ++k) v += " 1.5";
  v += ", ATOM_IDS = 'CA:1:A' 'CA:2:A'";
  for (int n = 0; n < 800; ++n) s.exec(v);
  EXPECT_EQ(r().ncsr, 800);
  EXPECT_EQ(r().nprmcns, 800 * 30);
  EXPECT_EQ(params(r(), 800).size(), 30u);
  EXPECT_EQ(error_status(), 0) << s.take_log();
}

TEST_F(EditRsr, DeleteRestraintMatchesAtomSets) {
  size_restraints(r(), 20, 60, 60);
  auto fill = [&] {
    r().ncsr = r().natcsr = r().nprmcns = r().nindcsr = 0;
    add(r(), {2, 10}, {3.5f, 0.1f});      // 1
    add(r(), {10, 2}, {3.5f, 0.1f});      // 2
    add(r(), {2, 10, 19}, {1.9f, 0.1f}, FORM_GAUSSIAN, 1, FEAT_ANGLE);  // 3
    add(r(), {2, 19}, {3.5f, 0.1f});      // 4
    add(r(), {}, {1.0f});                 // 5: no atoms
  };
  struct Case {
    const char* ids;
    std::vector<int> left;
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"'CA:2:A' 'CA:1:A'", {3, 4, 5}, {441}},
      {"'CA:1:A' 'CA:1:A'", {3, 5}, {441}},
      {"'CA:1:A' 'CA:2:A' 'CA:3:A'", {1, 2, 4, 5}, {441}},
      {"'CA:1:A' 'CB:9:A'", {1, 2, 3, 4, 5}, {442}},
  };
  for (const Case& c : cases) {
    fill();
    s.exec(std::string("DELETE_RESTRAINT ATOM_IDS = ") + c.ids);
    EXPECT_EQ(selection(r()), c.left) << c.ids;
    EXPECT_EQ(numbers(s.take_log()), c.msgs) << c.ids;
    EXPECT_EQ(r().ncsr, 5);
  }
  // The unknown atom is an error that does not count.
  EXPECT_EQ(error_status(), 0);
  // No identifiers at all: the restraints without atoms.
  fill();
  EXPECT_EQ(delete_restraint(r(), {}, model_view(s.run().model)), 1);
  EXPECT_EQ(selection(r()), (std::vector<int>{1, 2, 3, 4}));
}

namespace {

// The pairwise rule, written out: entry k (a cosine dihedral) goes when a
// later entry, not an improper, is a dihedral on the same four atoms or a
// dihedral pair with either half on them, in the same or reverse order.
std::vector<int> pairwise_rmdupl(const restr_common& r) {
  std::vector<int> list = selection(r);
  for (std::size_t k = 0; k < list.size(); ++k) {
    const int i = list[k];
    if (rsr_header(r, i, HDR_FORM) != FORM_COSINE || rsr_header(r, i, HDR_FEATURE) != FEAT_DIHEDRAL)
      continue;
    const int* a = rsr_atoms(r, i).data();
    for (std::size_t j = k + 1; j < list.size(); ++j) {
      const int q = list[j];
      if (q == 0 || rsr_header(r, q, HDR_GROUP) == GRP_IMPROPER) continue;
      const int* b = rsr_atoms(r, q).data();
      const int f = rsr_header(r, q, HDR_FEATURE);
      if ((f == FEAT_DIHEDRAL && atmset(a, b)) ||
          (f == FEAT_DIHEDRAL_PAIR && (atmset(a, b) || atmset(a, b + 4)))) {
        list[k] = 0;
        break;
      }
    }
  }
  std::erase(list, 0);
  return list;
}

}  // namespace

TEST(CondenseRestraints, DuplicatedCosineDihedrals) {
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 20, 100, 100);
  // Restraint 1 is the cosine dihedral on (1, 2, 3, 4); the second differs.
  auto second = [&](int which) {
    switch (which) {
      case 0: add(r, {4, 3, 2, 1}, {1.0f, 0.2f}, FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, GRP_DIHEDRAL); break;
      case 1: add(r, {4, 3, 2, 1}, {1.0f, 0.2f}, FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, GRP_IMPROPER); break;
      case 2: add(r, {1, 2, 3, 4}, {0.0f, 2.0f}, FORM_COSINE, 3, FEAT_DIHEDRAL, GRP_DIHEDRAL); break;
      case 3: add(r, {1, 3, 2, 4}, {1.0f, 0.2f}, FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, GRP_DIHEDRAL); break;
      case 4:
        add(r, {9, 8, 7, 6, 4, 3, 2, 1}, {1, 1, 1, 1, 1, 1, 1}, FORM_MULTI_BINORMAL, 1,
            FEAT_DIHEDRAL_PAIR, GRP_PHI_PSI_BINORMAL);
        break;
      case 5: add(r, {1, 2, 3, 4}, {1.0f, 0.2f}, FORM_GAUSSIAN, 1, FEAT_ANGLE, GRP_ANGLE); break;
    }
  };
  const std::vector<int> left[] = {{2}, {1, 2}, {2}, {1, 2}, {2}, {1, 2}};
  for (int which = 0; which < 6; ++which) {
    r.ncsr = r.natcsr = r.nprmcns = r.nindcsr = 0;
    add(r, {1, 2, 3, 4}, {0.0f, 2.0f}, FORM_COSINE, 3, FEAT_DIHEDRAL, GRP_DIHEDRAL);
    second(which);
    rmdupl(r);
    EXPECT_EQ(selection(r), left[which]) << which;
  }
  // The later restraint must come after it in the list.
  r.ncsr = r.natcsr = r.nprmcns = r.nindcsr = 0;
  add(r, {4, 3, 2, 1}, {1.0f, 0.2f}, FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, GRP_DIHEDRAL);
  add(r, {1, 2, 3, 4}, {0.0f, 2.0f}, FORM_COSINE, 3, FEAT_DIHEDRAL, GRP_DIHEDRAL);
  rmdupl(r);
  EXPECT_EQ(selection(r), (std::vector<int>{1, 2}));
}

TEST(CondenseRestraints, SameResultAsThePairwiseScan) {
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 400, 3000, 1000);
  std::mt19937 gen(7);
  for (int round = 0; round < 50; ++round) {
    r.ncsr = r.natcsr = r.nprmcns = r.nindcsr = 0;
    for (int i = 0; i < 300; ++i) {
      auto atom = [&] { return static_cast<int>(gen() % 5) + 1; };
      const int kind = static_cast<int>(gen() % 4);
      const int group = gen() % 5 == 0 ? GRP_IMPROPER : GRP_DIHEDRAL;
      if (kind == 3) {
        add(r, {atom(), atom(), atom(), atom(), atom(), atom(), atom(), atom()}, {1.0f},
            FORM_MULTI_BINORMAL, 1, FEAT_DIHEDRAL_PAIR, group);
      } else {
        add(r, {atom(), atom(), atom(), atom()}, {0.0f, 1.0f}, kind == 0 ? FORM_GAUSSIAN : FORM_COSINE,
            1, FEAT_DIHEDRAL, group);
      }
    }
    // Some restraints are not selected.
    for (int k = 1; k <= r.nindcsr; ++k)
      if (gen() % 7 == 0) r.indcsr(k) = 0;
    rmrsrs(r);
    const std::vector<int> expected = pairwise_rmdupl(r);
    rmdupl(r);
    ASSERT_EQ(selection(r), expected) << round;
  }
}

TEST(CondenseRestraints, PacksTheSelectedRestraints) {
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 20, 100, 100);
  add(r, {1, 2}, {3.5f, 0.1f});
  add(r, {3, 4, 5}, {1.0f, 0.2f}, FORM_GAUSSIAN, 1, FEAT_ANGLE);
  add(r, {6, 7}, {4.0f, 0.3f, 9.0f}, FORM_MULTI_GAUSSIAN, 1);
  add(r, {1, 2, 3, 4}, {0.0f, 2.0f}, FORM_COSINE, 3, FEAT_DIHEDRAL, GRP_DIHEDRAL);
  add(r, {4, 3, 2, 1}, {1.0f, 0.2f}, FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, GRP_DIHEDRAL);
  r.indcsr(2) = 0;  // the angle is not selected
  rmrsrs(r);
  condense_restraints(r);
  EXPECT_EQ(r.ncsr, 3);
  EXPECT_EQ(selection(r), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(atoms(r, 1), (std::vector<int>{1, 2}));
  EXPECT_EQ(atoms(r, 2), (std::vector<int>{6, 7}));
  EXPECT_EQ(params(r, 2), (std::vector<float>{4.0f, 0.3f, 9.0f}));
  EXPECT_EQ(header(r, 2)[0], FORM_MULTI_GAUSSIAN);
  EXPECT_EQ(atoms(r, 3), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(params(r, 3), (std::vector<float>{1.0f, 0.2f}));
  EXPECT_EQ(r.natcsr, 8);
  EXPECT_EQ(r.nprmcns, 7);
  const std::string log = t.take_log();
  EXPECT_TRUE(has(log, "delete__443_> Restraints before and after condensing:       5       3")) << log;

  r.nindcsr = 0;
  condense_restraints(r);
  EXPECT_EQ(r.ncsr, 0);
  EXPECT_EQ(r.natcsr, 0);
  EXPECT_EQ(r.nprmcns, 0);
}

namespace {

// A structure of one or two residues with the given atom names.
struct Names {
  std::vector<ResNum> resnum;
  std::vector<char> chain;
  std::vector<int> iatmr1;
  std::vector<AtomName> atmnam;
  StructView view() const {
    return {resnum, chain, iatmr1, atmnam, static_cast<int>(atmnam.size()),
            static_cast<int>(iatmr1.size())};
  }
};

Names names(std::vector<std::vector<const char*>> residues) {
  Names n;
  for (std::size_t r = 0; r < residues.size(); ++r) {
    n.resnum.emplace_back(std::to_string(r + 1));
    n.chain.push_back('A');
    n.iatmr1.push_back(static_cast<int>(n.atmnam.size()) + 1);
    for (const char* a : residues[r]) n.atmnam.emplace_back(a);
  }
  return n;
}

}  // namespace

TEST(DeleteRestraintsOn, OthersKeepOrderAndSelection) {
  // Atoms 11 and 12 are pseudo atoms being discarded: restraints 2 and 4
  // go; 1, 3 and 5 stay packed, with the selection they had (3 was not
  // selected).
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 20, 100, 100);
  add(r, {1, 2}, {3.5f, 0.1f});
  add(r, {3, 11}, {4.0f, 0.2f});
  add(r, {4, 5, 6}, {1.0f, 0.2f}, FORM_GAUSSIAN, 1, FEAT_ANGLE);
  add(r, {12, 7}, {5.0f, 0.3f});
  add(r, {8, 9}, {6.0f, 0.4f, 7.0f}, FORM_MULTI_GAUSSIAN, 1);
  r.indcsr(3) = 0;
  rmrsrs(r);
  EXPECT_EQ(delete_restraints_on(r, 11, 12), 2);
  EXPECT_EQ(r.ncsr, 3);
  EXPECT_EQ(selection(r), (std::vector<int>{1, 3}));
  EXPECT_EQ(atoms(r, 2), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(atoms(r, 3), (std::vector<int>{8, 9}));
  EXPECT_EQ(params(r, 3), (std::vector<float>{6.0f, 0.4f, 7.0f}));
  EXPECT_EQ(r.natcsr, 7);
  EXPECT_EQ(r.nprmcns, 7);
  // No atom in the range (or an empty range): nothing changes.
  EXPECT_EQ(delete_restraints_on(r, 11, 12), 0);
  EXPECT_EQ(delete_restraints_on(r, 5, 4), 0);
  EXPECT_EQ(r.ncsr, 3);
}

TEST(ReindexRestraints, RenumbersFromTheSecondModel) {
  TestRun t;
  restr_common& r = t.run().restr;
  size_restraints(r, 20, 100, 100);
  const Names model2 = names({{"N", "CA", "C", "O"}, {"N", "CA", "CB"}});
  const Names model = names({{"N", "C", "CA", "O"}, {"N", "CA"}});
  EXPECT_EQ(eqvind(model.view(), model2.view()), (std::vector<int>{0, 1, 3, 2, 4, 5, 6, 0}));

  add(r, {2, 3}, {3.5f, 0.1f});
  add(r, {2, 7}, {3.5f, 0.1f});   // CB of residue 2 has no equivalent
  add(r, {1, 9}, {3.5f, 0.1f});   // atom 9 (a pseudo atom) is beyond MODEL2
  add(r, {4, 6}, {3.5f, 0.1f});   // not selected before
  r.indcsr(4) = 0;
  rmrsrs(r);
  reindex_restraints(r, model.view(), model2.view());
  // The two restraints that cannot be mapped are deleted (left in the set,
  // MODEL2's numbers would name other atoms of the model once selected
  // again); the others are renumbered and all selected.
  ASSERT_EQ(r.ncsr, 2);
  EXPECT_EQ(atoms(r, 1), (std::vector<int>{3, 2}));
  EXPECT_EQ(atoms(r, 2), (std::vector<int>{4, 6}));
  EXPECT_EQ(params(r, 2), (std::vector<float>{3.5f, 0.1f}));
  EXPECT_EQ(r.natcsr, 4);
  EXPECT_EQ(r.nprmcns, 4);
  EXPECT_EQ(selection(r), (std::vector<int>{1, 2}));
  const std::string log = t.take_log();
  EXPECT_EQ(numbers(log), (std::vector<int>{444}));
  EXPECT_TRUE(has(log, "deleted:       2")) << log;

  // Identical orders: nothing changes and everything is selected; residue
  // counts that differ are reported.
  r.ncsr = r.natcsr = r.nprmcns = r.nindcsr = 0;
  add(r, {2, 3}, {3.5f, 0.1f});
  const Names one = names({{"N", "CA", "C", "O"}});
  reindex_restraints(r, one.view(), model2.view());
  EXPECT_EQ(atoms(r, 1), (std::vector<int>{2, 3}));
  EXPECT_EQ(selection(r), (std::vector<int>{1}));
  EXPECT_EQ(numbers(t.take_log()), (std::vector<int>{500}));
}

// Restraints added from the script, condensed and written, read back the same.
TEST_F(EditRsr, RoundTripThroughTheRestraintFile) {
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 3 1 1 27 2 2 0 3.5 0.1, "
         "ATOM_IDS = 'CA:1:A' 'CA:2:A'");
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 7 3 3 3 4 2 0 0.0 2.0, "
         "ATOM_IDS = 'N:2:A' 'CA:2:A' 'C:2:A' 'N:3:A'");
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 3 1 3 3 4 2 0 -1.1 0.2, "
         "ATOM_IDS = 'N:3:A' 'C:2:A' 'CA:2:A' 'N:2:A'");
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 4 2 1 9 2 6 0 0.4 0.6 5.0 6.0 0.3 0.4, "
         "ATOM_IDS = 'CA:3:A' 'CA:1:A'");
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 0, ATOM_IDS = 'CA:3:A' 'CA:1:A'");
  s.exec("DELETE_RESTRAINT ATOM_IDS = 'CA:1:A' 'CA:2:A'");
  s.exec("CONDENSE_RESTRAINTS");
  ASSERT_EQ(r().ncsr, 2);  // the cosine dihedral and the deleted distance are gone
  const std::string dir = ::testing::TempDir() + "edit_roundtrip";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/edited.rsr";
  s.exec("WRITE_RESTRAINTS FILE = '" + file + "', RESTRAINT_FORMAT = 'TESSARIN'");
  std::vector<std::vector<int>> headers, atom_lists;
  std::vector<std::vector<float>> values;
  for (int i = 1; i <= 2; ++i) {
    headers.push_back(header(r(), i));
    atom_lists.push_back(atoms(r(), i));
    values.push_back(params(r(), i));
  }
  s.exec("READ_RESTRAINTS FILE = '" + file + "', APPEND_RESTRAINTS = OFF");
  ASSERT_EQ(r().ncsr, 2);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(header(r(), i), headers[i - 1]);
    EXPECT_EQ(atoms(r(), i), atom_lists[i - 1]);
    EXPECT_EQ(params(r(), i), values[i - 1]);
  }
  EXPECT_EQ(r().nexcl, 1);
  EXPECT_EQ(r().iexcl[0], (std::array<int, 2>{2, 19}));
  EXPECT_EQ(error_status(), 0) << s.take_log();
}
