// The restraint file: both forms written and read back, the exact layout,
// wide and odd values, bad lines, USER identifiers and pseudo atoms, and
// READ_RESTRAINTS / WRITE_RESTRAINTS.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "restraints/restraint_file.h"
#include "restraints/splines.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"
#include "state/model_common.h"
#include "state/pseudo_common.h"
#include "state/restr_common.h"

namespace {

std::string temp(const std::string& stem) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return testing::TempDir() + "/" + info->test_suite_name() + "_" + info->name() + "_" + stem;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string write_temp(const std::string& stem, const std::string& text) {
  const std::string path = temp(stem);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// One restraint of every form on atoms of the ubq12 model (94 atoms).
void every_form(restr_common& r) {
  add(r, {2, 10}, {3.8f, 0.1f}, FORM_GAUSSIAN, 1, FEAT_DISTANCE, 9);
  add(r, {2, 19}, {5.0f, 1.0f}, FORM_LOWER_BOUND, 1, FEAT_DISTANCE, 5);
  add(r, {2, 27}, {12.0f, 0.5f}, FORM_UPPER_BOUND, 1, FEAT_DISTANCE, 27);
  add(r, {1, 2, 3}, {1.9373f, 0.0533f}, FORM_GAUSSIAN, 1, FEAT_ANGLE, 2);
  add(r, {2, 19}, {0.3f, 0.7f, 5.25f, 6.5f, 0.4f, 0.8f}, FORM_MULTI_GAUSSIAN, 2, FEAT_DISTANCE, 9);
  add(r, {5, 30}, {123.4567f, -98.7654f}, FORM_LENNARD_JONES, 1, FEAT_DISTANCE, 6);
  add(r, {5, 30}, {-0.51f, 0.31f}, FORM_COULOMB, 1, FEAT_DISTANCE, 7);
  add(r, {1, 2, 3, 4}, {3.1415927f, 10.0f}, FORM_COSINE, 3, FEAT_DIHEDRAL, 3);
  add(r, {7}, {}, FORM_INERT, 1, FEAT_ATOM_VALUE, 0);
  add(r, {1, 2, 3, 4, 2, 3, 4, 9}, {0.6f, 0.4f, -1.2f, 2.1f, -1.1f, -0.7f, 0.3f, 0.2f, 0.25f, 0.2f, 0.1f, -0.2f},
      FORM_MULTI_BINORMAL, 2, FEAT_DIHEDRAL_PAIR, 25);
  // A spline of 3 points: first value, min, max, step, two slopes, values,
  // second derivatives.
  add(r, {2, 40}, {0.0f, 3.0f, 4.0f, 0.5f, -1.0f, 2.0f, 1.0f, 0.0f, 1.0f, 0.0f, 4.0f, 0.0f},
      FORM_CUBIC_SPLINE, 3, FEAT_DISTANCE, 9);
  r.itcsr(HDR_SPARE, 10) = 4;  // the binormal's spare word, kept as it is
}

class RsrFile : public ::testing::Test {
 protected:
  void SetUp() override {
    s.exec("READ_MODEL FILE = '" + StartedRun::data("ubq12.pdb") + "'");
    ASSERT_EQ(s.run().model.natm, 94);
    size_restraints(r(), 200, 600, 3000);
    s.take_log();
  }
  restr_common& r() { return s.run().restr; }
  RsrFileRecords rec() { return {s.run().restr, s.run().pseudo, s.run().model}; }

  // The restraints in selection order, as header, atoms and parameters.
  struct Copy {
    std::vector<std::vector<int>> headers, atoms;
    std::vector<std::vector<float>> params;
  };
  Copy copy() {
    Copy c;
    for (int n = 1; n <= r().nindcsr; ++n) {
      const int i = r().indcsr(n);
      c.headers.push_back(header(r(), i));
      c.atoms.push_back(atoms(r(), i));
      c.params.push_back(params(r(), i));
    }
    return c;
  }
  static void expect_same(const Copy& a, const Copy& b) {
    ASSERT_EQ(a.headers.size(), b.headers.size());
    for (std::size_t k = 0; k < a.headers.size(); ++k) {
      EXPECT_EQ(a.headers[k], b.headers[k]) << "restraint " << k + 1;
      EXPECT_EQ(a.atoms[k], b.atoms[k]) << "restraint " << k + 1;
      ASSERT_EQ(a.params[k].size(), b.params[k].size()) << "restraint " << k + 1;
      for (std::size_t p = 0; p < a.params[k].size(); ++p)
        EXPECT_NEAR(a.params[k][p], b.params[k][p], 1e-4 * std::max(1.0f, std::fabs(a.params[k][p])))
            << "restraint " << k + 1 << " parameter " << p + 1;
    }
  }

  StartedRun s;
};

}  // namespace

TEST_F(RsrFile, EveryFormReadsBackInBothForms) {
  every_form(r());
  r().nexcl = 2;
  r().iexcl[0] = {3, 9};
  r().iexcl[1] = {4, 80};
  pseudo_common& p = s.run().pseudo;
  p.npsd = 1, p.natpsd = 3, p.iapsd[0] = 95, p.itpsd[0] = 1, p.nindpsd[0] = 3, p.ipsd[0] = 1;
  p.indpsd[0] = 5, p.indpsd[1] = 6, p.indpsd[2] = 7;
  add(r(), {2, 95}, {4.0f, 0.2f});
  // Selection order is what is written: deselect restraint 3, keep the rest.
  r().indcsr(3) = 0;
  rmrsrs(r());
  const Copy before = copy();

  for (const char* form : {"NATIVE", "user"}) {
    const std::string path = temp(form);
    ASSERT_TRUE(write_restraints(14, path, form, rec()));
    read_restraints(11, path, false, false, rec());
    const std::string log = s.take_log();
    const bool user = std::string(form) == "user";
    Copy after = copy();
    if (user) {
      // A USER file names the pseudo atom "PSD", which no model atom is.
      EXPECT_TRUE(has(log, "rdcsr1__306W>")) << log;
      Copy expected = before;
      expected.headers.pop_back(), expected.atoms.pop_back(), expected.params.pop_back();
      expect_same(expected, after);
      EXPECT_EQ(r().nexcl, 0);  // "E" and "P" lines are skipped
      EXPECT_EQ(s.run().pseudo.npsd, 0);
    } else {
      EXPECT_TRUE(has(log, "rdcsrs__304_>")) << log;
      expect_same(before, after);
      EXPECT_EQ(r().nexcl, 2);
      EXPECT_EQ(r().iexcl[1], (std::array<int, 2>{4, 80}));
      EXPECT_EQ(s.run().pseudo.npsd, 1);
      EXPECT_EQ(s.run().pseudo.indpsd[2], 7);
      // Every restraint read is selected, in file order.
      EXPECT_EQ(selection(r()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
      // Back to the set as it was for the USER pass.
      r().ncsr = 0, r().natcsr = 0, r().nprmcns = 0, r().nindcsr = 0;
      every_form(r());
      add(r(), {2, 95}, {4.0f, 0.2f});
      r().indcsr(3) = 0;
      rmrsrs(r());
    }
  }
}

// The exact layout of both forms.
TEST_F(RsrFile, LayoutOfBothForms) {
  add(r(), {2, 10}, {3.8f, 0.1f}, FORM_GAUSSIAN, 1, FEAT_DISTANCE, 9);
  add(r(), {1, 2, 3}, {123456.0f, -0.5f}, FORM_GAUSSIAN, 1, FEAT_ANGLE, 2);
  add(r(), {2, 19}, {99999.0f, 12345.5f, -1234.5f}, FORM_INERT, 1, FEAT_DISTANCE, 1000);
  r().nexcl = 1;
  r().iexcl[0] = {4, 123456};
  const std::string native = temp("native.rsr"), user = temp("user.rsr");
  write_restraints(14, native, "", rec());
  write_restraints(14, user, "USER", rec());
  EXPECT_EQ(slurp(native),
            "TESSARIN5 VERSION: TESSARIN FORMAT\n"
            "R    3   1   1   9   2   2   0     2    10       3.8000    0.1000\n"
            "R    3   1   2   2   3   2   0     1     2     3        0.1235E+06    -0.5000    \n"
            "R    8   1   1 1000   2   3   0     2    19    99999.0000 12345.5000 -1234.5000\n"
            "E      4 123456\n");
  EXPECT_EQ(slurp(user),
            "TESSARIN5 VERSION: USER FORMAT\n"
            "R    3   1   1   9   2   2   0       3.8000    0.1000 CA:1:A       CA:2:A      \n"
            "R    3   1   2   2   3   2   0        0.1235E+06    -0.5000     N:1:A        CA:1:A       C:1:A       \n"
            "R    8   1   1 1000   2   3   0    99999.0000 12345.5000 -1234.5000 CA:1:A       CA:3:A      \n"
            "E      4 123456\n");
}

TEST_F(RsrFile, WideValuesReadBack) {
  add(r(), {2, 10}, {12345.6f, -5000.25f, 1.0e-3f}, FORM_INERT, 1, FEAT_DISTANCE, 1000);
  add(r(), {3, 99999}, {1.0e7f}, FORM_INERT, -100, FEAT_DISTANCE, 9);
  const Copy before = copy();
  const std::string path = temp("wide.rsr");
  write_restraints(14, path, "", rec());
  read_restraints(11, path, false, false, rec());
  expect_same(before, copy());
}

TEST_F(RsrFile, BlankLinesBadLinesAndAppending) {
  // A blank line is skipped; an unknown first character stops reading.
  const std::string path = write_temp(
      "bad.rsr",
      "TESSARIN5 VERSION: TESSARIN FORMAT\n"
      "R    3   1   1   9   2   2   0     2    10      3.8000    0.1000\n"
      "\n"
      "   \n"
      "R    3   1   1   9   2   2   0     2    11      3.9000    0.1000\n"
      "X what is this\n"
      "R    3   1   1   9   2   2   0     2    12      4.0000    0.1000\n");
  read_restraints(11, path, false, false, rec());
  EXPECT_EQ(r().ncsr, 2);
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{224, 224, 305, 307, 304}));

  // Too few values: 308, and what was read stays.
  const std::string short_line = write_temp(
      "short.rsr",
      "R    3   1   1   9   2   2   0     2    10      3.8000    0.1000\n"
      "R    3   1   1   9   2   2   0     2    10      3.8000\n"
      "R    3   1   1   9   2   2   0     2    10      3.8000    0.1000\n");
  read_restraints(11, short_line, false, false, rec());
  EXPECT_EQ(r().ncsr, 1);
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{224, 224, 308, 307, 304}));

  // A version line only: the set, excluded pairs and pseudo atoms are emptied.
  r().nexcl = 3;
  s.run().pseudo.npsd = 2;
  read_restraints(11, write_temp("empty.rsr", "TESSARIN5 VERSION: TESSARIN FORMAT\n"), false, false,
                  rec());
  EXPECT_EQ(r().ncsr, 0);
  EXPECT_EQ(r().nexcl, 0);
  EXPECT_EQ(s.run().pseudo.npsd, 0);

  // Appending 5 restraints to 10 of which 6 are selected.
  for (int k = 0; k < 10; ++k) add(r(), {1, 2}, {1.0f, 1.0f});
  for (int k : {2, 4, 6, 8}) r().indcsr(k) = 0;
  rmrsrs(r());
  std::string five = "TESSARIN5 VERSION: TESSARIN FORMAT\nE      9     4\n";
  for (int k = 0; k < 5; ++k) five += "R    3   1   1   9   2   2   0     2    10      3.8000    0.1000\n";
  read_restraints(11, write_temp("five.rsr", five), true, false, rec());
  EXPECT_EQ(r().ncsr, 15);
  EXPECT_EQ(selection(r()), (std::vector<int>{1, 3, 5, 7, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(r().iexcl[0], (std::array<int, 2>{4, 9}));  // stored with the smaller atom first
}

// A standard deviation below 0.0001 (which would make the objective
// function infinite) leaves that restraint out with an error, in both forms;
// the restraints after it are read.
TEST_F(RsrFile, ParametersTheObjectiveCannotEvaluateAreRefused) {
  const std::string good = "R    3   1   1   9   2   2   0     2    10      3.8000    0.1000\n";
  const std::string cases[] = {
      "R    3   1   1   9   2   2   0     2    11      3.8000    0.0000\n",
      "R    1   1   1   9   2   2   0     2    11      3.8000    1e-30\n",
      "R    2   1   1   9   2   2   0     2    11      3.8000   -0.5000\n",
      "R    4   2   1   9   2   6   0     2    11   0.5 0.5 3.5 4.0 0.1 0.0\n",
      "R    9   1   4  25   4   6   0     1 2 3 4   1.0 -1.2 2.1 0.3 0.00001 0.1\n",
      "R    3   1   1   9   2   2   0      3.8000    0.0000 CA:1:A CA:2:A\n",
  };
  for (const std::string& bad : cases) {
    SCOPED_TRACE(bad);
    const bool user = bad.find("CA:") != std::string::npos;
    const std::string user_good = "R    3   1   1   9   2   2   0      3.8000    0.1000 CA:1:A CA:2:A\n";
    const std::string text = user ? "TESSARIN5 VERSION: USER FORMAT\n" + user_good : good;
    read_restraints(11, write_temp("bad.rsr", text + bad + (user ? user_good : good)), false, false,
                    rec());
    EXPECT_EQ(r().ncsr, 2);
    const std::vector<int> msgs = numbers(s.take_log());
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), 858), msgs.end());
  }
}

