// PICK_RESTRAINTS: the threshold, residue-span and selected-atom tests, the
// previous selection kept with APPEND_RESTRAINTS, and the messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/threads.h"
#include "objective/tests/objective_fixture.h"
#include "restraints/make_restraints.h"
#include "restraints/pick_restraints.h"

namespace {

// Atoms 1..6 in residues 5, 5, 6, 6, 8, 9.
ObjectiveRun model() {
  return ObjectiveRun({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}},
                      {5, 5, 6, 6, 8, 9});
}

// Copies only the first nindcsr entries; whatever lies beyond that count in indcsr is not part of
// the selection.
std::vector<int> selection(const restr_common& r) {
  return std::vector<int>(r.indcsr.data(), r.indcsr.data() + r.nindcsr);
}

// Settings with wide defaults: a residue span of 0 to 1000 and one selected atom needed, so a test
// changes only the fields it is about.
struct Pick {
  std::vector<float> cutoff = std::vector<float>(33, 1.0f);
  int sel_atoms = 1;
  bool append = false;
  int lo = 0, hi = 1000;
  WorkThreads* threads = nullptr;
  PickSettings settings() const { return {cutoff, sel_atoms, append, lo, hi, threads}; }
};

}  // namespace

TEST(PickRestraints, TestsOfOneRestraint) {
  struct Case {
    const char* what;
    int form, modality, group;
    std::vector<int> atoms;
    // Laid out by form: mean then sd for form 3, phase then force for form 7, and for form 4 the
    // weights, then the means, then the sds.
    std::vector<float> params;
    float cutoff;
    int lo, hi, sel_atoms;
    std::vector<int> selected;  // atoms of selection set 1
    bool kept;
    const char* message;  // a message the test writes, or ""
  };
  const std::vector<int> all = {1, 2, 3, 4, 5, 6};
  // Both threshold tests are strict: sd 1.0 or force 1.0 against 1.0 is dropped. With several
  // components one is enough: sds 2.0 and 0.5 pass, 2.0 and 1.5 do not. The span needs just one
  // pair of atoms inside it: atoms 1 2 5 6 lie in residues 5 5 8 9, and only 8 to 9 differs by 1.
  // The number of selected atoms needed is capped at the atoms of the restraint, so 3 needed with
  // both of 2 selected is kept.
  const Case cases[] = {
      {"gaussian sd equal to the threshold", 3, 1, 1, {1, 3}, {2.0f, 1.0f}, 1.0f, 0, 99, 1, all, false, ""},
      {"gaussian sd below", 3, 1, 1, {1, 3}, {2.0f, 0.5f}, 1.0f, 0, 99, 1, all, true, ""},
      {"cosine force equal", 7, 2, 3, {1, 2, 3, 4}, {3.14f, 1.0f}, 1.0f, 0, 99, 1, all, false, ""},
      {"cosine force above", 7, 2, 3, {1, 2, 3, 4}, {3.14f, 2.0f}, 1.0f, 0, 99, 1, all, true, ""},
      {"one component below", 4, 2, 9, {1, 3}, {0.5f, 0.5f, 1.0f, 2.0f, 2.0f, 0.5f}, 1.0f, 0, 99, 1, all, true, ""},
      {"no component below", 4, 2, 9, {1, 3}, {0.5f, 0.5f, 1.0f, 2.0f, 2.0f, 1.5f}, 1.0f, 0, 99, 1, all, false, ""},
      {"undefined threshold, bad form", 11, 1, 1, {1, 3}, {2.0f, 5.0f}, -999.0f, 0, 99, 1, all, true, ""},
      {"bad form", 11, 1, 1, {1, 3}, {2.0f, 0.5f}, 1.0f, 0, 99, 1, all, false, "csrstd__235"},
      {"one atom", 3, 1, 29, {1}, {2.0f, 0.5f}, 1.0f, 0, 99, 0, all, false, ""},
      {"span 0..0, same residue", 3, 1, 1, {1, 2}, {2.0f, 0.5f}, 1.0f, 0, 0, 1, all, true, ""},
      {"span 0..0, neighbours", 3, 1, 1, {2, 3}, {2.0f, 0.5f}, 1.0f, 0, 0, 1, all, false, ""},
      {"span 1..1, dihedral 5 5 6 6", 3, 1, 3, {1, 2, 3, 4}, {2.0f, 0.5f}, 1.0f, 1, 1, 1, all, true, ""},
      {"last pair in the span", 3, 1, 3, {1, 2, 5, 6}, {2.0f, 0.5f}, 1.0f, 1, 1, 1, all, true, ""},
      {"2 needed, 1 of 2 selected", 3, 1, 1, {1, 3}, {2.0f, 0.5f}, 1.0f, 0, 99, 2, {1}, false, ""},
      {"2 needed, both selected", 3, 1, 1, {1, 3}, {2.0f, 0.5f}, 1.0f, 0, 99, 2, {1, 3}, true, ""},
      {"1 needed, 1 of 2 selected", 3, 1, 1, {1, 3}, {2.0f, 0.5f}, 1.0f, 0, 99, 1, {3}, true, ""},
      {"3 needed, all of 2 selected", 3, 1, 1, {1, 3}, {2.0f, 0.5f}, 1.0f, 0, 99, 3, {1, 3}, true, ""},
      {"0 needed, none selected", 3, 1, 1, {1, 3}, {2.0f, 0.5f}, 1.0f, 0, 99, 0, {}, true, ""},
      {"group 0", 3, 1, 0, {1, 3}, {2.0f, 0.5f}, 1.0f, 0, 99, 1, all, false, "pick_re_235"},
      {"last atom outside", 3, 1, 1, {1, 7}, {2.0f, 0.5f}, 1.0f, 0, 99, 1, all, false, "csrrng__299"},
  };
  for (const Case& c : cases) {
    ObjectiveRun f = model();
    // Leaves room for the errors of the faulty cases, so that the selection and the log can still
    // be examined after the call.
    f.top().i(topvar::STOP_ON_ERROR) = 99;
    f.add(c.form, c.modality, FEAT_DISTANCE, c.group, c.atoms, c.params);
    model_common& m = f.run().model;
    for (int a = 1; a <= 6; ++a) m.picatm(a, 1) = false;
    for (int a : c.selected) m.picatm(a, 1) = true;
    // The count has to agree with the flags set just above.
    m.natselp = static_cast<int>(c.selected.size());
    Pick p;
    std::fill(p.cutoff.begin(), p.cutoff.end(), c.cutoff);
    p.lo = c.lo, p.hi = c.hi, p.sel_atoms = c.sel_atoms;
    // Empties the log, so that the searches below see only what the pick writes.
    f.t.take_log();
    pick_restraints(f.run().restr, m, p.settings());
    EXPECT_EQ(f.run().restr.nindcsr, c.kept ? 1 : 0) << c.what;
    const std::string log = f.t.log();
    if (*c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << c.what << "\n" << log;
    }
    // Checked in both directions: a case that expects no 235 message fails if one turns up, which
    // the search above would miss.
    EXPECT_EQ(log.find("_235") != std::string::npos, std::string(c.message).find("235") != std::string::npos)
        << c.what;
  }
}

