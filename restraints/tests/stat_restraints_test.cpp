// MAKE_RESTRAINTS from the feature tables (dihedral classes, phi-psi
// binormal) on residues 1-36 of horse cytochrome c aligned with itself, and
// the secondary-structure restraints ALPHA, STRAND and SHEET.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "features/dihedrals.h"
#include "features/structure_view.h"
#include "residues/dihedral_library.h"
#include "restraints/dihedral_restraints.h"
#include "restraints/omega_checks.h"
#include "restraints/restraint_set.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"
#include "state/cmpcsr_common.h"
#include "state/model_common.h"
#include "state/qfx_qfx_common.h"
#include "state/restr_common.h"

namespace {

class StatRsr : public ::testing::Test {
 protected:
  void SetUp() override {
    s.exec("READ_MODEL FILE = '" + StartedRun::data("cyt36.pdb") + "'");
    ASSERT_EQ(s.run().model.nres, 36);
    s.exec("SET ATOM_FILES_DIRECTORY = '" + std::string(TESSARIN_SOURCE_DIR) + "/restraints/tests/data'");
    s.exec("READ_ALIGNMENT FILE = '" + StartedRun::data("cyt36.ali") + "', ALIGN_CODES = 'cyt36' 'target'");
    s.exec("SET SPLINE_ON_SITE = OFF");
    s.take_log();
  }
  restr_common& r() { return s.run().restr; }
  const model_common& m() { return s.run().model; }

  // The dihedral angle (radians) of a restraint's four atoms in the model.
  float angle(int i) {
    const std::vector<int> a = atoms(r(), i);
    const model_common& mm = m();
    const auto n = static_cast<std::size_t>(mm.natm);
    return dihedral(FloatSpan(mm.x.data(), n), FloatSpan(mm.y.data(), n), FloatSpan(mm.z.data(), n), a[0], a[1], a[2], a[3]);
  }
  // Mean of the heaviest component of restraint i (forms 3 and 4).
  float heaviest_mean(int i) {
    const std::vector<float> p = params(r(), i);
    const int n = r().itcsr(2, i);
    if (r().itcsr(1, i) == FORM_GAUSSIAN) return p[0];
    int k = 0;
    for (int c = 1; c < n; ++c)
      if (p[static_cast<std::size_t>(c)] > p[static_cast<std::size_t>(k)]) k = c;
    return p[static_cast<std::size_t>(n + k)];
  }
  // Residue of a restraint's second atom (the residue of a dihedral's N or
  // CA, so the residue the dihedral belongs to).
  int residue(int i) { return m().iresatm(atoms(r(), i)[1]); }
  std::map<int, int> groups() {
    std::map<int, int> g;
    for (int i = 1; i <= r().ncsr; ++i) ++g[r().itcsr(4, i)];
    return g;
  }
  StartedRun s;
};

float wrap(float a) { return std::remainder(a, 6.2831853f); }

}  // namespace

TEST_F(StatRsr, Chi1FromTheNativeTemplateFollowsItsClasses) {
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'CHI1_DIHEDRAL'");
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "getdata_643_> Structure accepted: cyt36")) << log;
  // Every residue but the 6 glycines and the alanine has a CHI1.
  ASSERT_EQ(r().ncsr, 29);
  EXPECT_EQ(r().nindcsr, 29);
  int near = 0;
  for (int i = 1; i <= r().ncsr; ++i) {
    EXPECT_EQ(r().itcsr(3, i), FEAT_DIHEDRAL);
    EXPECT_EQ(r().itcsr(4, i), GRP_CHI1);
    if (std::fabs(wrap(angle(i) - heaviest_mean(i))) < 1.0472f) ++near;  // 60 degrees
  }
  // Identical template: the heaviest class is the native one.
  EXPECT_GE(near, 27) << near;

  // Without the templates: the library's weights of the residue type.
  s.exec("MAKE_RESTRAINTS BASIS_PDF_ONLY = ON, RELATIVE_WEIGHT_CUT = 0.0");
  ASSERT_EQ(r().ncsr, 29);
  const dihlib_common& lib = s.run().dihlib();
  for (int i = 1; i <= r().ncsr; ++i) {
    const int t = m().irestyp(residue(i));
    const int n = lib.ndcls[t][5];
    ASSERT_EQ(r().itcsr(2, i), n);
    for (int c = 1; c <= n; ++c) EXPECT_NEAR(params(r(), i)[static_cast<std::size_t>(c - 1)], lib.dclv3[t][5][c], 1e-4);
  }
  // A cut above every ratio but the heaviest's: one Gaussian each.
  s.exec("MAKE_RESTRAINTS RELATIVE_WEIGHT_CUT = 0.99");
  for (int i = 1; i <= r().ncsr; ++i) EXPECT_EQ(header(r(), i)[0], FORM_GAUSSIAN);
}

