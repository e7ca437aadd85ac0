// Consistency checks.
#include <gtest/gtest.h>

#include <cmath>

#include "alignment/aln_checks.h"
#include "residues/residue_types.h"
#include "restraints/rsr_checks.h"
#include "restraints/tests/rsr_fixture.h"
#include "state/align_common.h"
#include "state/restr_common.h"
#include "state/test_run.h"


namespace {

// Holds the run that each test works on. A check's outcome is read from its return value, the
// arguments it changes and the message numbers in the log. take_log also empties the log, so each
// expectation covers just the calls since the last one.
class Checks : public ::testing::Test {
 protected:
  // The tests provoke errors on purpose, often several in one call. The high limit lets the run go
  // on so that the messages can be counted.
  void SetUp() override { t.top().i(topvar::STOP_ON_ERROR) = 99; }
  TestRun t;
};

}  // namespace

TEST_F(Checks, SpaceOfTheRestraintSet) {
  struct Case {
    int held, add, maxcns, pused, padd, mprm, aused, aadd, matm;
    bool ok;
    std::vector<int> msgs;
  };
  // Each group of three is used, added and available: restraints, then parameters, then atoms. In
  // the last row 8 + 1 restraints fit in 10, but 9 + 2 = 11 parameters and 11 atoms do not, hence
  // 223 twice.
  const Case cases[] = {
      {10, 1, 10, 0, 0, 10, 0, 0, 10, false, {223}},  // beyond MAXCNS
      {9, 1, 10, 0, 0, 10, 0, 0, 10, true, {}},      // the last of MAXCNS slots
      {8, 1, 10, 9, 1, 10, 0, 0, 10, true, {}},      // 10 of 10 parameter slots fit
      {8, 1, 10, 9, 2, 10, 9, 2, 10, false, {223, 223}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chk_rsr_space(c.held, c.add, c.maxcns, c.pused, c.padd, c.mprm, c.aused, c.aadd,
                            c.matm, "caller"),
              c.ok);
    EXPECT_EQ(numbers(t.take_log()), c.msgs);
  }
  // The loop has already taken its messages, so the first case is run again to compare the whole
  // text: 10 held + 1 added = 11 needed.
  chk_rsr_space(10, 1, 10, 0, 0, 10, 0, 0, 10, "caller");
  EXPECT_EQ(t.take_log(), "caller__223E> Too small: MAXCNS needed:      11 available:      10\n");
}

TEST_F(Checks, TypeCodesAcceptGroupZero) {
  chk_rsr_type(3, 1, 0, 10, 7, 33, 1, "rdcsr2");
  EXPECT_EQ(t.take_log(), "");
  // The first two codes may not be 0 as the third may, and 34 exceeds the third's limit of 33, so
  // all three are reported.
  chk_rsr_type(0, 0, 34, 10, 7, 33, 5, "rdcsr2");
  EXPECT_EQ(numbers(t.take_log()), (std::vector<int>{309, 310, 311}));
}

TEST_F(Checks, ModelRestraintsAndDynamicTerms) {
  chk_model(0, 5, "preppdf");
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{449});
  chk_model(0, 0, "preppdf");
  EXPECT_EQ(numbers(t.take_log()), (std::vector<int>{449, 450}));
  chk_rsr(0, 0, "preppdf");
  EXPECT_EQ(numbers(t.take_log()), (std::vector<int>{453, 454}));
  chk_rsr(3, 1, "preppdf");
  EXPECT_EQ(t.take_log(), "");
  // With no flag set there is one message; with all three set, each gives its own.
  chk_rsr_combination(false, false, false, "preppdf");
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{455});
  chk_rsr_combination(true, true, true, "preppdf");
  EXPECT_EQ(numbers(t.take_log()), (std::vector<int>{456, 457, 458}));
  // chk_schedule changes its first argument: a step of 0 is reported and becomes 5.
  int step = 0;
  chk_schedule(step, 5, "top_tes");
  EXPECT_EQ(step, 5);
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{451});
}

