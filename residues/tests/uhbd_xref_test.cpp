/*
 * Compares the UHBD library and the model cross-reference with stored golden files, and looks for
 * single lines and messages in further cases. The UhbdLib test builds a small topology through
 * add_entry and fills a radius table of five types by hand; the Xref fixture sets up a model of
 * four residues before each test. Both go through expect_golden, which can rewrite the stored file
 * first, and a run that does so proves nothing about the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "residues/pdb_xref.h"
#include "residues/radii.h"
#include "residues/tests/model_fixture.h"
#include "residues/uhbd_lib.h"
#include "state/model_common.h"
#include "state/test_run.h"
#include "state/topol_common.h"

namespace {

void expect_golden(const std::string& text, const std::string& name) {
  std::string path = TESSARIN_SOURCE_DIR "/residues/tests/golden/" + name;
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // slurp reads it back.
  if (std::getenv("TESSARIN_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(text, slurp(path)) << name;
}

// Entries and their atoms count from 0. Charges fall by 0.1 per atom, ALA getting -0.47, -0.57 and
// -0.67, so that swapped lines show.
void add_entry(topol_common& top, const char* name, int patch,
               std::initializer_list<std::array<const char*, 2>> atoms, float charge0) {
  const int i = top.ntres++;
  top.tresnam[i] = name;
  top.tpatch[i] = patch;
  int j = 0;
  for (const auto& a : atoms) {
    top.tatnam[i][j] = a[0];
    top.ttyp[i][j] = a[1];
    top.tchg[i][j] = charge0 - 0.1f * j;
    ++j;
  }
  top.ntatm[i] = j;
}

TEST(UhbdLib, EntriesPatchesAndRenames) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  topol_common top;
  // HX has a type outside the radius table, NTER is a patch and gets no lines, ILE has names to
  // change, and DISU and GLY bring only the end-group lines.
  add_entry(top, "ALA", 0, {{"N", "NH1"}, {"CA", "CT1"}, {"HX", "XXX"}}, -0.47f);
  add_entry(top, "NTER", 1, {{"HT1", "HC"}}, 0.33f);
  add_entry(top, "ILE", 0, {{"CD", "CT3"}, {"HD1", "HA"}}, -0.27f);
  add_entry(top, "DISU", 0, {{"SG", "S"}}, -0.1f);
  add_entry(top, "GLY", 0, {}, 0.0f);
  radii_common radii;
  radii.ntyp = 5;
  radii.nmod = 2;
  const char* names[] = {"NH1", "CT1", "CT3", "HA", "S"};
  // The radius table counts from 1; its column 2 holds 1.5 for NH1 and 2.5 for CT1.
  for (int k = 0; k < 5; ++k) {
    radii.typnam[k + 1] = names[k];
    radii.radtyp[k + 1][1] = 1.0f + k;
    radii.radtyp[k + 1][2] = 1.5f + k;
  }
  expect_golden(uhbd_lib_text(top, radii, 2), "uhbd.lib");
  std::string log = squeeze(t.take_log());
  EXPECT_NE(log.find("mkwruhb_939E> Atom type of a topology entry not in the radius table (RADII_LIB); its radius is "
                     "0.000 (type, entry, atom): XXX ALA HX"), std::string::npos) << log;

  std::string path = temp_file("uhbd.lib");
  make_write_uhbd_lib(14, path, top, radii, 3);  // no such column: every radius 0.000
  log = squeeze(t.take_log());
  EXPECT_NE(log.find("mkwruhb_262E> TOPOLOGY_MODEL outside the radius columns: 3"), std::string::npos)
      << log;
  EXPECT_NE(slurp(path).find("ALA  N    -0.470  0.000  0.000  0.000\n"), std::string::npos);

  topol_common empty;
  EXPECT_EQ(uhbd_lib_text(empty, radii, 1),
            "CHARMM\nresi atom   chrg   epsi   sigm   radi end! The radii are half sigma.\n");
}

class Xref : public testing::Test {
 protected:
  TestRun t;
  model_common m;
  void SetUp() override {
    const char* nums[] = {"   1 ", "   2 ", "   2A", "  10 "};
    const char chains[] = {'A', 'A', 'A', 'B'};
    const char* names[] = {"GLY", "HSD", "CYS", "XYZ"};
    alloc(m.resnum, {1}, {4}, false);
    alloc(m.chain, {1}, {4}, false);
    alloc(m.resnam, {1}, {4}, false);
    for (int i = 1; i <= 4; ++i) {
      m.resnum(i) = nums[i - 1];
      m.chain(i) = chains[i - 1];
      m.resnam(i) = names[i - 1];
    }
    m.nres = 4;
  }
  std::string listing(std::string& a, std::string& b) {
    return pdb_xref_text(m, restyp_lib(), "model.xref  ", a, b);
  }
};

TEST_F(Xref, WholeModelAndRanges) {
  std::string a, b;
  expect_golden(listing(a, b), "whole.xref");
  EXPECT_EQ(a, "   1:A ");  // blank elements become the identifiers used
  EXPECT_EQ(b, "  10:B ");
  a = "2A:A", b = "!7";  // an index beyond the model lists no residue past it
  expect_golden(listing(a, b), "range.xref");
  // A last residue before the first gives an empty range of length 0.
  a = "!3", b = "!2";
  EXPECT_NE(listing(a, b).find("Length [residues]                              :      0\n\n"),
            std::string::npos);
  // With no residues the blank ends become the indices 1 and 0, both undefined, and no INT_RESNUM
  // line is written.
  m.nres = 0;
  a = "", b = "";
  std::string text = listing(a, b);
  EXPECT_NE(text.find("(str):      1 UNDEFD \n"), std::string::npos) << text;
  EXPECT_NE(text.find("(str):      0 UNDEFD \n"), std::string::npos) << text;
  EXPECT_EQ(text.find("INT_RESNUM"), std::string::npos);
}

}  // namespace