TEST_F(StatRsr, SelectedAtomsAndSplines) {
  s.exec("PICK_ATOMS SELECTION_SET = 1, ATOM_TYPES = 'N CA CB', SELECTION_SEGMENT = '1:A' '36:A'");
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'CHI1_DIHEDRAL', RESTRAINT_SEL_ATOMS = 3");
  EXPECT_EQ(r().ncsr, 29);
  s.exec("MAKE_RESTRAINTS RESTRAINT_SEL_ATOMS = 4");
  EXPECT_EQ(r().ncsr, 0);
  s.exec("PICK_ATOMS SELECTION_SET = 1, ATOM_TYPES = 'ALL', SELECTION_SEGMENT = '1:A' '36:A'");
  s.exec("MAKE_RESTRAINTS SPLINE_ON_SITE = ON, RELATIVE_WEIGHT_CUT = 0.0");
  ASSERT_EQ(r().ncsr, 29);
  for (int i = 1; i <= r().ncsr; ++i) {
    const int form = r().itcsr(1, i);
    EXPECT_TRUE(form == FORM_CUBIC_SPLINE || form == FORM_GAUSSIAN) << i;
  }
}

TEST_F(StatRsr, OmegaReplacesTheSelectedPeptideRestraints) {
  // A selected restraint on O, C of residue 5 and N, CA of residue 6, and one
  // on more atoms that include them.
  const StructView v = structure_of(m()).lookup();
  const int o = indxatm("O", 5, v), c = indxatm("C", 5, v), n = indxatm("N", 6, v), ca = indxatm("CA", 6, v);
  size_restraints(r(), 100, 400, 400);
  add(r(), {ca, n, c, o}, {3.1416f, 0.1f}, FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 3);
  add(r(), {o, c, n, ca, 1}, {1.0f, 0.1f}, FORM_GAUSSIAN, 1, FEAT_DISTANCE, 3);
  s.take_log();
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'OMEGA_DIHEDRAL', APPEND_RESTRAINTS = ON");
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "omgdel__425_> Omega restraints taken out of the selection:       1")) << log;
  // 35 peptide bonds; restraint 1 stays in the set, unselected.
  EXPECT_EQ(r().ncsr, 2 + 35);
  EXPECT_EQ(r().nindcsr, 1 + 35);
  EXPECT_EQ(selection(r())[0], 2);
  EXPECT_EQ(selection(r())[1], 3);
  EXPECT_EQ(groups()[GRP_OMEGA], 35);
  EXPECT_EQ(count_message(log, 424), 0);  // all trans

  // omgchk: a mean of 1e-6 is zero, 1e-5 is not; the heavier component counts.
  restr_common& rr = r();
  rr.ncsr = rr.nprmcns = rr.natcsr = rr.nindcsr = 0;
  add(rr, {o, c, n, ca}, {0.000001f, 0.1f}, FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 13);
  add(rr, {o, c, n, ca}, {0.00001f, 0.1f}, FORM_GAUSSIAN, 1, FEAT_DIHEDRAL, 13);
  add(rr, {o, c, n, ca}, {0.7f, 0.3f, 0.0f, 3.14f, 0.1f, 0.1f}, FORM_MULTI_GAUSSIAN, 2, FEAT_DIHEDRAL, 13);
  add(rr, {o, c, n, ca}, {0.7f, 0.3f, 3.14f, 0.0f, 0.1f, 0.1f}, FORM_MULTI_GAUSSIAN, 2, FEAT_DIHEDRAL, 13);
  add(rr, {o, c, n, ca}, {0.5f, 0.5f, 0.0f, 0.0f, 0.1f, 0.1f}, FORM_MULTI_GAUSSIAN, 2, FEAT_DIHEDRAL, 13);
  s.take_log();
  omgchk(rr, m(), 0);
  EXPECT_EQ(count_message(s.take_log(), 424), 2);
}

