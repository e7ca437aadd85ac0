// DEFINE_SYMMETRY and MAKE_REGION on the small ubiquitin fixture.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/random.h"
#include "restraints/symmetry_region.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"
#include "state/model_common.h"
#include "state/symmetry_common.h"

namespace {

class SymRegion : public ::testing::Test {
 protected:
  void SetUp() override {
    s.exec("READ_MODEL FILE = '" + StartedRun::data("ubq12.pdb") + "'");
    ASSERT_EQ(s.run().model.natm, 94);
    // Ten atoms in each set: N CA C O CB of residues 1-2 and of 3-4.
    s.exec("PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'N CA C O CB', "
           "SELECTION_SEGMENT = '1:A' '2:A'");
    s.exec("PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'N CA C O CB', "
           "SELECTION_SEGMENT = '3:A' '4:A'");
    s.take_log();
  }
  symmetry_common& sym() { return s.run().symmetry; }
  model_common& m() { return s.run().model; }
  StartedRun s;
};

}  // namespace

TEST_F(SymRegion, GroupsAndPairs) {
  ASSERT_EQ(m().natsel[1], 10);
  ASSERT_EQ(m().natsel[2], 10);
  struct Step {
    const char* add;
    float weight;
    int groups, pairs;
  };
  const Step steps[] = {{"OFF OFF", 1.0f, 1, 10},
                        {"ON OFF", 0.5f, 2, 20},
                        {"ON ON", 2.0f, 2, 30},
                        {"OFF ON", 1.0f, 1, 10}};
  for (const Step& st : steps) {
    s.exec(std::string("DEFINE_SYMMETRY SYMMETRY_ADD = ") + st.add +
           ", SYMMETRY_WEIGHT = " + std::to_string(st.weight));
    EXPECT_EQ(sym().nsymseg, st.groups) << st.add;
    EXPECT_EQ(sym().nsymat, st.pairs) << st.add;
    EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{645}));
    if (st.pairs == 30) {
      EXPECT_EQ(sym().isymseg[1], 1);
      EXPECT_EQ(sym().isymseg[2], 11);
      EXPECT_EQ(sym().wghsym(10), 1.0f);
      EXPECT_EQ(sym().wghsym(11), 0.5f);
      EXPECT_EQ(sym().wghsym(30), 2.0f);
    }
  }
  EXPECT_EQ(sym().isymseg[1], 1);
  // Atom k of set 2 with atom k of set 3: N of residue 1 with N of residue 3.
  EXPECT_EQ(sym().iatsym1(1), 1);
  EXPECT_EQ(sym().iatsym2(1), 18);
}

TEST_F(SymRegion, AtomsBeyondTheModelMakeNoPair) {
  // A set left naming atoms of a larger model: that pair is left out.
  m().indats(10, 3) = m().natm + 1;
  s.exec("DEFINE_SYMMETRY SYMMETRY_ADD = OFF OFF");
  EXPECT_EQ(sym().nsymat, 9);
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "define__596E> Atom index outside the atoms; index:      95 atoms:      94")) << log;
  EXPECT_EQ(numbers(log), (std::vector<int>{596, 645}));
}

TEST_F(SymRegion, UnequalSetsAndFullTables) {
  s.exec("PICK_ATOMS SELECTION_SET = 3, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '3:A' '4:A'");
  s.take_log();
  s.exec("DEFINE_SYMMETRY SYMMETRY_ADD = OFF OFF");
  // Pairs only for the atoms both sets have.
  EXPECT_EQ(sym().nsymat, 2);
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{595, 645}));

  sym().nsymseg = symmetry_common::MSEGSYM;
  s.exec("DEFINE_SYMMETRY SYMMETRY_ADD = ON OFF");
  EXPECT_EQ(sym().nsymseg, symmetry_common::MSEGSYM);
  EXPECT_EQ(sym().nsymat, 2);
  EXPECT_TRUE(has(s.take_log(), "MSEGSYM"));

  sym().nsymseg = 1;
  sym().nsymat = sym().iatsym1.extent(1) - 1;
  s.exec("DEFINE_SYMMETRY SYMMETRY_ADD = ON ON");
  EXPECT_EQ(sym().nsymat, sym().iatsym1.extent(1) - 1);
  EXPECT_TRUE(has(s.take_log(), "MAXATM"));
}