TEST_F(Checks, ConsistencyOfANewRestraint) {
  restr_common& r = t.run().restr;
  size_restraints(r, 10, 30, 100);
  add(r, {1, 2}, {3.0f, 0.0f});            // zero passes
  add(r, {1, 2}, {3.0f, -0.1f});           // a negative standard deviation
  // Parameters are ordered weights, means, standard deviations. The weight -0.5 and the deviation
  // -0.2 give 448 twice, and atom 9 lies beyond the 5 atoms passed to the check, which gives 299.
  add(r, {1, 9}, {0.5f, -0.5f, 1.0f, 2.0f, 0.1f, -0.2f}, FORM_MULTI_GAUSSIAN, 2);
  chk_rsr_consistency(r, 1, 5, "r_distance");
  EXPECT_EQ(t.take_log(), "");
  chk_rsr_consistency(r, 2, 5, "r_distance");
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{448});
  chk_rsr_consistency(r, 3, 5, "r_distance");
  // The log is kept in a string because two expectations read it. Routine names are cut to seven
  // characters in messages, so r_distance shows as r_dista.
  const std::string log = t.take_log();
  EXPECT_EQ(numbers(log), (std::vector<int>{448, 448, 299}));
  EXPECT_TRUE(has(log, "r_dista"));
}

TEST_F(Checks, MeansTooFarApartAreWidened) {
  restr_common& r = t.run().restr;
  size_restraints(r, 10, 30, 100);
  add(r, {1, 2}, {0.5f, 0.5f, 0.0f, 10.0f, 0.1f, 1.0f}, FORM_MULTI_GAUSSIAN, 2);
  // The means are 10 apart and the smaller spread is 0.1, a ratio of 100 against the limit of 40.
  // Both spreads grow by 100 / 40 = 2.5, to 0.25 and 2.5, which keeps their proportion.
  chk_rsr_mean(r, 1, 40.0f, "r_distance");
  EXPECT_NEAR(rstdv1(r, 1, 1), 0.25f, 1e-6);
  EXPECT_NEAR(rstdv1(r, 1, 2), 2.5f, 1e-6);
  EXPECT_EQ(numbers(t.take_log()), std::vector<int>{644});

  // Dihedral means 0.1 and 6.2 rad are about 0.18 rad apart, not 6.1.
  // Their spreads of 0.001 become d / 40.
  add(r, {1, 2, 3, 4}, {0.5f, 0.5f, 0.1f, 6.2f, 0.001f, 0.001f}, FORM_MULTI_GAUSSIAN, 2,
      FEAT_DIHEDRAL);
  chk_rsr_mean(r, 2, 40.0f, "r_dihedral");
  // The second mean is taken one turn back: 6.2 - 6.283 = -0.083, so d = 0.183 and each spread
  // becomes about 0.0046.
  const float d = std::fabs(0.1f - (6.2f - 2.0f * 3.14159265f));
  EXPECT_NEAR(d, 0.183f, 1e-3);
  EXPECT_NEAR(rstdv1(r, 2, 1), d / 40.0f, 1e-6);

  // A zero spread cannot be widened and gives no division by zero.
  add(r, {1, 2}, {0.5f, 0.5f, 0.0f, 10.0f, 0.0f, 1.0f}, FORM_MULTI_GAUSSIAN, 2);
  // Drops the message of the dihedral restraint, so that the empty log below speaks for the third
  // restraint alone.
  t.take_log();
  chk_rsr_mean(r, 3, 40.0f, "r_distance");
  EXPECT_EQ(rstdv1(r, 3, 1), 0.0f);
  EXPECT_EQ(rstdv1(r, 3, 2), 1.0f);
  EXPECT_EQ(t.take_log(), "");
}

namespace {

// Residue types A=1, C=2 ... as in the shipped library order; BLK 23.
residues_common small_library() {
  residues_common lib;
  const char* names[] = {"ALA", "CYS", "ASP"};
  // Types 4 to 22 stay unfilled, so the tests use just 1, 2, 3 and 23.
  lib.nrestyp = 23;
  for (int k = 0; k < 3; ++k) {
    lib.resstr[k + 1] = names[k];
    lib.rescrm[k + 1] = names[k];
    lib.rescod[k + 1] = "ACD"[k];
  }
  lib.rescrm[23] = "BLK";
  lib.rescod[23] = '.';
  lib.iblk = 23;
  return lib;
}

// Fills entry 1 with one letter per type; letters must be at least as long as types. The inverse
// alignment is not allocated here, so a test that needs positions sets it up itself.
void one_entry(align_common& aln, std::vector<int> types, std::string letters) {
  const int n = static_cast<int>(types.size());
  alloc(aln.nresn, {1}, {2}, false);
  alloc(aln.irestypn, {1, 1}, {n + 5, 2}, false);
  alloc(aln.ccaln, {1, 1}, {n + 5, 2}, false);
  aln.nresn(1) = n;
  for (int k = 1; k <= n; ++k) {
    aln.irestypn(k, 1) = types[k - 1];
    aln.ccaln(k, 1) = letters[k - 1];
  }
}

}  // namespace