// A restraint whose form reads more parameters for its modality than it has
// (3 per mode of a multiple gaussian, 6 per mode of a binormal) is left out
// with an error, the restraints after it read; a modality of a billion is
// counted without overflow.
TEST_F(RsrFile, RestraintsWithTooFewParametersForTheirModalityAreRefused) {
  const std::string good = "R    3   1   1   9   2   2   0     2    10      3.8000    0.1000\n";
  const std::string cases[] = {
      "R    4 1000000000   1   9   2   3   0     2    11   0.5 3.5 0.1\n",
      "R    9 1000000000   4  25   4   6   0     1 2 3 4   1.0 -1.2 2.1 0.3 0.1 0.1\n",
      "R    9 2147483647   4  25   4   6   0     1 2 3 4   1.0 -1.2 2.1 0.3 0.1 0.1\n",
      "R    4   2   1   9   2   3   0     2    11   0.5 3.5 0.1\n",
      "R    4 1000000000   1   9   2   3   0   0.5 3.5 0.1 CA:1:A CA:2:A\n",
  };
  for (const std::string& bad : cases) {
    SCOPED_TRACE(bad);
    const bool user = bad.find("CA:") != std::string::npos;
    const std::string user_good = "R    3   1   1   9   2   2   0      3.8000    0.1000 CA:1:A CA:2:A\n";
    const std::string text = user ? "TESSARIN5 VERSION: USER FORMAT\n" + user_good : good;
    read_restraints(11, write_temp("short.rsr", text + bad + (user ? user_good : good)), false,
                    false, rec());
    EXPECT_EQ(r().ncsr, 2);
    const std::vector<int> msgs = numbers(s.take_log());
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), 870), msgs.end());
  }
}