TEST_F(SymRegion, RegionGrowsAroundTheSeed) {
  for (int a = 1; a <= m().natm; ++a) m().atmacc(a) = a % 2 ? 10.0f : 0.0f;  // odd atoms
  s.exec("MAKE_REGION REGION_SIZE = 12, REGION_THRESHOLD = 5.0, RAND_SEED = -7");
  int marked = 0;
  for (int a = 1; a <= m().natm; ++a) {
    EXPECT_TRUE(m().biso(a) == 0.0f || m().biso(a) == 1.0f);
    if (m().biso(a) == 1.0f) {
      ++marked;
      EXPECT_EQ(a % 2, 1) << a;
    }
  }
  EXPECT_EQ(marked, 12);
  const std::string log = s.take_log();
  EXPECT_EQ(numbers(log), (std::vector<int>{930}));
  EXPECT_TRUE(has(log, "120.0000")) << log;
  // The same negative seed gives the same region.
  std::vector<float> b(m().biso.data(), m().biso.data() + m().natm);
  s.exec("MAKE_REGION RAND_SEED = -7");
  EXPECT_EQ(std::vector<float>(m().biso.data(), m().biso.data() + m().natm), b);

  s.exec("MAKE_REGION REGION_SIZE = 1");
  int ones = 0;
  for (int a = 1; a <= m().natm; ++a) ones += m().biso(a) == 1.0f;
  EXPECT_EQ(ones, 1);
}

TEST_F(SymRegion, NearestCandidateJoinsAndTiesGoToTheLowerIndex) {
  model_common& mm = m();
  // Candidates 1..5 on a line: 1 at 0, 2 at +1, 3 at -1, 4 at +2, 5 at 10;
  // everything else is not accessible.
  for (int a = 1; a <= mm.natm; ++a) mm.atmacc(a) = 0.0f;
  const float xs[] = {0.0f, 1.0f, -1.0f, 2.0f, 10.0f};
  for (int a = 1; a <= 5; ++a) {
    mm.atmacc(a) = 1.0f;
    mm.x(a) = xs[a - 1], mm.y(a) = 0.0f, mm.z(a) = 0.0f;
  }
  // Seed candidate 1 (x = 0): 2 and 3 are equally near, 2 joins first; the
  // centroid moves to 0.5, so 3 (1.5 away) and 4 (1.5 away) tie again.
  ranlib_common rl;
  int found_seed = 0;
  for (int seed = -1; seed > -400 && !found_seed; --seed) {
    ranlib_common probe;
    int sd = seed;
    if (iran1(probe, sd, 1, 5) == 1) found_seed = seed;
  }
  ASSERT_NE(found_seed, 0);
  int seed = found_seed;
  EXPECT_EQ(make_region(mm, rl, seed, 0.5f, 3), 1);
  for (int a = 1; a <= 5; ++a) EXPECT_EQ(mm.biso(a), a <= 3 ? 1.0f : 0.0f) << a;

  // Fewer candidates than asked: all of them, with message 647.
  s.take_log();
  seed = -3;
  make_region(mm, rl, seed, 0.5f, 8);
  for (int a = 1; a <= 5; ++a) EXPECT_EQ(mm.biso(a), 1.0f) << a;
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{647, 930}));
  // No candidate at all: nothing marked, and no number drawn.
  seed = -3;
  EXPECT_EQ(make_region(mm, rl, seed, 5.0f, 4), 0);
  EXPECT_EQ(seed, -3);
  for (int a = 1; a <= mm.natm; ++a) EXPECT_EQ(mm.biso(a), 0.0f) << a;
}