TEST_F(StatRsr, PhiPsiBinormal) {
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'PHI-PSI_BINORMAL', RELATIVE_WEIGHT_CUT = 0.0");
  // The first residue has no PHI, the last no PSI.
  ASSERT_EQ(r().ncsr, 34);
  EXPECT_EQ(residue(1), 2);
  EXPECT_EQ(residue(34), 35);
  for (int i = 1; i <= r().ncsr; ++i) {
    const std::vector<int> h = header(r(), i);
    EXPECT_EQ(h[0], FORM_MULTI_BINORMAL);
    EXPECT_EQ(h[2], FEAT_DIHEDRAL_PAIR);
    EXPECT_EQ(h[3], GRP_PHI_PSI_BINORMAL);
    EXPECT_EQ(h[4], 8);
    EXPECT_EQ(h[5], 6 * h[1]);
  }
  // No template information and mode 4: every weight is 0, nothing is left.
  s.exec("MAKE_RESTRAINTS BASIS_PDF_ONLY = ON, BINORMAL_MODE = 4");
  EXPECT_EQ(r().ncsr, 0);
  // A mode outside 1..4: message 235 for each residue, no restraint.
  s.take_log();
  s.exec("MAKE_RESTRAINTS BINORMAL_MODE = 7");
  EXPECT_EQ(r().ncsr, 0);
  EXPECT_EQ(count_message(s.take_log(), 235), 34);
  // Mode 1: the prior weights of the residue type, 5 classes before pruning.
  s.exec("MAKE_RESTRAINTS BINORMAL_MODE = 1, RELATIVE_WEIGHT_CUT = 0.0");
  ASSERT_EQ(r().ncsr, 34);
  const cmpcsr_common& c = s.run().cmpcsr;
  const int t = m().irestyp(2);
  EXPECT_EQ(r().itcsr(2, 1), 5);
  EXPECT_NEAR(params(r(), 1)[0], c.wght1(1, t), 1e-5);
}

TEST_F(StatRsr, ModelAndTargetMustMatch) {
  const std::string ali = ::testing::TempDir() + "/cyt36_mut.ali";
  std::ofstream(ali) << ">P1;cyt36\nstructureX:cyt36:1:A:36:A::::\nGDVEKGKKIFVQKCAQCHTVEKGGKHKTGPNLHGLF*\n"
                        ">P1;target\nsequence:target::::::::\nGDVEWGKKIFVQKCAQCHTVEKGGKHKTGPNLHGLF*\n";
  s.exec("READ_ALIGNMENT FILE = '" + ali + "', ALIGN_CODES = 'cyt36' 'target'");
  s.take_log();
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'CHI1_DIHEDRAL'");
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "qfxrsr__721E>")) << log;
  EXPECT_EQ(r().ncsr, 0);
}

TEST_F(StatRsr, Alpha) {
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'ALPHA', RESIDUE_IDS = '1:A' '10:A'");
  EXPECT_TRUE(has(s.take_log(), "r_alpha_427_> Alpha-helix restraints for residues:       1      10"));
  // Binormals on residues 2..10, O-N for i = 1..6, 8 + 7 + ... + 1 CA-CA and
  // as many O-O pairs, 8 + 7 + 6 + 5 + 4 O-CA pairs.
  std::map<int, int> g = groups();
  EXPECT_EQ(g[GRP_PHI_PSI_BINORMAL], 9);
  EXPECT_EQ(g[GRP_HBOND], 6);
  EXPECT_EQ(g[GRP_HELIX_DISTANCE], 36 + 36 + 30);
  EXPECT_EQ(r().ncsr, r().nindcsr);
  // The first restraint: helix class of residue 2.
  const cmpcsr_common& c = s.run().cmpcsr;
  const int t = m().irestyp(2);
  EXPECT_EQ(header(r(), 1), (std::vector<int>{FORM_MULTI_BINORMAL, 1, FEAT_DIHEDRAL_PAIR, GRP_PHI_PSI_BINORMAL, 8, 6, 0}));
  EXPECT_EQ(params(r(), 1), (std::vector<float>{1.0f, c.mnchtab1(1, 1, t), c.mnchtab1(1, 2, t), c.mnchtab3(1, 1, t),
                                                c.mnchtab3(1, 2, t), c.mnchtab2(1, t)}));
  // The hydrogen bond O(1)-N(5), then the first CA-CA pair.
  const int hb = 10;
  EXPECT_EQ(m().atmnam(atoms(r(), hb)[0]), "O");
  EXPECT_EQ(m().atmnam(atoms(r(), hb)[1]), "N");
  EXPECT_EQ(m().iresatm(atoms(r(), hb)[0]), 1);
  EXPECT_EQ(m().iresatm(atoms(r(), hb)[1]), 5);
  EXPECT_EQ(params(r(), hb), (std::vector<float>{2.96f, 0.11f}));
  EXPECT_EQ(params(r(), hb + 6), (std::vector<float>{5.4f, 0.1f}));

  // Four residues: no hydrogen bond, pairs of separation 2 and 3 only.
  s.exec("MAKE_RESTRAINTS RESIDUE_IDS = '11:A' '14:A'");
  g = groups();
  EXPECT_EQ(g[GRP_PHI_PSI_BINORMAL], 4);
  EXPECT_EQ(g[GRP_HBOND], 0);
  EXPECT_EQ(g[GRP_HELIX_DISTANCE], 9);
  // A residue that does not exist: message 277, nothing made.
  s.take_log();
  s.exec("MAKE_RESTRAINTS RESIDUE_IDS = '11:A' '99:A'");
  EXPECT_EQ(r().ncsr, 0);
  EXPECT_EQ(count_message(s.take_log(), 277), 1);
}