// A spline is read with all its 2n + 6 parameters, or with the first n + 6,
// which are completed; other counts are refused.
TEST_F(RsrFile, SplinesCarryTheirFullParameterCount) {
  const std::string path = write_temp(
      "spline.rsr",
      "R   10   4   1   9   2  14   0     2    10   0 3 4.5 0.5 9 9 1 2 4 3 0 0 0 0\n"
      "R   10   4   1   9   2  10   0     2    10   0 3 4.5 0.5 9 9 1 2 4 3\n"
      "R   10   2   1   9   2   9   0     2    10   0 3 4 1 0 0 1 2 0\n");
  read_restraints(11, path, false, false, rec());
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{224, 224, 308, 307, 304}));
  ASSERT_EQ(r().ncsr, 2);
  EXPECT_EQ(params(r(), 1).size(), 14u);  // as given
  const std::vector<float> p = params(r(), 2);
  ASSERT_EQ(p.size(), 14u);
  EXPECT_EQ(r().itcsr(HDR_NPARAMS, 2), 14);
  // The second derivatives of the natural spline through 1, 2, 4, 3.
  std::vector<float> second(4);
  mkspline(0.5f, std::vector<float>{1, 2, 4, 3}, 4, second);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(p[10 + k], second[k]);
  EXPECT_EQ(p[10], 0.0f);
  EXPECT_EQ(p[13], 0.0f);
  // The end slopes are the spline's own, not the 9 of the file.
  EXPECT_FLOAT_EQ(p[4], dsplint(&p[6], &p[10], 4, 3.0f, 3.0f, 4.5f, 0.5f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(p[5], dsplint(&p[6], &p[10], 4, 4.5f, 3.0f, 4.5f, 0.5f, 0.0f, 0.0f));
  EXPECT_NE(p[4], 9.0f);
}

// The atoms of a USER line are the words right after its parameters; a word
// after them (a note) is not taken for an atom.
TEST_F(RsrFile, UserAtomsFollowTheParameters) {
  const std::string path = write_temp(
      "words.rsr",
      "TESSARIN5 VERSION: USER FORMAT\n"
      "R    3   1   1   9   2   2   0       5.0000    0.5000 CA:1:B CA:2:A CA:1:A\n"
      "R    3   1   1   9   2   2   0       6.0000    0.5000 CA:2:A CA:1:B note\n");
  read_restraints(11, path, false, false, rec());
  ASSERT_EQ(r().ncsr, 2);
  const model_common& m = s.run().model;
  for (int k = 1; k <= 2; ++k) {
    const auto a = atoms(r(), k);
    EXPECT_EQ(m.atmnam(a[0]), "CA");
    EXPECT_NE(a[0], a[1]);
  }
  EXPECT_EQ(atoms(r(), 1)[0], atoms(r(), 2)[1]);  // CA:1:B both times
  EXPECT_EQ(atoms(r(), 1)[1], atoms(r(), 2)[0]);  // CA:2:A both times
  EXPECT_FALSE(has(s.take_log(), "E>"));
}

// USER identifiers with "#": the atoms of the residue whose names match
// become one pseudo atom of type 1, reused by a later restraint.
TEST_F(RsrFile, UserPatternsMakePseudoAtoms) {
  const std::string path = write_temp(
      "user.rsr",
      "TESSARIN5 VERSION: USER FORMAT\n"
      "R    3   1   1   9   2   2   0       5.0000    0.5000 CG#:3:A      CA:1:B\n"
      "R    3   1   1   9   2   2   0       6.0000    0.5000 CA:2:A       CG#:3:A\n"
      "R    3   1   1   9   2   2   0       6.0000    0.5000 CA:2:A       XX:3:A\n"
      "E      1     2\n");
  read_restraints(11, path, false, false, rec());
  const pseudo_common& p = s.run().pseudo;
  const model_common& m = s.run().model;
  ASSERT_EQ(p.npsd, 1);
  EXPECT_EQ(p.itpsd[0], 1);
  EXPECT_EQ(p.nindpsd[0], 2);
  EXPECT_EQ(m.atmnam(p.indpsd[0]), "CG1");
  EXPECT_EQ(m.atmnam(p.indpsd[1]), "CG2");
  ASSERT_EQ(r().ncsr, 2);  // the restraint on XX:3:A is left out
  EXPECT_EQ(atoms(r(), 1)[0], 95);
  EXPECT_EQ(atoms(r(), 2)[1], 95);
  EXPECT_EQ(r().nexcl, 0);
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "rdcsr1__306W>"));
  // The E line (atom indices) is not read, and the log says so.
  EXPECT_TRUE(has(log, "rdcsr1__312W>")) << log;
  EXPECT_TRUE(has(log, "E lines, P lines:       1       0")) << log;
}

