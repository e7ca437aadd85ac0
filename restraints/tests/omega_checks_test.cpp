// The omega checks around restraint derivation: restraints on O, C of a
// residue and N, CA of the next leave the selection; new dihedral
// restraints of zero mean are reported.
#include <gtest/gtest.h>

#include <vector>

#include "objective/tests/objective_fixture.h"
#include "restraints/omega_checks.h"

namespace {

// Residues 1 and 2 of chain A with the atoms N CA C O each.
struct TwoResidues : ObjectiveRun {
  explicit TwoResidues(bool with_o = true)
      : ObjectiveRun({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0},
                      {6, 0, 0}, {7, 0, 0}},
                     {1, 1, 1, 1, 2, 2, 2, 2}) {
    name(with_o);
  }
  void name(bool with_o) {
  model_common& m = run().model;
  const char* names[] = {"N", "CA", "C", with_o ? "O" : "OXX", "N", "CA", "C", "O"};
  for (int a = 1; a <= 8; ++a) m.atmnam(a) = names[a - 1];
  m.resnum(1) = "    1";
  m.resnum(2) = "    2";
  m.resnam(1) = "ALA";
  m.resnam(2) = "GLY";
  m.chain(1) = m.chain(2) = 'A';
  }
};

std::vector<int> selection(const restr_common& r) {
  return std::vector<int>(r.indcsr.data(), r.indcsr.data() + r.nindcsr);
}

}  // namespace

TEST(OmegaChecks, RestraintsOnTheOmegaAtomsLeaveTheSelection) {
  TwoResidues f;
  restr_common& r = f.run().restr;
  f.add(FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 13, {4, 3, 5, 6}, {3.14f, 0.1f});  // O C N CA
  f.add(FORM_COSINE, 2, FEAT_DIHEDRAL, 3, {6, 5, 3, 4}, {3.14f, 10.0f});    // same atoms
  f.add(FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 3, {2, 3, 5, 6}, {3.14f, 0.1f});   // CA C N CA
  f.add(FORM_INERT, 0, FEAT_MIN_DISTANCE, 3, {4, 3, 5, 6, 7}, {});          // five atoms
  omgdel(r, f.run().model);
  EXPECT_EQ(selection(r), (std::vector<int>{3, 4}));
  EXPECT_EQ(r.ncsr, 4);
  EXPECT_EQ(f.count("omgdel__425_> Omega restraints taken out of the selection:       2"), 1);
}

// An atom that is not found leaves the selection alone and does not count
// as an error; a model of one residue has no pair.
TEST(OmegaChecks, MissingAtomsAndSingleResidues) {
  TwoResidues f(false);
  restr_common& r = f.run().restr;
  f.add(FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 13, {4, 3, 5, 6}, {3.14f, 0.1f});
  omgdel(r, f.run().model);
  EXPECT_EQ(selection(r), (std::vector<int>{1}));
  EXPECT_EQ(f.count("delete__442E>"), 1);
  EXPECT_EQ(f.count("O:    1:A"), 1);
  EXPECT_EQ(f.top().i(topvar::ERROR_STATUS), 0);
  f.run().model.nres = 1;
  omgdel(r, f.run().model);
  EXPECT_EQ(f.count("omgdel__425_> Omega restraints taken out of the selection:       0"), 2);
}

// A residue without C, or a next one without N (a block residue, a water),
// makes no peptide bond: there is no omega, and nothing to report.
TEST(OmegaChecks, NoPeptideBondNoOmega) {
  for (const int atom : {3, 5}) {
    TwoResidues f;
    f.run().model.atmnam(atom) = "FE";
    restr_common& r = f.run().restr;
    f.add(FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 13, {4, 3, 5, 6}, {3.14f, 0.1f});
    omgdel(r, f.run().model);
    EXPECT_EQ(selection(r), (std::vector<int>{1}));
    EXPECT_EQ(f.count("442"), 0) << atom;
    EXPECT_EQ(f.count("omgdel__425_> Omega restraints taken out of the selection:       0"), 1);
  }
}

TEST(OmegaChecks, ZeroMeansAreReported) {
  struct Case {
    int form, modality;
    std::vector<float> params;
    bool reported;
  };
  const Case cases[] = {
      {FORM_GAUSSIAN, 1, {0.000001f, 0.1f}, true},
      {FORM_GAUSSIAN, 1, {0.00001f, 0.1f}, false},
      {FORM_MULTI_GAUSSIAN, 2, {0.7f, 0.3f, 0.0f, 3.14f, 0.1f, 0.1f}, true},
      {FORM_MULTI_GAUSSIAN, 2, {0.7f, 0.3f, 3.14f, 0.0f, 0.1f, 0.1f}, false},
      {FORM_MULTI_GAUSSIAN, 2, {0.3f, 0.7f, 3.14f, 0.0f, 0.1f, 0.1f}, true},
      {FORM_MULTI_GAUSSIAN, 2, {0.5f, 0.5f, 0.0f, 0.0f, 0.1f, 0.1f}, false},
      {FORM_MULTI_GAUSSIAN, 3, {0.5f, 0.3f, 0.2f, 0.0f, 0.0f, 0.0f, 0.1f, 0.1f, 0.1f}, false},
  };
  for (const Case& c : cases) {
    TwoResidues f;
    f.add(c.form, c.modality, FEAT_DIHEDRAL, 13, {2, 3, 5, 6}, c.params);
    omgchk(f.run().restr, f.run().model, 0);
    EXPECT_EQ(f.count("omgchk__424W>"), c.reported ? 1 : 0) << c.params[0];
  }
  // Only the restraints after the first nbefore are looked at; one that
  // starts in the last residue names no residue beyond the model.
  TwoResidues f;
  f.add(FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 13, {2, 3, 5, 6}, {0.0f, 0.1f});
  f.add(FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 13, {6, 7, 8, 5}, {0.0f, 0.1f});
  omgchk(f.run().restr, f.run().model, 1);
  EXPECT_EQ(f.count("omgchk__424W>"), 1);
  EXPECT_EQ(f.count("       2       3       6       7       8       5     2  GLY"), 1);
}
