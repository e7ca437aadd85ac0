// The start-up library readers on small files that show each rule.
#include <cmath>
#include <cstdio>
#include <fstream>

#include "foundation/run_end.h"
#include "residues/atom_classes.h"
#include "residues/dihedral_library.h"
#include "residues/feature_names.h"
#include "residues/library_file.h"
#include "residues/mainchain_classes.h"
#include "residues/radii.h"
#include "residues/residue_types.h"
#include "residues/rr_matrix.h"
#include "residues/sigma_equiv.h"
#include "residues/sstruc_resgrp.h"
#include "residues/tests/lib_test_util.h"
#include "state/atmcls_common.h"
#include "state/cmpcsr_common.h"
#include "state/model_common.h"
#include "state/qfx_qfx_common.h"

namespace {

class Readers : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    read_restyp_lib(t.run().residues, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
    t.take_log();
  }
  const residues_common& res() { return t.run().residues; }
};

TEST_F(Readers, DihedralLibrary) {
  const std::string path = write_file("resdih.lib",
                                      "free text\n"
                                      "# START:\n"
                                      "PHI PSI\n"
                                      "3 entries\n"
                                      "ALA 3 extra\n"
                                      "-C N CA C 2 2 2 -60 180 10 20 -180 0 0 240\n"
                                      "N CA C +N 0\n"
                                      "CA C +N +CA 1 1 200 5 -90 90\n"
                                      "XXX 1\n"
                                      "N CA CB CG 1 1 -999 5 -180 180\n"
                                      "GLY 0\n");
  dihlib_common lib;
  rdrdih(lib, res(), 11, path);
  const std::string log = t.take_log();
  const int ala = 1;
  EXPECT_EQ(count_msg(log, 259), 1);  // three words on the header line
  EXPECT_EQ(count_msg(log, 260), 1);  // XXX
  EXPECT_EQ(count_msg(log, 264), 1);  // no classes: the sum is 0
  EXPECT_EQ(count_msg(log, 265), 2);  // 2 + 2, and the empty dihedral
  EXPECT_EQ(count_msg(log, 223), 1);  // mean 200 outside -90..90
  // The class and dihedral, then the mean and the range (radians).
  EXPECT_NE(log.find("needed:       1 available:       3" + std::string(24, ' ') +
                     "       3.4907      -1.5708       1.5708\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(count_msg(log, 242), 1);  // two names, three dihedrals
  EXPECT_EQ(count_msg(log, 263), 1);
  EXPECT_EQ(lib.ndihtyp, 3);
  EXPECT_EQ(lib.ndihcl, 2);
  EXPECT_EQ(lib.ndihres[ala], 3);
  EXPECT_EQ(lib.dihatm[ala][1][1], "-C  ");
  EXPECT_FLOAT_EQ(lib.dclv3[ala][1][1], 0.5f);
  EXPECT_FLOAT_EQ(lib.dclv1[ala][1][2], 3.1415927f);  // 180 degrees, not wrapped
  EXPECT_FLOAT_EQ(lib.dclrng[ala][1][2][1], 4.1887903f);
  EXPECT_EQ(lib.dclv1[ala][1][3], -999.0f);
  EXPECT_EQ(lib.dclv3[ala][2][1], 0.0f);
  EXPECT_EQ(lib.ndcls[ala][2], 0);
  EXPECT_FLOAT_EQ(lib.dclv1[ala][3][1], 200.0f * 0.017453292f);  // stored as read
}

TEST_F(Readers, DihedralLibraryWithoutStartLine) {
  dihlib_common lib;
  rdrdih(lib, res(), 11, write_file("resdih.lib", "nothing\n"));
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 258), 1);
  EXPECT_EQ(count_msg(log, 261), 1);
}