TEST_F(Checks, SequenceOfAStructure) {
  residues_common lib = small_library();
  align_common aln;
  one_entry(aln, {1, 2, 23}, "AC.");
  const std::vector<Chars<4>> same = {Chars<4>("ALA"), Chars<4>("CYS"), Chars<4>("ASP")};
  EXPECT_EQ(chk_sequence(1, same, aln, 1, lib, "rdabrk"), 0);  // BLK matches anything
  EXPECT_EQ(t.take_log(), "");

  const std::vector<Chars<4>> two = {Chars<4>("ALA"), Chars<4>("CYS")};
  // Returns 0 for agreement, 1 for a type mismatch and 2 for differing residue counts, here 2
  // against 3.
  EXPECT_EQ(chk_sequence(1, two, aln, 1, lib, "rdabrk"), 2);
  EXPECT_EQ(numbers(t.take_log()), (std::vector<int>{903, 290}));

  // Counts that differ: the first residue that differs is named by its
  // index, alignment position, residue number in the file and both letters.
  alloc(aln.invaln, {1, 1}, {8, 2}, false);
  // Residues 1 to 3 stand at positions 3 to 5, so index and position differ in the expected text:
  // residue 2 is at position 4.
  for (int k = 1; k <= 3; ++k) aln.invaln(k, 1) = k + 2;  // after two gaps
  const std::vector<Chars<4>> skipped = {Chars<4>("ALA"), Chars<4>("ASP")};
  const std::vector<Chars<5>> numbers_read = {Chars<5>("  10 "), Chars<5>("  12A")};
  const std::vector<char> chains = {'A', 'A'};
  // Cleared before the call so that the status shows what this call alone adds.
  t.top().i(topvar::ERROR_STATUS) = 0;
  EXPECT_EQ(chk_sequence(1, skipped, aln, 1, lib, "rdabrk", numbers_read, chains), 2);
  std::string log = t.take_log();
  EXPECT_TRUE(has(log, "part at (residue index, alignment position,")) << log;
  EXPECT_TRUE(has(log, "residue number in the file, alignment letter, file letter):       2       4 12A:A C D")) << log;
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);  // 290 counts, 903 does not add
  // The structure ends first: its side of the difference is empty.
  t.top().i(topvar::ERROR_STATUS) = 0;
  EXPECT_EQ(chk_sequence(1, two, aln, 1, lib, "rdabrk", numbers_read, chains), 2);
  log = t.take_log();
  EXPECT_TRUE(has(log, "residue number in the file, alignment letter, file letter):       3       5 - . -")) << log;

  // A type mismatch fails whatever the output level; the listing needs level 4.
  const std::vector<Chars<4>> other = {Chars<4>("ASP"), Chars<4>("CYS"), Chars<4>("ASP")};
  t.top().i(topvar::OUTPUT_CONTROL, 4) = 0;
  EXPECT_EQ(chk_sequence(1, other, aln, 1, lib, "rdabrk"), 1);
  EXPECT_EQ(t.take_log(), "");
  t.top().i(topvar::OUTPUT_CONTROL, 4) = 1;
  t.top().i(topvar::ERROR_STATUS) = 0;
  EXPECT_EQ(chk_sequence(1, other, aln, 1, lib, "rdabrk"), 1);
  // The eleven characters of the listing centre on residue 1, the mismatch, with dashes for places
  // outside the sequence.
  log = t.take_log();
  EXPECT_TRUE(has(log, "STRUCTURE RES_IND  ALN_ITYP  ALN_RES  X_ITYP  X_RES"));
  EXPECT_TRUE(has(log, "-----AC.---"));
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 0);  // 291 does not count
}

TEST_F(Checks, AlignmentAgainstAModel) {
  residues_common lib = small_library();
  // Position 1 agrees and the gap at position 2 is passed over, so the messages come from
  // positions 3 and 4.
  const std::vector<int> ialn = {1, 0, 2, 4};
  const std::string letters = "A-DC";
  const std::vector<int> types = {1, 2, 3};
  chk_aln_model(ialn, std::span<const char>(letters.data(), 4), types, 3, lib, "superpose");
  // Position 3 holds residue 2 (C) under the letter D; residue 4 is beyond the model.
  EXPECT_EQ(numbers(t.take_log()), (std::vector<int>{339, 340, 339}));
}
