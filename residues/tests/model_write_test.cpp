#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "residues/atom_names.h"
#include "residues/model_files.h"
#include "residues/model_write.h"
#include "residues/pdb_write.h"
#include "residues/tests/model_fixture.h"
#include "state/test_run.h"

namespace {

// Three segments: GLY 1 and ALA 2 of chain A, a haem group, ILE 1 of chain B.
const char* kModel =
    "ATOM      1  N   GLY A   1      -1.000   2.000   3.000  1.00 11.00\n"
    "ATOM      2  CA  GLY A   1       0.000   2.000   3.000  1.00 12.00\n"
    "ATOM      3  C   GLY A   1       1.000   2.000   3.000  1.00 13.00\n"
    "ATOM      4  O   GLY A   1       1.500   3.000   3.000  1.00 14.00\n"
    "ATOM      5  N   ALA A   2       2.000   1.000   3.000  1.00 15.00\n"
    "ATOM      6  CA  ALA A   2       3.000   1.000   3.000  1.00 16.00\n"
    "ATOM      7 HB11 ALA A   2       3.500   0.000   3.000  1.00 17.00\n"
    "ATOM      8  O   ALA A   2       4.000   1.000   3.000  1.00 18.00\n"
    "ATOM      9  OXT ALA A   2       4.000   2.000   3.000  1.00 19.00\n"
    "TER\n"
    "HETATM   10 FE   HEM A   3      10.000  10.000  10.000  1.00 20.00\n"
    "TER\n"
    "ATOM     11  N   ILE B   1A     20.000  20.000  20.000  1.00 21.00\n"
    "ATOM     12  CD1 ILE B   1A     21.000  20.000  20.000  1.00 22.00\n"
    "ATOM     13 CG12 ILE B   1A     22.000  20.000  20.000  1.00 23.00\n";

// The file with the dates of its header records replaced: DD-MMM-YY in the
// HEADER record, "DATE" in the program's remark.
std::string masked(std::string text) {
  const std::string head = "HEADER    THEORETICAL MODEL";
  std::size_t p = text.find(head);
  if (p != std::string::npos) text.replace(p + 50, 9, "DD-MMM-YY");
  const std::string remark = "REMARK   6 MODEL, TESSARIN Version  6v1 ";
  p = text.find(remark);
  if (p != std::string::npos) {
    std::size_t e = text.find('\n', p);
    text.replace(p + remark.size(), e - p - remark.size(), "DATE");
  }
  const std::string chm = "* Produced by TESSARIN: ";
  if (text.rfind(chm, 0) == 0) text.replace(chm.size(), text.find('\n') - chm.size(), "DATE");
  return text;
}

// Compares with a golden file of the source tree; TESSARIN_UPDATE_GOLDEN=1
// rewrites it instead.
void expect_golden(const std::string& text, const std::string& name) {
  std::string path = TESSARIN_SOURCE_DIR "/residues/tests/golden/" + name;
  if (std::getenv("TESSARIN_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(text, slurp(path)) << name;
}

class ModelWrite : public testing::Test {
 protected:
  TestRun t;
  VecModel m;
  void SetUp() override {
    t.top().i(topvar::STOP_ON_ERROR) = 99;
    m.read(write_temp("in.pdb", kModel), "PDB", {.water = true, .hetatm = true, .hydrogen = true});
    ASSERT_EQ(m.natm, 13);
    ASSERT_EQ(m.nsegm, 3);
    m.biso[1] = 1234.5f;
    m.x[2] = -999.0f;
    for (int a = 0; a < m.natm; ++a) {
      m.radii[a] = 1.0f + 0.25f * a;
      m.charge[a] = a % 2 ? -0.5f : 0.25f;
    }
  }
  std::string write(const std::string& format, std::span<const int> list = {}, bool no_ter = false,
                    std::string_view remark = "REMARK   6 OBJECTIVE FUNCTION:      12.5000",
                    std::span<const PdbResName> hetnam = {}) {
    std::vector<int> all;
    for (int a = 1; a <= m.natm; ++a) all.push_back(a);
    std::string path = temp_file("out");
    ModelOut o = m.out();
    o.remark = remark;
    o.hetnam = hetnam;
    write_model(14, path, restyp_lib(), o, format, list.empty() ? all : list, no_ter);
    return masked(slurp(path));
  }
};

TEST_F(ModelWrite, PdbFile) {
  expect_golden(write("PDB"), "model.pdb");
  std::string log = squeeze(t.take_log());
  EXPECT_NE(log.find("wrpdb2__568_> Residues, atoms, atoms written: 4 13 13"), std::string::npos)
      << log;
  // The model keeps its force-field names.
  EXPECT_EQ(m.atmnam[8].view(), "OT2 ");
  EXPECT_EQ(m.atmnam[11].view(), "CD  ");
}

TEST_F(ModelWrite, PdbSelectionAndNoTer) {
  const std::vector<int> list{6, 9, 10, 12};
  expect_golden(write("pdb", list), "selection.pdb");
  expect_golden(write("PDB", {}, true), "no_ter.pdb");
}

// Atoms without coordinates are written with the undefined value, and the
// writers say how many and which comes first; atoms not written do not count.
TEST_F(ModelWrite, AtomsWithoutCoordinatesAreCountedAndNamed) {
  m.y[7] = m.z[7] = -999.0f;
  const std::string text = "Atoms without coordinates, written with the undefined value -999.0 "
                           "(atoms, first atom): 2 C: 1:A\n";
  for (const char* format : {"PDB", "GRASP", "CHARMM", "UHBD"}) {
    write(format);
    const std::string log = squeeze(t.take_log());
    EXPECT_NE(log.find("867W> " + text), std::string::npos) << format << "\n" << log;
  }
  const std::vector<int> list{6, 9};
  write("PDB", list);
  EXPECT_EQ(t.take_log().find("867W>"), std::string::npos);
}

// The remark is written as a numbered REMARK record whatever its text; a
// blank one is left out.
TEST_F(ModelWrite, RemarksAreNumbered) {
  const struct {
    const char* remark;
    const char* line;
  } cases[] = {
      {"REMARK TESSARIN OBJECTIVE FUNCTION:      12.5000",
       "\nREMARK   6 TESSARIN OBJECTIVE FUNCTION:      12.5000"},
      {"REMARK  42 as it stands", "\nREMARK  42 as it stands"},
      {"REMARK 4 not right-justified", "\nREMARK   6 4 not right-justified"},
      {"free text", "\nREMARK   6 free text"},
  };
  for (const auto& c : cases) {
    const std::string text = write("PDB", {}, false, c.remark);
    const std::size_t p = text.find(c.line);
    ASSERT_NE(p, std::string::npos) << c.remark << "\n" << text;
    EXPECT_EQ(text.find('\n', p + 1) - p - 1, 80u) << c.remark;
  }
  const std::string text = write("PDB", {}, false, "   ");
  EXPECT_EQ(text.find("REMARK"), text.rfind("REMARK")) << text;  // the program's own only
}

// A block residue is written as HETATM under the name of the template
// residue it copies, "UNL" when it has none; so is a residue whose name the
// residue library does not know.
TEST_F(ModelWrite, HeteroGroupsKeepTheirNames) {
  m.resnam[2] = ResName("BLK");
  std::vector<PdbResName> names(2);
  std::string text = write("PDB", {}, false, "", names);
  EXPECT_NE(text.find("\nHETATM   10 FE   UNL A   3      10.000"), std::string::npos) << text;
  names.resize(3);
  names[2] = PdbResName("HEM");
  text = write("PDB", {}, false, "", names);
  EXPECT_NE(text.find("\nHETATM   10 FE   HEM A   3      10.000"), std::string::npos) << text;
  m.resnam[2] = ResName("####");
  names[2] = PdbResName("NAD");
  text = write("PDB", {}, false, "", names);
  EXPECT_NE(text.find("\nHETATM   10 FE   NAD A   3      10.000"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.find("HETATM   10") + 76, 4), "FE  ") << text;
}

// A heavy-atom name of four characters fills columns 13-16 whole, so that
// C210 and C211 of one residue stay two names and read back as written;
// shorter names keep column 14.
TEST_F(ModelWrite, FourCharacterNamesAreWrittenWhole) {
  const char* text =
      "HETATM    1  P   PCW A 101       1.000   2.000   3.000  1.00 10.00           P\n"
      "HETATM    2  O11 PCW A 101       2.000   2.000   3.000  1.00 10.00           O\n"
      "HETATM    3 C210 PCW A 101       3.000   2.000   3.000  1.00 10.00           C\n"
      "HETATM    4 C211 PCW A 101       4.000   2.000   3.000  1.00 10.00           C\n"
      "HETATM    5 C10B PCW A 101       5.000   2.000   3.000  1.00 10.00           C\n";
  VecModel model;
  model.read(write_temp("lig.pdb", text), "PDB", {.hetatm = true});
  ASSERT_EQ(model.natm, 5);
  const std::string path = temp_file("lig_out.pdb");
  const std::vector<int> all{1, 2, 3, 4, 5};
  write_model(14, path, restyp_lib(), model.out(), "PDB", all, false);
  const std::string written = slurp(path);
  for (const char* name : {"    1  P   ", "    2  O11 ", "    3 C210 ", "    4 C211 ",
                           "    5 C10B "})
    EXPECT_NE(written.find(std::string("\nHETATM") + name), std::string::npos) << name << "\n"
                                                                              << written;
  VecModel back;
  back.read(path, "PDB", {.hetatm = true});
  ASSERT_EQ(back.natm, 5);
  for (int a = 0; a < 5; ++a) EXPECT_EQ(back.atmnam[a], model.atmnam[a]) << a;
}

TEST_F(ModelWrite, GraspFile) {
  expect_golden(write("GRASP"), "model.grasp");
  std::string log = squeeze(t.take_log());
  EXPECT_NE(log.find("wrgrasp_566_> Residues, atoms, total charge written: 4 13 -1.2500"),
            std::string::npos)
      << log;
}

TEST_F(ModelWrite, LastFormatWins) {
  std::string text = write("PDB charmm");
  EXPECT_EQ(text.rfind("* Produced by TESSARIN: DATE\n*\n   13\n", 0), 0u) << text;
  EXPECT_TRUE(write("none").find("CHARMM") == std::string::npos);
}

// CHARMM and UHBD files read back to the same atoms, names and coordinates.
TEST_F(ModelWrite, CharmmAndUhbdRoundTrips) {
  for (const char* format : {"CHARMM", "UHBD"}) {
    std::string path = temp_file(format);
    write_model(14, path, restyp_lib(), m.out(), format, {}, false);
    VecModel back;
    back.read(path, format, {.water = true, .hydrogen = true});
    ASSERT_EQ(back.natm, m.natm) << format;
    ASSERT_EQ(back.nres, m.nres) << format;
    // UHBD files hold one segment, so terminal names inside the model read
    // back as plain PDB names; compare the names as written.
    std::vector<PdbResName> r1(m.nres), r2(m.nres);
    std::vector<AtomName> a1(m.natm), a2(m.natm);
    crm2pdb(restyp_lib(), m.resnam, m.iresatm, m.atmnam, m.natm, m.nres, r1, a1);
    crm2pdb(restyp_lib(), back.resnam, back.iresatm, back.atmnam, m.natm, m.nres, r2, a2);
    for (int a = 0; a < m.natm; ++a) {
      EXPECT_EQ(a2[a], a1[a]) << format << a;
      EXPECT_EQ(back.iresatm[a], m.iresatm[a]) << format << a;
      EXPECT_NEAR(back.x[a], m.x[a], 0.0005) << format << a;
      EXPECT_NEAR(back.z[a], m.z[a], 0.0005) << format << a;
      EXPECT_EQ(back.biso[a], 0.0f) << format;
    }
    for (int i = 0; i < m.nres; ++i) {
      EXPECT_EQ(back.resnam[i], m.resnam[i]) << format << i;
      EXPECT_EQ(back.chain[i], ' ') << format;
    }
    if (std::string(format) == "CHARMM") {
      EXPECT_EQ(back.nsegm, 3);
      EXPECT_EQ(back.iress2[0], 2);
      EXPECT_EQ(back.resnum[3].view(), "   1A");
      EXPECT_FLOAT_EQ(back.charge[1], -0.5f);
    } else {
      EXPECT_EQ(back.nsegm, 1);
      EXPECT_EQ(back.resnum[3].view(), "   4 ");
    }
  }
}

// CHARMM residue identifiers (columns 57-60) hold the number with its
// insertion code, left-justified: numbers of four digits read back whole.
// One too wide for the 4 columns is written as asterisks with a warning,
// never cut to another number.
TEST_F(ModelWrite, CharmmResidueNumbersOfFourDigits) {
  std::string pdb;
  for (int r = 998, a = 1; r <= 1002; ++r)
    for (const char* name : {" N  ", " CA ", " C  ", " O  "}) {
      char line[81];
      std::snprintf(line, sizeof line, "ATOM  %5d %s GLY A%4d    %8.3f%8.3f%8.3f  1.00 10.00\n", a, name, r,
                    1.5 * a, 0.5 * r - 500.0, 2.0);
      pdb += line;
      ++a;
    }
  VecModel five;
  five.read(write_temp("five.pdb", pdb), "PDB");
  ASSERT_EQ(five.nres, 5);
  const std::string path = temp_file("five.crd");
  write_model(14, path, restyp_lib(), five.out(), "CHARMM", {}, false);
  expect_golden(masked(slurp(path)), "numbers.crd");
  VecModel back;
  back.read(path, "CHARMM");
  ASSERT_EQ(back.nres, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(back.resnum[i], five.resnum[i]) << i;
  EXPECT_EQ(back.resnum[2].view(), "1000 ");

  const struct {
    const char* resnum;  // as the model holds it: 4 columns of number, the insertion code
    const char* columns;
  } cases[] = {
      {"  98 ", "98  "}, {"  49A", "49A "}, {"1000 ", "1000"}, {" 999A", "999A"},
      {"10000", "****"}, {"1000A", "****"},
  };
  for (const auto& c : cases) {
    m.resnum[0] = ResNum(c.resnum);
    t.take_log();
    const std::string text = write("CHARMM");
    const std::size_t first = text.find("\n    1    1 ") + 1;
    EXPECT_EQ(text.substr(first + 56, 4), c.columns) << c.resnum;
    const bool unfit = std::string_view(c.columns) == "****";
    EXPECT_EQ(squeeze(t.take_log()).find("wrchrm__852W> Values too large for their columns or not numbers, "
                                         "written as asterisks or NaN: 4") != std::string::npos,
              unfit)
        << c.resnum;
  }
}

TEST_F(ModelWrite, CharmmReaderFilters) {
  std::string path = temp_file("in.crd");
  write_model(14, path, restyp_lib(), m.out(), "CHARMM", {}, false);
  VecModel back;
  back.read(path, "CHARMM");  // no hydrogens
  EXPECT_EQ(back.natm, 12);
  EXPECT_EQ(back.nres, 4);
  // The count line is checked against the capacity before any atom is read.
  VecModel small(12, 10);
  ModelFields f = small.fields();
  ResRange range;
  t.take_log();
  read_model(11, path, f, "CHARMM", {}, restyp_lib(), range, false);
  EXPECT_NE(squeeze(t.take_log()).find("rdchrm__223E> Too small: MAXATM needed: 13 available: 12"),
            std::string::npos);
}

// A coordinate that is not a number or too wide for its columns stops each
// writer with an error, and the file stays as it was; other values too wide
// for their columns are written as asterisks, which the readers refuse, with
// a warning. Files whose counts cannot be written are not written at all,
// and no summary line claims them.
TEST_F(ModelWrite, ValuesAndCountsThatDoNotFit) {
  m.x[0] = 99999.999f;
  m.z[3] = std::nanf("");
  const std::string path = write_temp("kept", "old\n");
  const std::vector<int> first5{1, 2, 3, 4, 5};
  for (const char* format : {"PDB", "GRASP", "CHARMM", "UHBD"}) {
    t.take_log();
    write_model(14, path, restyp_lib(), m.out(), format, first5, false);
    const std::string log = squeeze(t.take_log());
    EXPECT_NE(log.find("857E> Coordinates that are not numbers or do not fit the columns of the " +
                       std::string(format) + " format; not written (atoms, first atom): 2 N: 1:A"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("_56"), std::string::npos) << log;  // no summary line
    EXPECT_EQ(slurp(path), "old\n") << format;
  }
  // The PDB writer checks the atoms it writes.
  t.take_log();
  EXPECT_EQ(write("PDB", std::vector<int>{2, 3, 5}).find("NaN"), std::string::npos);
  EXPECT_NE(squeeze(t.take_log()).find("wrpdb2__568_>"), std::string::npos);
  m.x[0] = 1.0f;
  m.z[3] = 3.0f;
  m.biso[4] = -5000.0f;
  m.charge[4] = 1.0e7f;
  const struct {
    const char* format;
    const char* warning;
  } cases[] = {
      {"CHARMM", "wrchrm__852W> Values too large for their columns or not numbers, written as asterisks or NaN: 1"},
  };
  for (const auto& c : cases) {
    t.take_log();
    const std::string text = write(c.format);
    EXPECT_NE(text.find("******"), std::string::npos) << c.format;
    EXPECT_NE(squeeze(t.take_log()).find(c.warning), std::string::npos) << c.format;
  }
  // The PDB format holds no charge, and its temperature factor is kept
  // within its columns: a value beyond them is written as the nearest limit,
  // and one warning per file counts the atoms written so. A value at a
  // limit fits.
  m.biso[5] = -99.99f;
  t.take_log();
  const std::string pdb = write("PDB");
  EXPECT_EQ(pdb.find("*"), std::string::npos);
  EXPECT_NE(pdb.find("  1.00999.99 "), std::string::npos);
  EXPECT_NE(pdb.find("  1.00-99.99 "), std::string::npos);
  std::string log = squeeze(t.take_log());
  EXPECT_EQ(log.find("852W>"), std::string::npos);
  EXPECT_NE(log.find("wrpdb2__869W> B values beyond the 6 columns of the B field, written as the "
                     "nearest limit (-99.99 or 999.99): 2\n File: "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("869W>"), log.rfind("869W>")) << log;
  write("PDB", std::vector<int>{1, 3, 4, 6});
  EXPECT_EQ(t.take_log().find("869W>"), std::string::npos);
  // Counts only (and the charges the summary adds up): the writers refuse
  // before they read an atom.
  const std::vector<float> charges(kMaxCharmmAtoms + 1, 0.0f);
  ModelOut big;
  big.charge = charges;
  big.natm = kMaxCharmmAtoms + 1;
  big.nres = kMaxUhbdResidues + 1;
  const std::string big_path = write_temp("big", "old\n");
  for (const char* format : {"CHARMM", "UHBD"}) {
    t.take_log();
    write_model(14, big_path, restyp_lib(), big, format, {}, false);
    const std::string log = squeeze(t.take_log());
    EXPECT_NE(log.find("853E> More atoms or residues than the " + std::string(format) +
                       " format can number"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("_56"), std::string::npos) << log;  // no summary line 566 or 567
  }
  EXPECT_EQ(slurp(big_path), "old\n");
}

// A residue the residue-type library does not know is named as the file
// gives it, not by the force-field placeholder.
TEST_F(ModelWrite, UnknownResiduesNamedAsRead) {
  const struct {
    const char* format;
    const char* text;
  } cases[] = {
      {"PDB", "HETATM    1  S   SO4 A 152      1.000   2.000   3.000  1.00 10.00           S\n"},
      {"CHARMM", "    1\n    1    1 SO4  S      1.00000   2.00000   3.00000 A    152  0.00000\n"},
      {"UHBD", "ATOM     1 SO4  S      1.000   2.000   3.000   0.000\n"},
  };
  for (const auto& c : cases) {
    t.take_log();
    VecModel back;
    back.read(write_temp("so4", c.text), c.format, {.hetatm = true});
    EXPECT_EQ(back.natm, 1) << c.format;
    const std::string log = squeeze(t.take_log());
    EXPECT_NE(log.find("rdatm___260E> Residue name not in the residue-type library: 1 SO4\n"),
              std::string::npos)
        << c.format << "\n" << log;
  }
}

// The residues of a model as READ_MODEL gives them to the reader, those of
// `held` (numbers from 1) marked as its block residues and waters.
std::vector<HeldResidue> held_of(const VecModel& model, std::initializer_list<int> held) {
  std::vector<HeldResidue> out(static_cast<std::size_t>(model.nres));
  for (int i = 1; i <= model.nres; ++i) {
    HeldResidue& h = out[static_cast<std::size_t>(i - 1)];
    h.name = model.resnam[i - 1];
    h.held = std::find(held.begin(), held.end(), i) != held.end();
    for (int a = 1; a <= model.natm; ++a)
      if (model.iresatm[a - 1] == i) h.atoms.push_back(model.atmnam[a - 1]);
  }
  return out;
}

// A generated model's block residues (BLK, named by the template's group)
// and waters are written under their groups' PDB names: read back in place
// of that model, a hetero group of the same atoms at the same residue index
// is the model's residue again, with no unknown-group error; other files
// (other atoms anywhere in the file) are read as into an empty model.
TEST_F(ModelWrite, BlockResiduesAndWatersReadBackAsTheModelHeldThem) {
  const char* text =
      "ATOM      1  N   GLY A   1      -1.000   2.000   3.000  1.00 11.00\n"
      "ATOM      2  CA  GLY A   1       0.000   2.000   3.000  1.00 12.00\n"
      "ATOM      3  C   GLY A   1       1.000   2.000   3.000  1.00 13.00\n"
      "ATOM      4  O   GLY A   1       1.500   3.000   3.000  1.00 14.00\n"
      "HETATM    5 FE   HEM A   2      10.000  10.000  10.000  1.00 20.00\n"
      "HETATM    6  NA  HEM A   2      11.000  10.000  10.000  1.00 20.00\n"
      "HETATM    7 ZN    ZN A   3      12.000  10.000  10.000  1.00 20.00\n"
      "HETATM    8  O   HOH A   4      13.000  10.000  10.000  1.00 20.00\n";
  const AtomSwitches sw{.water = true, .hetatm = true};
  VecModel model;
  model.read(write_temp("in.pdb", text), "PDB", sw);
  ASSERT_EQ(model.nres, 4);
  t.take_log();
  // As GENERATE_TOPOLOGY makes them from '.' '.' 'w'.
  model.resnam[1] = model.resnam[2] = ResName("BLK");
  const std::vector<PdbResName> names{PdbResName(), PdbResName("HEM"), PdbResName(" ZN"),
                                      PdbResName("HOH")};
  std::vector<HeldResidue> swapped = held_of(model, {2, 3, 4});
  std::swap(swapped[1].atoms[0], swapped[1].atoms[1]);
  swapped[2].atoms[0] = AtomName("CA");
  // The held residues match, but the model's first residue has an atom
  // more than the file: the file is not the model.
  std::vector<HeldResidue> other = held_of(model, {2, 3, 4});
  other[0].atoms.push_back(AtomName("OXT"));
  const struct {
    const char* label;
    std::vector<HeldResidue> held;
    std::array<const char*, 4> resnam;  // read back
    bool unknown;                       // message 260 for the zinc
  } cases[] = {
      {"held", held_of(model, {2, 3, 4}), {"GLY ", "BLK ", "BLK ", "TIP3"}, false},
      {"empty model", {}, {"GLY ", "HEME", "####", "TIP3"}, true},
      {"other atoms", swapped, {"GLY ", "HEME", "####", "TIP3"}, true},
      {"another residue differs", other, {"GLY ", "HEME", "####", "TIP3"}, true},
  };
  for (const char* format : {"PDB", "UHBD"}) {
    const std::string path = temp_file(format);
    ModelOut out = model.out();
    out.hetnam = names;
    const std::vector<int> all{1, 2, 3, 4, 5, 6, 7, 8};
    write_model(14, path, restyp_lib(), out, format, all, false);
    for (const auto& c : cases) {
      t.take_log();
      VecModel back;
      back.read(path, format, sw, {}, c.held);
      const std::string log = t.take_log();
      ASSERT_EQ(back.nres, 4) << format << " " << c.label;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(back.resnam[i].view(), c.resnam[i]) << format << " " << c.label << i;
      EXPECT_EQ(log.find("260E>") != std::string::npos, c.unknown) << format << " " << c.label << "\n" << log;
      if (c.unknown) continue;
      for (int a = 0; a < model.natm; ++a) EXPECT_EQ(back.atmnam[a], model.atmnam[a]) << format << a;
      // The groups' own names stay for the next file written.
      EXPECT_EQ(back.hetnam[1].view(), "HEM") << format;
      EXPECT_EQ(back.hetnam[2].view(), " ZN") << format;
      EXPECT_EQ(back.irestyp[1], restyp_lib().iblk) << format;
    }
  }
}

// A block residue copied from a free amino acid of a template (a tyrosine
// after its chain's TER) is written under the amino acid's name, as an
// amino acid: read back in place of the model, it is the block residue
// again.
TEST_F(ModelWrite, BlockResidueOfAFreeAminoAcidReadsBack) {
  const char* text =
      "ATOM      1  N   GLY A   1      -1.000   2.000   3.000  1.00 11.00\n"
      "ATOM      2  CA  GLY A   1       0.000   2.000   3.000  1.00 12.00\n"
      "ATOM      3  C   GLY A   1       1.000   2.000   3.000  1.00 13.00\n"
      "TER\n"
      "HETATM    4  N   TYR A   2      10.000  10.000  10.000  1.00 20.00\n"
      "HETATM    5  CA  TYR A   2      11.000  10.000  10.000  1.00 20.00\n"
      "HETATM    6  C   TYR A   2      12.000  10.000  10.000  1.00 20.00\n";
  const AtomSwitches sw{.hetatm = true};
  VecModel model;
  model.read(write_temp("in.pdb", text), "PDB", sw);
  ASSERT_EQ(model.nres, 2);
  model.resnam[1] = ResName("BLK");
  const std::string path = temp_file("PDB");
  ModelOut out = model.out();
  const std::vector<PdbResName> names{PdbResName(), PdbResName("TYR")};
  out.hetnam = names;
  write_model(14, path, restyp_lib(), out, "PDB", std::vector<int>{1, 2, 3, 4, 5, 6}, false);
  VecModel back;
  back.read(path, "PDB", sw, {}, held_of(model, {2}));
  ASSERT_EQ(back.nres, 2);
  EXPECT_EQ(back.resnam[1].view(), "BLK ");
  EXPECT_EQ(back.irestyp[1], restyp_lib().iblk);
  EXPECT_EQ(back.hetnam[1].view(), "TYR");
}

TEST_F(ModelWrite, CharmmAndUhbdBadInput) {
  struct Case {
    const char* format;
    const char* text;
    const char* message;
    int natm;
  } cases[] = {
      {"CHARMM", "* title\n    0\n", "Segments, residues, atoms read: 0 0 0", 0},
      {"CHARMM", "* title\n   2\n    1    1 GLY  N      1.00000   2.00000   3.00000 A    1    0.00000\n",
       "rdchrm__261E> The file ends too early:", 0},
      {"CHARMM", "* title\nabc\n", "rdchrm__294E> Line 2 of the file cannot be read:", 0},
      {"CHARMM", "    1\n    1    1 GLY  N      1.0000x   2.00000   3.00000 A    1    0.00000\n",
       "rdchrm__294E> Line 2 of the file cannot be read:", 0},
      {"UHBD", "ATOM     1 GLY  N      1.000   2.000   3.000   0.000\nHETATM   2 HOH  O \n",
       "Segments, residues, atoms read: 1 1 1", 1},
      {"UHBD", "ATOM     1 GLY  N      1.000   2.0\n", "rduhbd__294E> Line 1 of the file cannot be read:",
       0},
      // A count written as asterisks looks like a title: the first atom line
      // then stands where the count belongs.
      {"CHARMM", "* title\n*\n*****\n    1    1 GLY  N      1.00000   2.00000   3.00000 A    1    0.00000\n",
       "rdchrm__294E> Line 4 of the file cannot be read:", 0},
      // A line cut short has no coordinates, not zeros.
      {"CHARMM", "* title\n    1\n    1    1 GLY  N      1.0\n", "rdchrm__294E> Line 3 of the file cannot be read:", 0},
      {"CHARMM", "    1\n    1    1 GLY  N      1.00000             3.00000 A    1    0.00000\n",
       "rdchrm__294E> Line 2 of the file cannot be read:", 0},
      {"UHBD", "ATOM     1 GLY  N              2.000   3.000   0.000\n",
       "rduhbd__294E> Line 1 of the file cannot be read:", 0},
  };
  for (const Case& c : cases) {
    t.take_log();
    VecModel back;
    back.read(write_temp("bad", c.text), c.format);
    EXPECT_EQ(back.natm, c.natm) << c.text;
    std::string log = squeeze(t.take_log());
    EXPECT_NE(log.find(c.message), std::string::npos) << c.text << "\n" << log;
  }
}

}  // namespace

// A text of many chunks reaches the file whole and in order; a writer that
// makes nothing leaves an existing file empty.
TEST(FileChunks, TextWrittenChunkByChunkAndNothingEmptiesTheFile) {
  TestRun t;
  const std::string path = temp_file("chunks");
  std::string expected;
  ASSERT_TRUE(write_file_in_chunks(14, path, [&](TextChunks& chunks) {
    for (int k = 0; k < 5000; ++k) {
      const std::string line = "record " + std::to_string(k) + std::string(k % 70, 'x') + "\n";
      chunks.text += line;
      expected += line;
      chunks.spill();
    }
  }));
  ASSERT_GT(expected.size(), 3u << 16);
  EXPECT_EQ(slurp(path), expected);

  ASSERT_TRUE(write_file_in_chunks(14, path, [](TextChunks&) {}));
  EXPECT_EQ(slurp(path), "");
}

// The structure writer: every atom with occupancy 1.00, B 0.00, the segment
// identifier "1TES" and the element; a TER record after a segment-ending
// atom that is neither a hetero atom nor the last atom.
TEST(StructureWrite, EveryAtomWithTheStructureLayout) {
  TestRun t;
  const std::vector<float> x{-1.0f, 0.0f, 10.0f, 20.0f}, y{2.0f, 2.0f, 10.0f, 20.0f},
      z{3.0f, 3.0f, 10.0f, -999.0f};
  const std::vector<PdbResName> resnam{PdbResName("GLY"), PdbResName("HEM"), PdbResName("ALA")};
  const std::vector<ResNum> resnum{ResNum("   1 "), ResNum("   2 "), ResNum("   1A")};
  const std::vector<char> chain{'A', 'A', 'B'};
  const std::vector<AtomName> atmnam{AtomName("N"), AtomName("CA"), AtomName("FE"),
                                     AtomName("HB11")};
  const std::vector<int> iresatm{1, 1, 2, 3};
  PdbStructure s;
  s.x = x;
  s.y = y;
  s.z = z;
  s.resnam = resnam;
  s.resnum = resnum;
  s.chain = chain;
  s.atmnam = atmnam;
  s.iresatm = iresatm;
  s.natm = 4;
  s.nres = 3;
  const std::vector<int> segends{2, 3, 4};
  const std::string path = temp_file("structure.pdb");
  wrpdb(14, path, restyp_lib(), s, segends, false);
  expect_golden(masked(slurp(path)), "structure.pdb");
  const std::string log = squeeze(t.take_log());
  EXPECT_NE(log.find("wrpdb___567_> Residues, atoms written: 3 4"), std::string::npos) << log;

  wrpdb(14, path, restyp_lib(), s, segends, true);
  EXPECT_EQ(slurp(path).find("TER"), std::string::npos);
}

// The coordinate copier: atom records moved (a quarter turn about z, then a
// shift), columns 55 on kept, every other line as it was; an atom with an
// undefined coordinate stays undefined.
TEST(StructureWrite, CopyMovesOnlyTheAtomCoordinates) {
  TestRun t;
  const std::string in = write_temp("in.pdb",
      "HEADER    TEST   \n"
      "ATOM      1  N   GLY A   1       1.000   2.000   3.000  1.00 11.00           N  \n"
      "HETATM    2 FE   HEM A   2      -1.500   0.250  10.000\n"
      "ATOM      3  CA  GLY A   1       1.000   2.000   3.000  0.50\n"
      "ATOM      4  C   GLY A   1       1.000-999.000   3.000  1.00\n"
      "TER   \n"
      "END\n");
  const float rot[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  const float shift[3] = {10, 20, 30};
  const std::string out = temp_file("out.pdb");
  wrpdb3(13, 14, in, out, rot, shift);
  // Every record 80 columns wide; the element filled in where the input has
  // none.
  auto record = [](std::string text) {
    text.resize(80, ' ');
    return text + "\n";
  };
  EXPECT_EQ(masked(slurp(out)),
            record("HEADER    TEST") + record("COMPND    MOL_ID: 1;") +
                "REMARK   6 MODEL, TESSARIN Version  6v1 DATE\n" +
                record("ATOM      1  N   GLY A   1       8.000  21.000  33.000  1.00 11.00           N") +
                record("HETATM    2 FE   HEM A   2       9.750  18.500  40.000                      FE") +
                record("ATOM      3  CA  GLY A   1       8.000  21.000  33.000  0.50                 C") +
                record("ATOM      4  C   GLY A   1       1.000-999.000   3.000  1.00") +
                record("TER") + record("END"));
  // A file without a HEADER record takes the program's header records; its
  // own COMPND record stands.
  const std::string bare = write_temp("bare.pdb",
      "COMPND    MOL_ID: 1;\n"
      "ATOM      1  N   GLY A   1       1.000   2.000   3.000\n");
  wrpdb3(13, 14, bare, out, rot, shift);
  const std::string text = masked(slurp(out));
  EXPECT_EQ(text.rfind("HEADER    THEORETICAL MODEL", 0), 0u) << text;
  EXPECT_NE(text.find("\nREMARK   6 MODEL, TESSARIN Version  6v1 DATE\nCOMPND    MOL_ID: 1;" +
                      std::string(60, ' ') + "\nATOM      1"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("COMPND"), text.rfind("COMPND")) << text;

  // Coordinates moved out of their columns: nothing is written, and the error
  // names the first atom.
  const std::string far = write_temp("far.pdb",
      "ATOM      1  N   GLY A   1       1.000   2.000   3.000\n"
      "ATOM      2  CA  GLY A   1    9998.000   2.000   3.000\n");
  const float big_shift[3] = {0, 99990, 0};
  write_temp("kept.pdb", "old\n");
  const std::string kept = temp_file("kept.pdb");
  t.take_log();
  t.top().i(topvar::STOP_ON_ERROR) = 99;  // the error does not end this run
  wrpdb3(13, 14, far, kept, rot, big_shift);
  EXPECT_EQ(slurp(kept), "old\n");
  const std::string log = squeeze(t.take_log());
  EXPECT_NE(log.find("wrpdb3__857E> Coordinates that are not numbers or do not fit the columns of "
                     "the PDB format; not written (atoms, first atom): 2 N: 1:A"),
            std::string::npos)
      << log;
}

// Anisotropic displacement tensors turn with their atoms: U' = R U R^T in
// the columns of U, rounded; standard deviations of the tensor elements do
// not transform as the tensor does, and are left out. The records of an
// atom whose coordinates cannot be read, and so stays where it is, are
// copied as they are.
TEST(StructureWrite, CopyTurnsTheAnisotropicTensors) {
  TestRun t;
  const std::string in = write_temp("aniso.pdb",
      "HEADER    TEST\n"
      "CRYST1   50.000   60.000   70.000  90.00  90.00  90.00 P 1           1\n"
      "ATOM      1  N   GLY A   1       1.000   2.000   3.000  1.00 11.00           N\n"
      "SIGATM    1  N   GLY A   1       0.010   0.020   0.030  0.00  0.50           N\n"
      "ANISOU    1  N   GLY A   1     3000   1000    500    400    200    100       N\n"
      "SIGUIJ    1  N   GLY A   1       10     20     30     40     50     60       N\n"
      "ATOM      2  CA  GLY A   1       1.000   abc     3.000  1.00 11.00           C\n"
      "ANISOU    2  CA  GLY A   1     3000   1000    500    400    200    100       C\n"
      "SIGUIJ    2  CA  GLY A   1       10     20     30     40     50     60       C\n"
      "END\n");
  const float shift[3] = {10, 20, 30};
  const float h = float(std::sqrt(0.5));
  const struct {
    float rot[3][3];
    const char* xyz;     // columns 31-54 of the moved atom
    const char* tensor;  // columns 29-70 of its ANISOU record
  } cases[] = {
      // A quarter turn about z: x' = -y, y' = x.
      {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, "   8.000  21.000  33.000",
       "   1000   3000    500   -400   -100    200"},
      // An eighth turn: off-diagonal elements 100/sqrt(2) and 300/sqrt(2) rounded.
      {{{h, -h, 0}, {h, h, 0}, {0, 0, 1}}, "   9.293  22.121  33.000",
       "   1600   2400    500   1000     71    212"},
      // No turn: the tensor as it was.
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "  11.000  22.000  33.000",
       "   3000   1000    500    400    200    100"},
  };
  auto record = [](std::string text) {
    text.resize(80, ' ');
    return text + "\n";
  };
  for (const auto& c : cases) {
    const std::string text = masked(wrpdb3_text(slurp(in), c.rot, shift));
    EXPECT_EQ(text,
              record("HEADER    TEST") + record("COMPND    MOL_ID: 1;") +
                  "REMARK   6 MODEL, TESSARIN Version  6v1 DATE\n" +
                  record("CRYST1   50.000   60.000   70.000  90.00  90.00  90.00 P 1           1") +
                  record("ATOM      1  N   GLY A   1    " + std::string(c.xyz) + "  1.00 11.00           N") +
                  record("SIGATM    1  N   GLY A   1       0.010   0.020   0.030  0.00  0.50           N") +
                  record("ANISOU    1  N   GLY A   1  " + std::string(c.tensor) + "       N") +
                  record("ATOM      2  CA  GLY A   1       1.000   abc     3.000  1.00 11.00           C") +
                  record("ANISOU    2  CA  GLY A   1     3000   1000    500    400    200    100       C") +
                  record("SIGUIJ    2  CA  GLY A   1       10     20     30     40     50     60       C") +
                  record("END"))
        << c.tensor;
  }
}

// Inputs the fuzz targets found: fields that come out empty (a residue or
// atom name cut off by a short or damaged line) are stored as blanks. Each
// read must end in a numbered message or a model, without undefined
// behaviour under the sanitizers.
TEST(FuzzRegressions, DamagedModelFilesReadWithoutUndefinedBehaviour) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  for (const char* file : {"empty_residue_name.crd", "empty_residue_name.pdb", "empty_residue_name.uhbd"}) {
    const std::string path = TESSARIN_SOURCE_DIR "/residues/tests/fuzz_inputs/" + std::string(file);
    const std::string format = path.ends_with(".crd") ? "CHARMM" : path.ends_with(".pdb") ? "PDB" : "UHBD";
    VecModel m;
    m.read(path, format, {.water = true, .hetatm = true, .hydrogen = true});
    EXPECT_GE(m.natm, 0) << file;
    const std::string log = t.take_log();
    EXPECT_NE(log.find("openf5__224_>"), std::string::npos) << file;
  }
}

// Whether a value fits its columns is told without writing it when it is
// small enough: the answer agrees with the field written, at and around
// the bound of every width the writers use.
TEST(ValueFit, AgreesWithTheWrittenField) {
  const struct {
    int w, d;
  } fields[] = {{8, 3}, {6, 2}, {10, 5}, {9, 4}, {12, 3}, {8, 0}};
  for (const auto& f : fields) {
    const double bound = std::pow(10.0, f.w - f.d - 2);
    for (const double v : {0.0, 1.5, bound - 1.0 - 1e-9, bound - 1.0, bound - 0.5, bound, 10.0 * bound,
                           -(bound - 1.0), -bound, -10.0 * bound, double(std::nanf("")),
                           double(INFINITY)}) {
      char field[32];
      EXPECT_EQ(value_unfit(v, f.w, f.d), put_value(field, v, f.w, f.d))
          << v << " in F" << f.w << "." << f.d;
    }
  }
}