TEST_F(Readers, MatrixFiles) {
  struct Case {
    const char* text;
    float sense;
    int msg267, msg269;
  };
  // Codes A and C (types 1 and 2); "x" is no residue type; "-" is the gap.
  const Case cases[] = {
      {"#distance\n# c\nAC\n1 2\n3, 4 5\n", 1.0f, 0, 0},
      {"#SIMILARITY\nAC\n1 2\n3 4\n", -1.0f, 0, 0},
      {"#DISTANCE extra\nAxC\n1 2 3\n4 5 6\n7 8 9\n", 7.0f, 1, 1},
      {"#DISTANCE\nA-\n1 2\n3 4\n", 1.0f, 0, 0},
  };
  int k = 0;
  for (const Case& c : cases) {
    ResidueMatrix m;
    float sense = 7.0f;
    rdrrwght(res(), 11, write_file("m" + std::to_string(k++), c.text), m, sense);
    const std::string log = t.take_log();
    EXPECT_EQ(sense, c.sense) << c.text;
    EXPECT_EQ(count_msg(log, 267), c.msg267) << c.text;
    EXPECT_EQ(count_msg(log, 269), c.msg269) << c.text;
    EXPECT_EQ(count_msg(log, 268), 1);
  }
  ResidueMatrix m;
  float sense = 0.0f;
  rdrrwght(res(), 11, write_file("dist", cases[0].text), m, sense);
  const int gap = res().igap;
  EXPECT_EQ(m(1, 2), 2.0f);
  EXPECT_EQ(m(2, 1), 3.0f);
  EXPECT_EQ(m(gap, 5), 4.0f);  // the largest value read
  EXPECT_EQ(m(7, gap), 4.0f);
  EXPECT_EQ(m(gap, gap), 1.0f);
  EXPECT_EQ(m(3, 4), 0.0f);
  rdrrwght(res(), 11, write_file("gap", cases[3].text), m, sense);
  EXPECT_EQ(m(gap, 1), 3.0f);  // from the file, no gap rule
  EXPECT_EQ(m(gap, 5), 0.0f);
  rdrrwght(res(), 11, write_file("short", "#DISTANCE\nAC\n1 2\n"), m, sense);
  EXPECT_EQ(count_msg(t.take_log(), 270), 1);
}

TEST_F(Readers, RadiusTable) {
  std::string text = "# START:\n2\nheading\n    C    1.90   185\n\n    UNDF 2.5\n";
  radii_common r;
  rdvdw(11, write_file("radii.lib", text), r.typnam, r.radtyp, r.ntyp, r.nmod);
  EXPECT_EQ(r.nmod, 2);
  EXPECT_EQ(r.ntyp, 3);
  EXPECT_FLOAT_EQ(r.radtyp[1][1], 1.90f);
  EXPECT_FLOAT_EQ(r.radtyp[1][2], 1.85f);  // two implied decimals
  EXPECT_EQ(r.typnam[2], "    ");           // a blank line is a type
  EXPECT_EQ(r.radtyp[2][1], 0.0f);
  EXPECT_EQ(r.typnam[3], "UNDF");
  EXPECT_FLOAT_EQ(r.radtyp[3][1], 2.5f);
  EXPECT_EQ(r.radtyp[3][2], 0.0f);

  std::string many = "# START:\n1\nh\n";
  for (int i = 0; i < 171; ++i) many += "    T    1.00\n";
  rdvdw(11, write_file("many.lib", many), r.typnam, r.radtyp, r.ntyp, r.nmod);
  EXPECT_EQ(count_msg(t.take_log(), 223), 1);
  EXPECT_EQ(r.ntyp, 170);
  // A column count beyond the integer range (found by fuzzing): clamped,
  // reported, and only the table's columns stored.
  t.take_log();
  rdvdw(11, write_file("huge.lib", "# START:\n3.44444e+17\nh\n    C    1.00\n"), r.typnam, r.radtyp,
        r.ntyp, r.nmod);
  EXPECT_EQ(r.nmod, 2147483647);
  EXPECT_EQ(count_msg(t.take_log(), 223), 1);
  rdvdw(11, write_file("none.lib", "no start\n"), r.typnam, r.radtyp, r.ntyp, r.nmod);
  EXPECT_EQ(r.ntyp, 0);
  EXPECT_EQ(scalvdw(std::span<const float>(), 0, 2.0f, std::span<float>()), -2.0f);
}

