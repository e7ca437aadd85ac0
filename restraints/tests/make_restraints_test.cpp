// MAKE_RESTRAINTS: the type words, emptying and selection, the types made
// without templates or topology (USER_DISTANCE, ONE_ATOM), and the
// non-bonded pair restraints on a small fixture.
#include <gtest/gtest.h>

#include <cmath>

#include "residues/radii.h"
#include "restraints/excluded_pairs.h"
#include "restraints/make_restraints.h"
#include "restraints/pair_restraints.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"
#include "state/model_common.h"
#include "state/pseudo_common.h"
#include "state/restr_common.h"

// Case and surrounding blanks do not matter, but the whole text has to be one known word. Two
// words, or a shortened one such as SPHERE1, give 0, the code for no type.
TEST(RestraintTypes, WordsToCodes) {
  struct Case {
    const char* word;
    int code;
  };
  const Case cases[] = {{"PHI_DIHEDRAL", 1},
                        {"  phi_dihedral  ", 1},
                        {"PHI_DIHEDRAL PSI_DIHEDRAL", 0},
                        {"PHI-PSI_BINORMAL", 9},
                        {"bond", 12},
                        {"SPHERE14", 21},
                        {"ONE_ATOM", 30},
                        {"SPHERE1", 0},
                        {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(restraint_type_code(c.word), c.code) << c.word;
}

namespace {

// Every test starts from a freshly read model of 94 atoms; the count is asserted because log texts
// and atom indices below depend on it. Taking the log at the end of SetUp leaves only messages of
// the test's own commands.
class MakeRsr : public ::testing::Test {
 protected:
  void SetUp() override {
    s.exec("READ_MODEL FILE = '" + StartedRun::data("ubq12.pdb") + "'");
    ASSERT_EQ(s.run().model.natm, 94);
    s.take_log();
  }
  restr_common& r() { return s.run().restr; }
  StartedRun s;
};

}  // namespace

TEST_F(MakeRsr, EmptyingSelectionAndCounts) {
  // 100 restraints of which 60 are selected, then 40 new ones appended.
  size_restraints(r(), 2000, 6000, 30000);
  for (int k = 0; k < 100; ++k) add(r(), {1, 2}, {1.0f, 1.0f});
  // A zero entry in indcsr marks a restraint as no longer selected. rmrsrs then closes the gaps,
  // leaving 60 selected entries while all 100 restraints stay stored.
  for (int k = 61; k <= 100; ++k) r().indcsr(k) = 0;
  rmrsrs(r());
  s.exec("PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '1:A' '5:A'");
  s.exec("PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '1:B' '4:B'");
  s.take_log();
  // Five CA atoms in chain A against four in chain B give 5 * 4 = 20 pairs, and the wide residue
  // span lets them all through. Stored restraints go from 100 to 120 and selected ones from 60 to
  // 80.
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'USER_DISTANCE', APPEND_RESTRAINTS = ON, "
         "RESTRAINT_PARAMETERS = 3 1 1 8 2 2 0 5.0 0.5, RESIDUE_SPAN_RANGE = 0 99999");
  EXPECT_EQ(r().ncsr, 120);
  EXPECT_EQ(r().nindcsr, 80);
  EXPECT_EQ(r().indcsr(60), 60);
  // New restraints are selected as they are made: entry 61 follows the 60 kept ones and points to
  // restraint 101, the first new one.
  EXPECT_EQ(r().indcsr(61), 101);
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "act55___591W>"));  // no topology generated
  EXPECT_TRUE(has(log, "make_re_422_> Restraints before, now:     100     120")) << log;
  EXPECT_TRUE(has(log, "make_re_423_> Selected restraints before, now:      60      80")) << log;
  EXPECT_TRUE(has(log, "r_user__436_> User distance restraints added, restraints before, after:      20     100     120"))
      << log;

  // A word that names no type: 235 twice, and nothing is emptied.
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'PHI_DIHEDRAL PSI_DIHEDRAL', APPEND_RESTRAINTS = OFF");
  // The numbers are compared in order. The closing counts, 422 and 423, are reported even though
  // the type was refused, and the 120 restraints survive with append off.
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{591, 417, 235, 235, 422, 423}));
  EXPECT_EQ(r().ncsr, 120);
  // MRFP_BOND without append empties the set and makes nothing.
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'MRFP_BOND'");
  EXPECT_EQ(r().ncsr, 0);
  EXPECT_EQ(r().nindcsr, 0);
  EXPECT_TRUE(has(s.take_log(), "Selected restraints before, now:      80       0"));
}