// The USER form names a centre pseudo atom by the pattern of its atoms, so
// that reading the file makes it again; one that no pattern names is written
// as PSD, which reading reports (306) and leaves out.
TEST_F(RsrFile, UserPseudoAtomsRoundTrip) {
  const std::string hand = write_temp(
      "hand.rsr",
      "TESSARIN5 VERSION: USER FORMAT\n"
      "R    3   1   1   9   2   2   0       5.0000    0.5000 CG#:3:A      CA:1:B\n"
      "R    3   1   1   9   2   2   0       6.0000    0.5000 CA:2:A       CA:3:A\n");
  s.exec("READ_RESTRAINTS FILE = '" + hand + "', APPEND_RESTRAINTS = OFF");
  // A centre of atoms of two residues, which no pattern names.
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 96 1 2, ATOM_IDS = 'CA:1:A' 'CA:2:A'");
  s.exec("ADD_RESTRAINT RESTRAINT_PARAMETERS = 3 1 1 9 2 2 0 7.0 0.5, "
         "ATOM_IDS = 'CA:2:A' 'CA:1:A'");
  r().indatm(r().iatm(3) + 1) = 96;  // its second atom is that pseudo atom
  ASSERT_EQ(s.run().pseudo.npsd, 2);
  const Copy before = copy();
  s.take_log();

  const std::string path = temp("written.rsr");
  s.exec("WRITE_RESTRAINTS FILE = '" + path + "', RESTRAINT_FORMAT = 'USER'");
  const std::string text = slurp(path);
  EXPECT_TRUE(has(text, " CG#:3:A      CA:1:B")) << text;
  EXPECT_TRUE(has(text, " CA:2:A       PSD:1:A")) << text;

  s.exec("READ_RESTRAINTS FILE = '" + path + "', APPEND_RESTRAINTS = OFF");
  const std::string log = s.take_log();
  ASSERT_EQ(r().ncsr, 2);
  const Copy after = copy();
  expect_same({{before.headers[0], before.headers[1]}, {before.atoms[0], before.atoms[1]},
               {before.params[0], before.params[1]}},
              after);
  EXPECT_EQ(s.run().pseudo.npsd, 1);
  EXPECT_TRUE(has(log, "restraint left out: PSD:1:A")) << log;
  EXPECT_TRUE(has(log, "E lines, P lines:       0       2")) << log;
  // What the file brought, not the difference from the set held before.
  EXPECT_TRUE(has(log, "(restraints, excluded pairs, pseudo atoms):       2       0       1")) << log;
}