TEST_F(Readers, SecondaryStructureAndResidueGroups) {
  sstruc_common ss;
  rdsslib(ss, 11,
          write_file("ss.lib",
                     "heading\n"
                     "ENTRY:  1  0   25  2.5 1.00 1.00 1.00 1.00          ignored beyond 50\n"
                     "ENTRY:  2  2 0.50 1.00 1.00 1.00 1.00 4.00\n"
                     "0.0 3.8\n"
                     "3.8,\n0.0\n"));
  EXPECT_EQ(ss.nsstyp, 2);
  EXPECT_EQ(ss.ssi2[1], 0);
  EXPECT_FLOAT_EQ(ss.ssthr[1][1], 0.25f);
  EXPECT_FLOAT_EQ(ss.ssthr[1][2], 2.5f);
  EXPECT_EQ(ss.ssi1[2], 2);
  EXPECT_FLOAT_EQ(ss.ssdist[2][1][2], 3.8f);
  EXPECT_FLOAT_EQ(ss.ssdist[2][2][1], 3.8f);

  resgrp_common grp;
  rdresgrp(grp, 11,
           write_file("grp.lib", "x\nBEGIN_GROUP\nAV\n\nEND_GROUP\nbetween\nBEGIN_GROUP\nDE\nBEGIN_GROUP\n"));
  EXPECT_EQ(count_msg(t.take_log(), 266), 1);
  EXPECT_EQ(grp.ngrp, 2);
  EXPECT_EQ(grp.ngrpln[1], 2);
  EXPECT_EQ(grp.grplin[2][1], std::string(64, ' '));  // a blank group
  EXPECT_EQ(grp.ngrpln[2], 2);                        // no END_GROUP; BEGIN_GROUP is a line
}

TEST_F(Readers, SigmaModelsAndEquivalences) {
  sigma_common sigma;
  rdamod(sigma, 11,
         write_file("modprm.lib",
                    "# comment\n3 10 1 2 3 4 5 6 7 8 9 10\n2 3 1 2 x 9\n\n"));
  const std::string log = t.take_log();
  EXPECT_EQ(sigma.nsgmod, 3);
  EXPECT_EQ(sigma.nxmod[1], 3);
  EXPECT_EQ(sigma.namod[1], 10);
  EXPECT_EQ(sigma.amod[1][10], 10.0f);
  EXPECT_EQ(sigma.namod[2], 3);  // the count decides, message 259 reports it
  EXPECT_EQ(sigma.amod[2][2], 2.0f);
  EXPECT_EQ(count_msg(log, 259), 2);  // the short line and the blank line

  // Pair ALA-CYS with "-" at position 2 of 3; all other pairs empty.
  std::string text = "ALA CYS      3\n  N    CB   CA\n  N    -    CA\n";
  for (int k = 1; k < 190; ++k) text += "          0\n\n\n";
  equiv_common eq;
  rdatmeqv(eq, 11, write_file("atmeqv.lib", text));
  EXPECT_EQ(eq.neqvatm[1][2], 2);
  EXPECT_EQ(eq.neqvatm[2][1], 2);
  EXPECT_EQ(eq.eqvatm[1][2][2].view(), "CA  ");
  EXPECT_EQ(eq.eqvatm[2][1][2].view(), "CA  ");
}