// The commands build on each other: a parameter that is not given keeps its value from an earlier
// command, so the later calls still make USER_DISTANCE restraints. Each call also replaces the
// restraints of the one before, which is why the counts do not add up.
TEST_F(MakeRsr, UserDistances) {
  const model_common& m = s.run().model;
  s.exec("PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '2:A' '2:A'");
  s.exec("PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '6:A' '6:A'");
  // Header values are rounded: 2.6 and 2.4 become 3 and 2.
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'USER_DISTANCE', RESTRAINT_PARAMETERS = 2.6 1 1 8 2 2.4 0 5.0 0.5, RESIDUE_SPAN_RANGE = 1 10");
  ASSERT_EQ(r().ncsr, 1);
  EXPECT_EQ(header(r(), 1), (std::vector<int>{3, 1, 1, 8, 2, 2, 0}));
  EXPECT_EQ(params(r(), 1), (std::vector<float>{5.0f, 0.5f}));
  EXPECT_EQ(m.atmnam(atoms(r(), 1)[0]), "CA");
  // Outside the residue-separation window: nothing.
  s.exec("MAKE_RESTRAINTS RESIDUE_SPAN_RANGE = 5 10");
  EXPECT_EQ(r().ncsr, 0);
  // The same single atom in both sets: nothing.
  s.exec("PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '2:A' '2:A'");
  // The range now admits a separation of 0, so it is the rule against pairing an atom with itself
  // that stops this one, not the window.
  s.exec("MAKE_RESTRAINTS RESIDUE_SPAN_RANGE = 0 10");
  EXPECT_EQ(r().ncsr, 0);
  // Too few parameters, or not 2 atoms: 399 and nothing made.
  s.exec("PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '6:A' '6:A'");
  s.take_log();
  // The fifth number is the atom count and the sixth the parameter count. Here three parameters
  // are announced but only 5.0 and 0.5 follow; the next command announces three atoms instead of
  // two.
  s.exec("MAKE_RESTRAINTS RESTRAINT_PARAMETERS = 3 1 1 8 2 3 0 5.0 0.5");
  EXPECT_EQ(r().ncsr, 0);
  s.exec("MAKE_RESTRAINTS RESTRAINT_PARAMETERS = 3 1 1 8 3 2 0 5.0 0.5");
  EXPECT_EQ(r().ncsr, 0);
  const std::vector<int> msgs = numbers(s.take_log());
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 399), 2);
  // An atom index beyond the model (a set left from a larger one) makes no
  // restraint; it is reported once.
  s.exec("PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '6:A' '7:A'");
  // indats is indexed by position and then by selection set. This overwrites the CA of residue 6
  // in set 3 with atom 95, so only the CA of residue 7 is left to pair with residue 2.
  s.run().model.indats(1, 3) = m.natm + 1;
  s.take_log();
  s.exec("MAKE_RESTRAINTS RESTRAINT_PARAMETERS = 3 1 1 8 2 2 0 5.0 0.5, RESIDUE_SPAN_RANGE = 0 10");
  ASSERT_EQ(r().ncsr, 1);
  EXPECT_EQ(m.iresatm(atoms(r(), 1)[1]), 7);
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "r_user__596E> Atom index outside the atoms; index:      95 atoms:      94")) << log;
  // Both orders of a pair whose atoms are in both sets.
  s.exec("PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '2:A' '3:A'");
  s.exec("PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '2:A' '3:A'");
  // The two sets give four combinations. The two that pair an atom with itself drop out, and with
  // the sign off both 2-3 and 3-2 are kept.
  s.exec("MAKE_RESTRAINTS RESTRAINT_PARAMETERS = 3 1 1 8 2 2 0 5.0 0.5, RESIDUE_SPAN_SIGN = OFF");
  EXPECT_EQ(r().ncsr, 2);
}

