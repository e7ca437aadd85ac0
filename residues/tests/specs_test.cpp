/*
 * Checks how residue and atom specifications such as 10:A or CA:11:A turn into indices, and how
 * atom names are classed and renamed. The Specs tests share Small, a hand-made model of five
 * residues, and compare the indices, which count from 1. Message texts are read from the log of
 * the TestRun after the calls that cause them. The AtomNames tests need no model and run tables of
 * names through the functions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "residues/atom_names.h"
#include "residues/atom_specs.h"
#include "residues/tests/model_fixture.h"
#include "state/test_run.h"

namespace {

// Residues 10:A, 11:A, 12:A, 10 (blank chain), 5A:B with two atoms each.
struct Small {
  std::vector<ResNum> resnum{ResNum("  10 "), ResNum("  11 "), ResNum("  12 "), ResNum("  10 "),
                             ResNum("   5A")};
  std::vector<char> chain{'A', 'A', 'A', ' ', 'B'};
  std::vector<int> iatmr1{1, 3, 5, 7, 9};
  std::vector<AtomName> atmnam{AtomName("N"),  AtomName("CA"),  AtomName("N"),   AtomName("CA"),
                               AtomName("CA"), AtomName("CD1"), AtomName("CA"),  AtomName("HD1"),
                               AtomName("CA"), AtomName("SG")};
  StructView view() const {
    return {resnum, chain, iatmr1, atmnam, static_cast<int>(atmnam.size()),
            static_cast<int>(resnum.size())};
  }
};

TEST(Specs, ResidueSpecifications) {
  TestRun t;
  Small s;
  // Without a colon the chain is blank, so 10 finds residue 4. $ moves the index found, and the
  // result is held in 1..5: 10$2:A gives 1 + 2 = 3, 11$-5:A gives -3 and so 1, 10$9:A gives 10 and
  // so 5, although that residue is in chain B. 5:B misses 5A:B because the insertion letter
  // counts.
  struct Case {
    const char* spec;
    int index;
  } cases[] = {
      {"10:A", 1},  {"10", 4},   {":A", 0},     {"11:A", 2},   {"10$2:A", 3}, {"11$-5:A", 1},
      {"10$9:A", 5}, {"9 12:A", 3}, {"5A:B", 5}, {"5:B", 0},    {"12:B", 0},
      // Whole numbers only, whatever the blanks around them.
      {" 11 :A", 2}, {"1:A", 0},   {"0:A", 0},   {"A:B", 0},    {"12 9:A", 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(iresind(c.spec, s.resnum, s.chain, 5), c.index) << c.spec;
  EXPECT_EQ(iresind2("!7", s.resnum, s.chain, 5), 7);  // no range check
  EXPECT_EQ(resind("!7", s.resnum, s.chain, 5), "UNDEFD ");
  EXPECT_EQ(resind("11:A", s.resnum, s.chain, 5), "  11:A ");
  EXPECT_EQ(rnumchn("  10 ", 'A'), "  10:A ");
  std::string number;
  char chain;
  // The offset is resolved first, so the number comes back as residue 3 stores it; a residue that
  // is not found keeps its text as written, without padding.
  resparse2("11$1:A", s.resnum, s.chain, 5, number, chain);
  EXPECT_EQ(number, "  12 ");
  resparse2("77:C", s.resnum, s.chain, 5, number, chain);
  EXPECT_EQ(number, "77");
  EXPECT_EQ(chain, 'C');
  EXPECT_TRUE(reseqv1("  10 ", 'A', "@", '@'));
  EXPECT_TRUE(reseqv1("  10 ", 'A', "10", 'A'));
  EXPECT_FALSE(reseqv1("  10 ", 'A', "1", 'A'));
  EXPECT_FALSE(reseqv1("  10 ", 'A', "10", ' '));
}

TEST(Specs, AtomIdentifiersAndReferences) {
  TestRun t;
  // The lookups below provoke E messages on purpose, and the test has to outlive them to read the
  // log.
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  Small s;
  StructView v = s.view();
  int ires = 0;
  EXPECT_EQ(indxatm2("CA:11:A", v, ires), 4);
  EXPECT_EQ(ires, 2);
  EXPECT_EQ(indxatm2(atmreschn("SG", "   5A", 'B'), v, ires), 10);  // written identifiers resolve back
  EXPECT_EQ(atmreschn("SG", "   5A", 'B'), "SG:   5A:B  ");
  EXPECT_EQ(indxatm2("CA", v, ires), 0);
  std::string log = squeeze(t.take_log());
  EXPECT_NE(log.find("278E> Atom identifier needs the form name:residue: CA"), std::string::npos) << log;
  std::vector<int> out;
  // CD# takes CD1, atom 6; C# takes neither CA, which has a letter in the place of #, nor CD1,
  // which is longer.
  EXPECT_EQ(indxatm3("CD#:12:A", v, out), 1);
  EXPECT_EQ(out, std::vector<int>{6});
  EXPECT_EQ(indxatm3("C#:12:A", v, out), 0);  // another length never matches

  // References start from the first listed residue, 2: -N is in residue 1, +CA in 3, #CA in 4 and
  // *N in 2 itself. A leading digit picks a list position instead: 2+N starts at residue 1 and
  // steps to 2, giving atom 3, while 3CA has no position to use and gives 0.
  const std::vector<int> list{2, 1};
  struct Case {
    const char* ref;
    int atom;
  } cases[] = {{"CA", 4}, {"-N", 1}, {"+CA", 5}, {"2+N", 3}, {"#CA", 7}, {"*N", 3}, {"2CA", 2}, {"3CA", 0}};
  for (const Case& c : cases) EXPECT_EQ(iatint(c.ref, v, list), c.atom) << c.ref;
  log = squeeze(t.take_log());
  EXPECT_NE(log.find("283E> Residue position beyond the residue list; list length: 2"), std::string::npos)
      << log;

  std::vector<int> ca = fndatmi(v, "CA");
  EXPECT_EQ(ca, (std::vector<int>{2, 4, 5, 7, 9}));
  fndatmi(v, "N");
  EXPECT_NE(squeeze(t.take_log()).find("fndatmi_285W> Residues, residues with the atom, atom: 5 2 N"),
            std::string::npos);
}

// The element of an atom from its name and residue: calcium and the alpha
// carbon, the haem's iron and its pyrrole nitrogens, metals and halogens
// that begin a name, hydrogens with leading digits.
TEST(AtomNames, ElementSymbols) {
  // The residue name settles what the atom name leaves open: NA is nitrogen in HEM but sodium in a
  // residue NA, and HG is a hydrogen in SER but mercury in HG. QB and X1 fit no element and give
  // an empty string.
  const struct {
    const char* residue;
    const char* atom;
    const char* element;
  } cases[] = {
      {"ALA", "CA", "C"},   {"CA", "CA", "CA"},  {"CA", " CA ", "CA"}, {"HEM", "FE", "FE"},
      {"HEM", "NA", "N"},   {"HEM", "CHA", "C"}, {"NA", "NA", "NA"},   {"ZN", "ZN", "ZN"},
      {"SF4", "FE3", "FE"}, {"CLA", "MG", "MG"}, {"LIG", "CL12", "CL"}, {"LIG", "BR", "BR"},
      {"SER", "HG", "H"},   {"HG", "HG", "HG"},  {"ALA", "1HB", "H"},   {"ALA", "HB11", "H"},
      {"LEU", "OXT", "O"},  {"CYS", "SG", "S"},  {"HOH", "O", "O"},     {"ALA", "QB", ""},
      {"ALA", "", ""},      {"UNL", "X1", ""},   {"LIG", "cl1", "CL"},  {"MET", "CE", "C"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(element_symbol(c.residue, c.atom), c.element) << c.residue << " " << c.atom;
}

TEST(AtomNames, HydrogenAndMainChainTests) {
  struct Case {
    const char* name;
    bool hydrogen;
  } cases[] = {{"HA", true},  {"  HA", true}, {"1HB", true}, {"CA", false}, {" 1H", false},
               {"", false},    {"D", true},     {"DB2", true}, {"1DB", true}, {"CD1", false}};
  for (const Case& c : cases) EXPECT_EQ(ishydrogen(c.name), c.hydrogen) << c.name;
  // Where a D name may be an element's, only H counts.
  EXPECT_FALSE(ishydrogen("DY", false));
  EXPECT_FALSE(ishydrogen("1DB", false));
  EXPECT_TRUE(ishydrogen("1HB", false));
  EXPECT_TRUE(mnch_atom(" OT2 "));
  EXPECT_FALSE(mnch_atom("CB"));
  EXPECT_EQ(diup2crm(" C1'"), "CT2");
  EXPECT_EQ(diup2crm("FE"), "C");
}

TEST(AtomNames, RenamesBothWays) {
  struct Case {
    const char* pdbres;
    const char* crmres;
    const char* pdb;
    bool segend, hetero, water;
    const char* crm;
  } cases[] = {
      {"ILE", "ILE", "CD1", false, false, false, "CD"},
      {"ILE", "ILE", "HD12", false, false, false, "HD2"},
      {"LEU", "LEU", "CD1", false, false, false, "CD1"},  // IUPAC names kept
      {"LEU", "LEU", "HD23", false, false, false, "HD23"},
      {"GLY", "GLY", "O", true, false, false, "OT1"},
      {"GLY", "GLY", "OXT", true, false, false, "OT2"},
      {"GLY", "GLY", "O", false, false, false, "O"},
      {"HEM", "HEME", "O", true, true, false, "O"},
      {"HOH", "TIP3", "O", false, true, true, "OH2"},
  };
  // getpdb gets no flags, so the way back has to follow from the residue and atom names alone: OT1
  // in GLY becomes O though nothing says that the chain ends there.
  for (const Case& c : cases) {
    EXPECT_EQ(getchrm(c.pdbres, c.pdb, c.segend, c.hetero, c.water), c.crm) << c.pdb;
    EXPECT_EQ(getpdb(c.crmres, c.crm), c.pdb) << c.crm;
  }
  EXPECT_EQ(getpdb("WAT", "OH2"), "OH2");  // only TIP3 water goes back to O
  // A dynamics program's water oxygen is the water's oxygen too, written
  // back as O.
  EXPECT_EQ(getchrm("SOL", "OW", false, true, true), "OH2");
  // The water flag decides here, not the residue name.
  EXPECT_EQ(getchrm("SOL", "OW", false, true, false), "OW");
}

}  // namespace
