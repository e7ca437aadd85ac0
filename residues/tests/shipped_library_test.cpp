// Loads the whole shipped data library with its readers and checks that the
// files agree with one another.
#include <set>

#include "foundation/text.h"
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
#include "state/qfx_qfx_common.h"

namespace {

// True when the log holds a warning or an error.
bool warned(const std::string& log) {
  // The match is made anywhere in the log, so a single message of either severity, from whichever
  // reader wrote it, is enough.
  return log.find("W> ") != std::string::npos || log.find("E> ") != std::string::npos;
}

std::string lib(const char* name) { return std::string(TESSARIN_SOURCE_DIR "/lib/") + name; }

// Each test gets a new fixture and so its own TestRun; tables loaded by one test are not there in
// the next, which is why every test starts by reading restyp.lib.
class ShippedLibrary : public testing::Test {
 protected:
  TestRun t;
  ::Run& run() { return t.run(); }
  const residues_common& res() { return t.run().residues; }
};

TEST_F(ShippedLibrary, ResidueTypesInTheirFixedOrder) {
  read_restyp_lib(run().residues, 11, lib("restyp.lib"));
  const std::string standard = "ACDEFGHIKLMNPQRSTVWY";
  // Types count from 1 and the string from 0: type 7 is compared with standard[6], 'H', the type
  // whose four-character name is checked as "HSD " below.
  for (int t = 1; t <= 20; ++t) EXPECT_EQ(int2chr(res(), t), standard[t - 1]);
  EXPECT_EQ(res().igap, 21);
  // A failed lookup gives 0, so being above 21 proves both that the name is known and that its
  // type comes after the twenty standard ones and the gap.
  for (const char* name : {"BRK", "BLK", "HOH", "ASX", "GLX", "NTER", "CTER", "DISU"})
    EXPECT_GT(istr2int(res(), name), 21) << name;
  EXPECT_EQ(int2crm(res(), 7), "HSD ");
  std::set<char> codes;
  // insert().second is false for a code already in the set, so a one-letter code shared by two
  // types fails at the later one.
  for (int t = 1; t <= res().nrestyp; ++t) EXPECT_TRUE(codes.insert(res().rescod[t]).second) << t;
  EXPECT_FALSE(warned(t.take_log()));
}

TEST_F(ShippedLibrary, LoadsWithoutWarningsAndFilesAgree) {
  ::Run& r = run();
  // The residue types come first because several readers below are handed this table.
  read_restyp_lib(r.residues, 11, lib("restyp.lib"));
  rdrdih(r.dihlib(), r.residues, 11, lib("resdih.lib"));
  rdresgrp(r.resgrp, 11, lib("resgrp.lib"));
  rdamod(r.sigma, 11, lib("modprm.lib"));
  qfx_qfx_common qfx;
  // Unlike the other libraries, qfx.lib is taken from the build tree, not the source tree.
  rdqfxfil(11, TESSARIN_BINARY_DIR "/lib/qfx.lib", qfx.qfxfiles, qfx.nqfxfiles);
  rdatmeqv(r.equiv, 11, lib("atmeqv.lib"));
  rdvdw(11, lib("radii.lib"), r.radii.typnam, r.radii.radtyp, r.radii.ntyp, r.radii.nmod);
  rdvdw(11, lib("radii14.lib"), r.radii.typn14, r.radii.rad14, r.radii.ntyp14, r.radii.nmod14);
  rdsslib(r.sstruc, 11, lib("sstruc.lib"));
  std::array<std::string, 34> grpnam;
  int nmthcns = 0, nfeat = 0, nphycns = 0;
  rdfeats(11, lib("feats.lib"), grpnam, nmthcns, nfeat, nphycns);
  rdtarnel(r.residues, 11, lib("mnchdef.lib"), qfx.mnchreg, qfx.nmnchcls, qfx.mnchsym);
  cmpcsr_common cls;
  // All four class readers get the same cls.ncls, so its value is copied after each call; a check
  // at the end alone would see just the last one.
  std::vector<int> counts;
  rdclass(r.residues, 11, lib("mnch.lib"), cls.mnchtab1, cls.mnchtab3, cls.mnchtab2, cls.ncls);
  counts.push_back(cls.ncls);
  rdrwgh1(r.residues, 11, cls.wght1, cls.ncls, lib("mnch1.lib"));
  counts.push_back(cls.ncls);
  rdrwgh2(r.residues, 11, cls.wght2, cls.ncls, lib("mnch2.lib"));
  counts.push_back(cls.ncls);
  rdrwgh2(r.residues, 11, cls.wght3, cls.ncls, lib("mnch3.lib"));
  counts.push_back(cls.ncls);
  ResidueMatrix rr;
  float sense = 0.0f;
  rdrrwght(r.residues, 11, lib("rrmat.lib"), rr, sense);
  ResidueMatrix sim;
  float sim_sense = 0.0f;
  rdrrwght(r.residues, 11, lib("blosum62.sim"), sim, sim_sense);

  const std::string log = t.take_log();
  EXPECT_FALSE(warned(log)) << log;

  // Dihedral library: nine named types, every standard residue defined.
  const dihlib_common& dih = r.dihlib();
  EXPECT_EQ(dih.ndihtyp, 9);
  EXPECT_EQ(dih.ndihcl, 3);
  EXPECT_EQ(dih.dihnam[5], "CHI1");
  for (int t = 1; t <= 20; ++t) EXPECT_GE(dih.ndihres[t], 4) << t;
  EXPECT_EQ(dih.dihatm[8][6][4], "CD  ");  // ILE CHI2 ends at CD
  // Radius tables: the same types in the same order, UNDF included.
  EXPECT_EQ(r.radii.ntyp, r.radii.ntyp14);
  EXPECT_EQ(r.radii.nmod, r.radii.nmod14);
  bool undf = false;
  for (int i = 1; i <= r.radii.ntyp; ++i) {
    // Names are compared index by index, because a type number must mean the same atom type in
    // both tables.
    EXPECT_EQ(r.radii.typnam[i], r.radii.typn14[i]);
    undf = undf || r.radii.typnam[i] == "UNDF";
  }
  EXPECT_TRUE(undf);
  // The element fallbacks of atom typing name types of the table.
  for (const char* fallback : {"CT2 ", "N   ", "O   ", "H   ", "S   ", "C   "}) {
    bool found = false;
    // The comparison is exact, so the fallbacks are spelled with blanks up to four characters; "N"
    // would not match "N   ".
    for (int i = 1; i <= r.radii.ntyp; ++i) found = found || r.radii.typnam[i] == fallback;
    EXPECT_TRUE(found) << fallback;
  }
  // Main-chain classes: one count across the region table and the class files.
  EXPECT_EQ(qfx.nmnchcls, 5);
  for (int c : counts) EXPECT_EQ(c, qfx.nmnchcls);
  // Restraint vocabulary.
  EXPECT_EQ(nmthcns, 10);
  EXPECT_EQ(nphycns, 33);
  EXPECT_EQ(std::string(trim_both(grpnam[1])), "Bond length potential");
  EXPECT_EQ(qfx.nqfxfiles, 9);
  // Matrices.
  EXPECT_EQ(sense, 1.0f);
  // The two matrices have opposite senses: in BLOSUM62 a larger value means more alike, while
  // rrmat.lib gives +1 and has no negative entries.
  EXPECT_EQ(sim_sense, -1.0f);
  for (float v : rr.v) EXPECT_GE(v, 0.0f);
  EXPECT_EQ(sim(1, 1), 4.0f);  // BLOSUM62 A-A
  // Equivalences: every pair of standard types shares the main chain.
  for (int i = 1; i < 20; ++i)
    for (int j = i + 1; j <= 20; ++j) {
      EXPECT_GE(r.equiv.neqvatm[i][j], 4);
      EXPECT_EQ(r.equiv.eqvatm[i][j][2].view(), "CA  ");
    }
  EXPECT_EQ(r.sstruc.nsstyp, 2);
  EXPECT_EQ(r.resgrp.ngrp, 3);
  EXPECT_EQ(r.sigma.nsgmod, 6);
}

TEST_F(ShippedLibrary, AtomClassesCoverEveryHeavyAtomOfTheDihedralLibrary) {
  ::Run& r = run();
  read_restyp_lib(r.residues, 11, lib("restyp.lib"));
  rdrdih(r.dihlib(), r.residues, 11, lib("resdih.lib"));
  atmcls_common cls;
  // The first pass, with true, supplies ngrpatm and nattmod, which size the four arrays; the
  // second pass, with false, needs them allocated.
  read_atom_classes(cls, 11, lib("atmcls.lib"), true);
  alloc(cls.iattmod, {1}, {cls.ngrpatm}, false);
  alloc(cls.grpatm, {1}, {cls.ngrpatm}, false);
  alloc(cls.iatmgrp, {1}, {cls.nattmod}, false);
  alloc(cls.attmod, {1}, {cls.nattmod}, false);
  read_atom_classes(cls, 11, lib("atmcls.lib"), false);
  // Messages from loading are dropped here, so the check at the end of the test judges the lookups
  // alone.
  t.take_log();
  const dihlib_common& dih = r.dihlib();
  for (int ty = 1; ty <= 20; ++ty)
    for (int d = 1; d <= dih.ndihres[ty]; ++d)
      for (int a = 1; a <= 4; ++a) {
        std::string atom(trim_both(dih.dihatm[ty][d][a]));
        // A leading sign is not part of the atom name: "-CA" in OMEGA is the CA of the preceding
        // residue. It is looked up as "CA" under type ty itself.
        if (atom[0] == '-' || atom[0] == '+' || atom[0] == '#') atom = atom.substr(1);
        EXPECT_GT(iatmcls(cls, r.residues, int2crm(r.residues, ty), atom), 0) << ty << " " << atom;
      }
  EXPECT_GT(iatmcls(cls, r.residues, "CSS", "SG"), 0);
  // The class must be separate from that of CYS SG. The check above is needed too, since a failed
  // CSS lookup would also differ.
  EXPECT_NE(iatmcls(cls, r.residues, "CSS", "SG"), iatmcls(cls, r.residues, "CYS", "SG"));
  EXPECT_FALSE(warned(t.take_log()));
}

}  // namespace