// The lookup runs from the atom's class in iatta through iarsr to a library restraint, whose
// header is a column of itacsr and whose parameters start in pacsr at the position held in ipacsr.
TEST_F(MakeRsr, OneAtomRestraintsOfTheLibrary) {
  model_common& m = s.run().model;
  restr_common& rr = r();
  // Atom class 2 has library restraint 1 (one atom), class 3 restraint 2
  // (two atoms); atoms of MET 1 get classes 2, 3 and none.
  alloc(rr.iarsr, {1}, {5}, false);
  alloc(rr.itacsr, {1, 1}, {7, 2}, false);
  alloc(rr.ipacsr, {1}, {2}, false);
  alloc(rr.pacsr, {1}, {4}, false);
  rr.nacsr = 2;
  rr.iarsr(2) = 1, rr.iarsr(3) = 2;
  const int lib1[7] = {3, 1, 7, 32, 1, 2, 0}, lib2[7] = {3, 1, 1, 32, 2, 2, 0};
  for (int k = 0; k < 7; ++k) rr.itacsr(k + 1, 1) = lib1[k], rr.itacsr(k + 1, 2) = lib2[k];
  // Restraint 1 owns two parameters, positions 1 and 2, so those of restraint 2 begin at 3.
  rr.ipacsr(1) = 1, rr.ipacsr(2) = 3;
  rr.pacsr(1) = 0.5f, rr.pacsr(2) = 0.1f;
  // The classes are cleared for the whole model first, so that only the four atoms set on the next
  // line have one.
  for (int a = 1; a <= m.natm; ++a) m.iatta(a) = 0;
  m.iatta(1) = 2, m.iatta(2) = 2, m.iatta(3) = 3, m.iatta(4) = 4;
  s.exec("PICK_ATOMS SELECTION_SET = 1, ATOM_TYPES = 'N CA C O CB', SELECTION_SEGMENT = '1:A' '1:A'");
  s.take_log();
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'ONE_ATOM'");
  ASSERT_EQ(rr.ncsr, 2);
  EXPECT_EQ(header(rr, 1), (std::vector<int>{3, 1, 7, 32, 1, 2, 0}));
  EXPECT_EQ(atoms(rr, 2), std::vector<int>{2});
  EXPECT_EQ(params(rr, 2), (std::vector<float>{0.5f, 0.1f}));
  // C: a two-atom library restraint (601); O: no library restraint (600);
  // CB: no class (599).
  const std::vector<int> msgs = numbers(s.take_log());
  // The first two messages are skipped. The rest follow the order of the atoms, and none of these
  // three failures stops the command: N and CA still get their restraints.
  EXPECT_EQ(std::vector<int>(msgs.begin() + 2, msgs.end()),
            (std::vector<int>{601, 600, 599, 598, 422, 423}));
}

// The non-bonded pairs of a small model: 4 atoms in a row 1 A apart with
// atom types, radii and charges set by hand, bonded as a chain 1-2-3-4.
namespace {

// Atom 5 is in none of the bonds, angles or dihedrals, while all pairs among atoms 1 to 4 are
// excluded by them. Ordinary pairs therefore always involve atom 5. The references point into t,
// so t must be declared before them, and a copy of the struct would still refer to the first one's
// run.
struct Pairs {
  TestRun t;
  model_common& m = t.run().model;
  restr_common& r = t.run().restr;
  hash_common& h = t.run().hash;
  radii_common radii;
  std::vector<int> bonds = {1, 2, 2, 3, 3, 4}, angles = {1, 2, 3, 2, 3, 4}, dihedrals = {1, 2, 3, 4};
  std::vector<float> eps = {-0.1f, -0.2f}, rmin = {1.0f, 1.5f};
  NonbondedOptions o;

  Pairs() {
    t.top().i(topvar::STOP_ON_ERROR) = 99;
    size_restraints(r, 100, 300, 1500);
    // The table has 8 buckets per atom of o.maxatm = 10 and 4 slots per bucket, so 80 and 320 go
    // together with the maxatm set below.
    alloc(h.nentries, {1}, {80}, false);
    alloc(h.ientry, {1}, {320}, false);
    alloc(h.jentry, {1}, {320}, false);
    for (auto* a : {&m.x, &m.y, &m.z, &m.charge}) alloc(*a, {1}, {10}, false);
    for (auto* a : {&m.iresatm, &m.iattyp}) alloc(*a, {1}, {10}, false);
    alloc(m.indats, {1, 1}, {10, 3}, false);
    alloc(m.picatm, {1, 1}, {10, 3}, false);
    m.natm = 5;
    for (int a = 1; a <= 5; ++a) {
      m.x(a) = static_cast<float>(a);
      m.iresatm(a) = a <= 2 ? 1 : 2;
      // Odd atoms get type 2 and even atoms type 1, so atoms 3 and 5 share the larger radius.
      m.iattyp(a) = a % 2 + 1;
      m.charge(a) = a == 2 ? 0.0f : 0.5f;
      // Set 1 holds all five atoms twice over, as the list in indats that is walked and as the
      // flags in picatm that are tested for partners. The cases below change one without the other
      // to tell the two uses apart.
      m.indats(a, 1) = a;
      m.picatm(a, 1) = true;
    }
    m.natsel[0] = 5;
    m.nsegm = 2;
    // These are the last atoms of the segments: atoms 1 to 3 form the first and 4 to 5 the second.
    m.iatms2[0] = 3, m.iatms2[1] = 5;
    radii.ntyp = 2;
    radii.radtyp[1][3] = 1.0f, radii.radtyp[2][3] = 2.0f;
    o.radius_column = 3, o.radii_factor = 0.5f, o.contact_shell = 3.5f, o.span_lo = 0,
    o.span_hi = 100, o.maxatm = 10;
  }
  void run() {
    r_nonb_pair(r, h, m, radii, eps, rmin, {bonds, angles, dihedrals}, o, nullptr);
  }
  std::vector<std::vector<int>> pairs() {
    std::vector<std::vector<int>> p;
    for (int i = 1; i <= r.ncsr; ++i) p.push_back(atoms(r, i));
    return p;
  }
};

}  // namespace