// APPEND_RESTRAINTS keeps what was selected, once each and in restraint
// order, whatever the tests say; without it the old selection does not
// matter.
TEST(PickRestraints, AppendAndMessages) {
  ObjectiveRun f = model();
  restr_common& r = f.run().restr;
  // Restraints 1 and 2 have sd 5.0 and fail the threshold of 1.0; 3 and 4 have 0.5 and pass.
  for (int k = 0; k < 4; ++k) f.add(3, 1, FEAT_DISTANCE, 1, {1, 3}, {2.0f, k < 2 ? 5.0f : 0.5f});
  r.nindcsr = 3;
  // Out of order and with 2 given twice: the result must hold 1 and 2 once each, ahead of the
  // newly picked 3 and 4.
  r.indcsr(1) = 2, r.indcsr(2) = 1, r.indcsr(3) = 2;
  Pick p;
  p.append = true;
  pick_restraints(r, f.run().model, p.settings());
  EXPECT_EQ(selection(r), (std::vector<int>{1, 2, 3, 4}));
  r.nindcsr = 1;
  r.indcsr(1) = 1;
  p.append = false;
  f.t.take_log();
  pick_restraints(r, f.run().model, p.settings());
  EXPECT_EQ(selection(r), (std::vector<int>{3, 4}));
  // Compares the whole log, so any further message fails the test too.
  EXPECT_EQ(f.t.take_log(), "pick_re_612_> Selected atoms, selected restraints:       6       2\n");
}

TEST(PickRestraints, EmptySet) {
  ObjectiveRun empty = model();
  // The temporary Pick lives until the call returns, so its thresholds stay valid throughout.
  pick_restraints(empty.run().restr, empty.run().model, Pick().settings());
  EXPECT_EQ(empty.count("pick_re_612"), 1);
  EXPECT_EQ(empty.count("pick_re_613W>"), 1);
}

// A set of several blocks is tested on the threads: the same selection, and
// the messages of its faulty restraints in restraint order, as one thread
// gives.
TEST(PickRestraints, ThreadsPickWhatOneThreadPicks) {
  WorkThreads one(1), pool(3);
  std::vector<int> picked[2];
  std::string logs[2];
  for (int with_threads : {0, 1}) {
    ObjectiveRun f = model();
    f.top().i(topvar::STOP_ON_ERROR) = 99;
    // Two atoms and two parameters for each of the 40000 restraints.
    ensure_restraint_room(f.run(), 40000, 80000, 80000);
    for (int k = 1; k <= 40000; ++k) {
      // Every 7th sd above the threshold; a group out of range and an atom
      // outside the model in the first and the last blocks.
      const int group = k == 5 || k == 39990 ? 0 : 1;
      const int atom = k == 20000 || k == 39997 ? 7 : 3;
      f.add(3, 1, FEAT_DISTANCE, group, {1, atom}, {2.0f, k % 7 == 0 ? 5.0f : 0.5f});
    }
    Pick p;
    p.threads = with_threads ? &pool : &one;
    f.t.take_log();
    pick_restraints(f.run().restr, f.run().model, p.settings());
    // Copied out because the run ends with this turn of the loop.
    picked[with_threads] = selection(f.run().restr);
    logs[with_threads] = f.t.take_log();
  }
  // 40000 / 7 gives 5714 restraints with too large an sd. None of the four faulty ones (5, 20000,
  // 39990, 39997) is a multiple of 7, so none is subtracted twice, and 34282 remain.
  EXPECT_EQ(picked[0].size(), 40000u - 40000u / 7 - 4u);
  EXPECT_EQ(picked[1], picked[0]);
  EXPECT_EQ(logs[1], logs[0]);
  // Restraint 5 has the bad group and 20000 the first bad atom, so restraint order puts the group
  // message first.
  EXPECT_LT(logs[0].find("pick_re_235"), logs[0].find("csrrng__299")) << logs[0];
}