TEST_F(StatRsr, Strand) {
  s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'STRAND', RESIDUE_IDS = '5:A' '10:A'");
  ASSERT_EQ(r().ncsr, 6);
  std::vector<std::vector<float>> forward;
  for (int i = 1; i <= 6; ++i) forward.push_back(params(r(), i));
  // Given last-first: the same restraints in reverse order.
  s.exec("MAKE_RESTRAINTS RESIDUE_IDS = '10:A' '5:A'");
  ASSERT_EQ(r().ncsr, 6);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(params(r(), i), forward[static_cast<std::size_t>(6 - i)]);
  EXPECT_EQ(residue(1), 10);
  // PRO 30 takes class P, its neighbours class B.
  s.exec("MAKE_RESTRAINTS RESIDUE_IDS = '29:A' '31:A'");
  ASSERT_EQ(r().ncsr, 3);
  const cmpcsr_common& c = s.run().cmpcsr;
  const std::string& sym = s.run().qfx_qfx.mnchsym;
  const int b = static_cast<int>(sym.find('B')) + 1, p = static_cast<int>(sym.find('P')) + 1;
  EXPECT_EQ(params(r(), 2)[1], c.mnchtab1(p, 1, m().irestyp(30)));
  EXPECT_EQ(params(r(), 1)[1], c.mnchtab1(b, 1, m().irestyp(29)));
}

TEST_F(StatRsr, SheetWalks) {
  struct Case {
    int length;
    std::vector<std::string> pairs;  // "N10-O30": atom names and residues
  };
  const Case cases[] = {
      {4, {"N10-O30", "O10-N32", "N12-O32", "O12-N34"}},
      {-4, {"N10-O30", "O10-N30", "N12-O28", "O12-N28"}},
      {1, {"N10-O30"}},
      {0, {"N10-O30"}},
  };
  for (const Case& k : cases) {
    s.exec("MAKE_RESTRAINTS RESTRAINT_TYPE = 'SHEET', ATOM_IDS = 'N:10:A' 'O:30:A', SHEET_LENGTH = " +
           std::to_string(k.length));
    std::vector<std::string> got;
    for (int i = 1; i <= r().ncsr; ++i) {
      const std::vector<int> a = atoms(r(), i);
      got.push_back(std::string(m().atmnam(a[0]).trimmed()) + std::to_string(m().iresatm(a[0])) + "-" +
                    std::string(m().atmnam(a[1]).trimmed()) + std::to_string(m().iresatm(a[1])));
      EXPECT_FLOAT_EQ(params(r(), i)[0], k.length > 0 ? 2.92f : 2.91f);
    }
    EXPECT_EQ(got, k.pairs) << k.length;
  }
  EXPECT_TRUE(has(s.take_log(), "r_sheet_435_> Antiparallel sheet restraints; steps:       0"));
  // Past the chain end the missing steps are skipped.
  s.exec("MAKE_RESTRAINTS ATOM_IDS = 'N:30:A' 'O:34:A', SHEET_LENGTH = 4");
  // N30-O34, O30-N36; then N32 with the O of the last residue, which the
  // model names OT1, and O32 with residue 38, which does not exist.
  EXPECT_EQ(r().ncsr, 2);
  // Errors: an atom that is not there, a pair that is not N-O, three atoms.
  s.take_log();
  s.exec("MAKE_RESTRAINTS ATOM_IDS = 'N:99:A' 'O:30:A'");
  EXPECT_EQ(r().ncsr, 0);
  s.exec("MAKE_RESTRAINTS ATOM_IDS = 'CA:10:A' 'O:30:A', SHEET_LENGTH = 1");
  s.exec("MAKE_RESTRAINTS ATOM_IDS = 'N:10:A' 'O:30:A' 'N:12:A'");
  const std::string log = s.take_log();
  EXPECT_EQ(count_message(log, 432), 1);
  EXPECT_EQ(count_message(log, 433), 1);
  EXPECT_EQ(count_message(log, 426), 1);
}