TEST(NonbondedPairs, SphereSkipsBondedAndFarPairs) {
  Pairs p;
  p.o.sphere = true;
  p.run();
  // Excluded: 1-2, 2-3, 3-4 (bonds), 1-3, 2-4 (angles), 1-4 (dihedral);
  // left within 3.5 A: 2-5 (3 A), 3-5 (2 A), 4-5 (1 A); 1-5 is 4 A away.
  EXPECT_EQ(p.pairs(), (std::vector<std::vector<int>>{{2, 5}, {3, 5}, {4, 5}}));
  // (radius 1 + radius 2) x 0.5 for atoms 3 (type 2) and 5 (type 2): (2 + 2) x 0.5.
  EXPECT_EQ(params(p.r, 2), (std::vector<float>{2.0f, 1.0f}));
  EXPECT_EQ(header(p.r, 1), (std::vector<int>{1, 1, 1, 5, 2, 2, 0}));
  const std::string log = p.t.take_log();
  EXPECT_TRUE(has(log, "r_nonb_pair____> New soft sphere   restraints :          3")) << log;
  EXPECT_TRUE(has(log, "r_nonb_pair____> CONTACT_SHELL                :       3.50")) << log;
}

// Each case adjusts a fresh fixture before the run, so no setting carries over. The shell limit is
// strict: 2-5 is exactly 3 A apart and is dropped at a shell of 3.0. Pairs are visited from their
// lower atom, so a list holding only atom 5 finds nothing. The Coulomb case loses 2-5 because atom
// 2 has no charge.
TEST(NonbondedPairs, SwitchesShellSegmentsAndSelection) {
  struct Case {
    const char* what;
    void (*setup)(Pairs&);
    std::vector<std::vector<int>> pairs;
  };
  const Case cases[] = {
      {"1-4 pairs only", [](Pairs& p) { p.o.sphere = p.o.only14 = true, p.o.contact_shell = 10; },
       {{1, 4}}},
      {"a pair at the shell is out", [](Pairs& p) { p.o.sphere = true, p.o.contact_shell = 3.0f; },
       {{3, 5}, {4, 5}}},
      {"no pairs across segments", [](Pairs& p) { p.o.sphere = true, p.o.intersegment = false; },
       {{4, 5}}},
      {"partner must be selected", [](Pairs& p) {
         p.o.sphere = true, p.o.nonbonded_sel_atoms = 0, p.m.picatm(5, 1) = false;
       }, {}},
      {"partner need not be selected", [](Pairs& p) {
         p.o.sphere = true, p.o.nonbonded_sel_atoms = 2, p.m.picatm(5, 1) = false;
       }, {{2, 5}, {3, 5}, {4, 5}}},
      {"unselected lower atom: no visit", [](Pairs& p) {
         p.o.sphere = true, p.m.natsel[0] = 1, p.m.indats(1, 1) = 5;
       }, {}},
      {"Coulomb skips a zero charge", [](Pairs& p) { p.o.coulomb = true; }, {{3, 5}, {4, 5}}},
      {"Lennard-Jones", [](Pairs& p) { p.o.lennard_jones = true; }, {{2, 5}, {3, 5}, {4, 5}}},
  };
  for (const Case& c : cases) {
    Pairs p;
    c.setup(p);
    p.run();
    EXPECT_EQ(p.pairs(), c.pairs) << c.what;
  }
}

// The report comes once per pair, not once per atom: 2-5, 3-5 and 4-5 each need the type of atom
// 5, which gives three messages and no restraint.
TEST(NonbondedPairs, MissingAtomTypesAreReported) {
  Pairs p;
  p.o.sphere = true;
  p.m.iattyp(5) = 0;
  p.run();
  EXPECT_EQ(p.r.ncsr, 0);
  const std::vector<int> msgs = numbers(p.t.take_log());
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 597), 3);
}