TEST_F(RsrFile, CommandsFindTheFileAndTheForm) {
  every_form(r());
  const std::string stem = temp("cmd");
  s.exec("WRITE_RESTRAINTS FILE = '" + stem + ".rsr', RESTRAINT_FORMAT = 'USERS'");
  EXPECT_EQ(slurp(stem + ".rsr").substr(0, 34), "TESSARIN5 VERSION: TESSARIN FORMAT");
  // Without the extension the file is found with ".rsr"; FILE gets the name.
  s.exec("READ_RESTRAINTS FILE = '" + stem + "', APPEND_RESTRAINTS = ON");
  EXPECT_EQ(s.top().s(topvar::FILE), stem + ".rsr");
  EXPECT_EQ(r().ncsr, 22);
  EXPECT_EQ(r().nindcsr, 22);
  // The pseudo atoms of a file join the model.
  std::ofstream(stem + "2.rsr") << "TESSARIN5 VERSION: TESSARIN FORMAT\nP     95     1     2     1     2\n";
  s.exec("READ_RESTRAINTS FILE = '" + stem + "2.rsr', APPEND_RESTRAINTS = OFF");
  EXPECT_EQ(s.run().model.natmps, 95);
  EXPECT_EQ(s.run().model.atmnam(95), "PSD");
  EXPECT_EQ(s.run().model.natselp, 95);
}