TEST_F(Readers, FeatureNamesAndTableList) {
  std::array<std::string, 34> names;
  int forms = 0, feats = 0, groups = 0;
  rdfeats(11, write_file("feats.lib", "10\n7\n2\nheading\n  1  Bond\n  2  A name longer than forty characters, cut here\n"),
          names, forms, feats, groups);
  EXPECT_EQ(forms, 10);
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(names[1], "Bond" + std::string(36, ' '));
  EXPECT_EQ(names[2], "A name longer than forty characters, cut");

  std::array<std::array<std::string, 3>, 11> files;
  int n = 0;
  const std::string deep = "/" + std::string(300, 'd') + "/o'brien/c.bin";
  rdqfxfil(11, write_file("qfx.lib", "# c\n1 PHI a.tab a.bin\n\n# c\n3 X b.tab b.bin\n"
                                     "4 Y \"/my lib/c.tab\"\t" + deep + "\n"),
           files, n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(files[1][1], "a.tab");
  EXPECT_EQ(files[2][1], "");  // a blank line is an entry
  EXPECT_EQ(files[3][2], "b.bin");
  EXPECT_EQ(files[4][1], "/my lib/c.tab");  // quoted: blanks kept
  EXPECT_EQ(files[4][2], deep);             // not cut
}

TEST_F(Readers, MainChainClassFiles) {
  std::string grid = "AB\n";
  for (const char* name : {"ALA", "GLY"}) {
    grid += std::string("RESIDUE ") + name + "\nheading\n";
    for (int l = 1; l <= 36; ++l) grid += "  " + std::string(18, 'A') + std::string(17, 'B') + (l == 1 ? "x" : "B") + "\n";
  }
  qfx_qfx_common q;
  rdtarnel(res(), 11, write_file("mnchdef.lib", grid), q.mnchreg, q.nmnchcls, q.mnchsym);
  std::string log = t.take_log();
  EXPECT_EQ(q.nmnchcls, 2);
  EXPECT_EQ(count_msg(log, 274), 1);
  EXPECT_EQ(count_msg(log, 271), 2);  // one "x" in each block
  EXPECT_EQ(count_msg(log, 272), 1);  // 2 blocks, not 20
  EXPECT_EQ(q.mnchreg(1, 5, 1), 1);
  EXPECT_EQ(q.mnchreg(36, 5, 6), 2);

  cmpcsr_common c;
  rdclass(res(), 11,
          write_file("mnch.lib", "# START:\n2 2\nALA\n-60 190\n-40 0\n10 10\n10 10\n0.5 1.0\nXXX\n1 1\n1 1\n1 1\n1 1\n0 0\n"),
          c.mnchtab1, c.mnchtab3, c.mnchtab2, c.ncls);
  log = t.take_log();
  EXPECT_EQ(c.ncls, 2);
  EXPECT_EQ(count_msg(log, 256), 1);
  EXPECT_EQ(count_msg(log, 255), 1);
  EXPECT_EQ(count_msg(log, 257), 1);
  EXPECT_FLOAT_EQ(c.mnchtab1(2, 1, 1), -170.0f * 0.01745329f);  // wrapped
  EXPECT_EQ(c.mnchtab1(1, 1, 2), -999.0f);                       // not listed

  rdrwgh1(res(), 11, c.wght1, c.ncls, write_file("mnch1.lib", "# START:\n4\nALA 2 2 2 2\nTIP3 1 1 1 1\n"));
  log = t.take_log();
  EXPECT_EQ(c.ncls, 4);
  EXPECT_EQ(count_msg(log, 265), 2);
  EXPECT_EQ(count_msg(log, 260), 1);  // water is type 25, above 21
  EXPECT_FLOAT_EQ(c.wght1(3, 1), 0.25f);

  rdrwgh2(res(), 11, c.wght2, c.ncls, write_file("mnch2.lib", "# START:\n2\nALA GAP 0.3 0.7\nALA GLY 1\n"));
  log = t.take_log();
  EXPECT_FLOAT_EQ(c.wght2(2, 1, 21), 0.7f);
  EXPECT_EQ(count_msg(log, 259), 1);

  // More names than the reader keeps types of: each is still looked up, and
  // the names it kept still give their types.
  std::string many = "# START:\n2\nGLY ALA 0.5 0.5\n";
  for (int k = 0; k < 100; ++k) many += "X" + std::to_string(k) + " ALA 0.5 0.5\n";
  many += "ALA GLY 0.2 0.8\nX5 ALA 0.5 0.5\nGLY ALA 0.4 0.6\n";
  rdrwgh2(res(), 11, c.wght2, c.ncls, write_file("mnch2.lib", many));
  log = t.take_log();
  EXPECT_EQ(count_msg(log, 260), 101);
  EXPECT_FLOAT_EQ(c.wght2(2, 1, 6), 0.8f);
  EXPECT_FLOAT_EQ(c.wght2(2, 6, 1), 0.6f);
}

TEST_F(Readers, AtomClasses) {
  const std::string path = write_file("atmcls.lib",
                                      "ATOM  ALA  N\n"
                                      "ATMGRP   NH1\n"
                                      "ATOM  ALA  N\n"
                                      "ATOM  CYS  SG\n"
                                      "ATMGRP EMPTY\n"
                                      "ATMGRP SM\n"
                                      "ATOM  CSS  SG\n"
                                      "ATOM  LONGRES LONGATOM\n");
  atmcls_common cls;
  read_atom_classes(cls, 11, path, true);
  EXPECT_EQ(cls.ngrpatm, 3);
  EXPECT_EQ(cls.nattmod, 5);
  alloc(cls.grpatm, {1}, {2}, false);  // one class too few: reported, not stored
  alloc(cls.iattmod, {1}, {2}, false);
  alloc(cls.attmod, {1}, {15}, false);
  alloc(cls.iatmgrp, {1}, {15}, false);
  read_atom_classes(cls, 11, path, false);
  EXPECT_EQ(count_msg(t.take_log(), 223), 1);
  EXPECT_EQ(cls.grpatm(1), "NH1");
  EXPECT_EQ(cls.iatmgrp(1), 0);  // before the first class line
  EXPECT_EQ(cls.iattmod(2), 4);  // an empty class points past its entries
  EXPECT_EQ(cls.attmod(5), "LONGRES:L");

  EXPECT_EQ(iatmcls(cls, res(), "ALA", "N"), 0);  // the first equal entry decides
  EXPECT_EQ(iatmcls(cls, res(), "CYS", "SG"), 1);
  EXPECT_EQ(iatmcls(cls, res(), "CSS", " SG"), 3);
  EXPECT_EQ(count_msg(t.take_log(), 286), 0);
  EXPECT_EQ(iatmcls(cls, res(), "LONGRES", "LONGATOM"), 0);  // stored cut, never found
  EXPECT_EQ(iatmcls(cls, res(), "ALA", "HA"), 0);
  EXPECT_EQ(iatmcls(cls, res(), "HEME", "FE"), 0);
  EXPECT_EQ(count_msg(t.take_log(), 286), 1);
}

}  // namespace

namespace {

TEST_F(LibraryTest, MatrixWithoutGapTypeWritesNoGapRow) {
  residues_common& res = t.run().residues;
  read_restyp_lib(res, 11, write_file("restyp.lib", " | ALA | A | ALA |\n | CYS | C | CYS |\n"));
  t.take_log();
  ResidueMatrix m;
  float sense = 0.0f;
  rdrrwght(res, 11, write_file("m.lib", "#DISTANCE\nAC\n1 2\n3 4\n"), m, sense);
  EXPECT_EQ(count_msg(t.take_log(), 255), 1);
  EXPECT_EQ(m(1, 2), 2.0f);
  for (int k = 3; k <= ResidueMatrix::N; ++k) EXPECT_EQ(m(1, k), 0.0f);
}

TEST_F(LibraryTest, ModelClassesWithDisulfideBridges) {
  residues_common& res = t.run().residues;
  read_restyp_lib(res, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
  atmcls_common cls;
  const std::string path = TESSARIN_SOURCE_DIR "/lib/atmcls.lib";
  read_atom_classes(cls, 11, path, true);
  alloc(cls.grpatm, {1}, {cls.ngrpatm}, false);
  alloc(cls.iattmod, {1}, {cls.ngrpatm}, false);
  alloc(cls.attmod, {1}, {cls.nattmod}, false);
  alloc(cls.iatmgrp, {1}, {cls.nattmod}, false);
  read_atom_classes(cls, 11, path, false);

  // Three residues ALA CYS CYS; the two cysteines form a bridge.
  model_common m;
  const char* names[] = {"N", "CA", "CB", "N", "CA", "SG", "N", "SG", "HA"};
  const int resof[] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  m.natm = 9;
  m.nres = 3;
  alloc(m.atmnam, {1}, {9}, false);
  alloc(m.iresatm, {1}, {9}, false);
  alloc(m.iatta, {1}, {9}, false);
  alloc(m.resnam, {1}, {3}, false);
  alloc(m.iatmr1, {1}, {3}, false);
  for (int i = 1; i <= 9; ++i) {
    m.atmnam(i) = names[i - 1];
    m.iresatm(i) = resof[i - 1];
  }
  m.resnam(1) = "ALA";
  m.resnam(2) = "CYS";
  m.resnam(3) = "CYS";
  m.iatmr1(1) = 1;
  m.iatmr1(2) = 4;
  m.iatmr1(3) = 7;
  t.take_log();
  const std::array<int, 2> bridge{2, 3};
  atmcls(cls, res, m, std::span<const std::array<int, 2>>(&bridge, 1));
  EXPECT_EQ(m.iatta(1), iatmcls(cls, res, "ALA", "N"));
  EXPECT_EQ(m.iatta(6), iatmcls(cls, res, "CSS", "SG"));
  EXPECT_EQ(m.iatta(8), iatmcls(cls, res, "CSS", "SG"));
  EXPECT_NE(m.iatta(6), iatmcls(cls, res, "CYS", "SG"));
  EXPECT_EQ(m.iatta(9), 0);  // a hydrogen has no class and no warning
  EXPECT_EQ(count_msg(t.take_log(), 286), 0);
}

// A text set aside is read again from its file when taken back, with the
// same lines: the carriage returns of Windows line ends left out, each line
// cut to the length the file was read with, nothing from an over-long line
// on, and a file found only in its ".Z" form decoded again. A file that no
// longer holds what was read ends the run.
TEST_F(LibraryTest, TextSetAsideIsReadAgainFromItsFile) {
  const std::string zipped = testing::TempDir() + "/aside_kringle.lib";
  {
    std::ifstream in(TESSARIN_SOURCE_DIR "/foundation/tests/data/1PK4_kringle.pdb.Z", std::ios::binary);
    std::ofstream(zipped + ".Z", std::ios::binary) << in.rdbuf();
  }
  const struct {
    std::string file;
    std::size_t max_len;
  } cases[] = {
      {write_file("aside.lib", "first\r\nsecond line\n\n  last without end"), 4096},
      {write_file("cut.lib", "abcdef\r\nab\r\n\r\nxyz\n"), 3},
      {write_file("long.lib", "one\ntwo\n" + std::string(kMaxLine + 1, 'x') + "\nnever read\n"), 4096},
      {write_file("empty.lib", ""), 4096},
      {zipped, 30},
  };
  for (const auto& c : cases) {
    LibraryText text = read_library_file(11, c.file, c.max_len);
    const std::vector<std::string> read(text.lines.begin(), text.lines.end());
    text.set_aside();
    EXPECT_TRUE(text.lines.empty());
    EXPECT_EQ(text.chars.size(), 0u);
    text.take_back("test");
    EXPECT_EQ(std::vector<std::string>(text.lines.begin(), text.lines.end()), read) << c.file;
    text.take_back("test");  // taken back already: the same lines
    EXPECT_EQ(text.lines.size(), read.size());
  }
  EXPECT_GT(read_library_file(11, zipped, 30).lines.size(), 10u);

  // Changed in place (same size), grown, or gone: the run ends.
  const std::string changed = write_file("changed.lib", "abc\ndef\n");
  for (const char* now : {"abc\ndeF\n", "abc\ndef\nghi\n", ""}) {
    LibraryText text = read_library_file(11, changed, 4096);
    text.set_aside();
    if (*now)
      std::ofstream(changed) << now;
    else
      std::remove(changed.c_str());
    EXPECT_THROW(text.take_back("test"), RunEnded) << now;
    std::ofstream(changed) << "abc\ndef\n";
  }
  t.take_log();
}

}  // namespace
