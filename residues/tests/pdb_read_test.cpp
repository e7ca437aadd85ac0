#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/files.h"
#include "foundation/run_end.h"
#include "residues/atom_names.h"
#include "residues/columns.h"
#include "residues/pdb_read.h"
#include "residues/restype_cache.h"
#include "residues/tests/model_fixture.h"
#include "state/test_run.h"

namespace {

// One PDB atom record; `name` is the four columns 13-16 as written.
// `num` is the residue number with an optional insertion letter ("3A").
std::string atom(const char* rec, int serial, const char* name, char alt, const char* res,
                 char chain, const char* num, float x, float y, float z, float b = 10.0f) {
  std::string n(num);
  char icode = ' ';
  if (!n.empty() && std::isalpha(static_cast<unsigned char>(n.back()))) {
    icode = n.back();
    n.pop_back();
  }
  char buf[100];
  std::snprintf(buf, sizeof buf, "%-6s%5d %-4s%c%-3s %c%4s%c   %8.3f%8.3f%8.3f  1.00%6.2f\n", rec,
                serial, name, alt, res, chain, n.c_str(), icode, x, y, z, b);
  return buf;
}

std::string res3(const char* res, char chain, const char* num, float x0 = 0.0f,
                 const char* rec = "ATOM") {
  return atom(rec, 1, " N  ", ' ', res, chain, num, x0, 1, 2) +
         atom(rec, 2, " CA ", ' ', res, chain, num, x0 + 1, 1, 2) +
         atom(rec, 3, " C  ", ' ', res, chain, num, x0 + 2, 1, 2);
}

class PdbRead : public testing::Test {
 protected:
  TestRun t;
  VecModel m;
  void SetUp() override { t.top().i(topvar::STOP_ON_ERROR) = 99; }
  std::string read(const std::string& text, AtomSwitches sw = {}, ResRange range = {}) {
    m.read(write_temp("in.pdb", text), "PDB", sw, range);
    return squeeze(t.take_log());
  }
  std::string atom_names() {
    std::string s;
    for (int a = 0; a < m.natm; ++a) s += std::string(m.atmnam[a].trimmed()) + " ";
    return s;
  }
};

TEST_F(PdbRead, LineFilter) {
  struct Case {
    const char* rec;
    const char* res;
    const char* name;
    char alt;
    AtomSwitches sw;
    bool read;
    const char* rec_after;
    const char* res_after;
    const char* name_after;
  } cases[] = {
      {"HETATM", "MSE", "SE  ", ' ', {}, true, "ATOM  ", "MET", " SD "},
      {"HETATM", "MSE", " SE ", ' ', {}, true, "ATOM  ", "MET", " SD "},
      {"HETATM", "ABU", " CA ", ' ', {}, true, "ATOM  ", "CYS", " CA "},
      {"ATOM  ", "GLU", " OE ", ' ', {}, true, "ATOM  ", "GLU", " OE1"},
      {"ATOM  ", "HOH", " O  ", ' ', {}, false, "ATOM  ", "HOH", " O  "},
      {"ATOM  ", "HOH", " O  ", ' ', {.water = true}, true, "ATOM  ", "HOH", " O  "},
      {"HETATM", "HOH", " O  ", ' ', {.hetatm = true}, false, "HETATM", "HOH", " O  "},
      {"HETATM", "HOH", " O  ", ' ', {.water = true}, true, "HETATM", "HOH", " O  "},
      {"HETATM", "HEM", "FE  ", ' ', {}, false, "HETATM", "HEM", "FE  "},
      {"HETATM", "HEM", "FE  ", ' ', {.hetatm = true}, true, "HETATM", "HEM", "FE  "},
      {"ATOM  ", "ALA", " HA ", ' ', {}, false, "ATOM  ", "ALA", " HA "},
      {"ATOM  ", "ALA", "1HB ", ' ', {}, false, "ATOM  ", "ALA", "1HB "},
      {"ATOM  ", "ALA", " HA ", ' ', {.hydrogen = true}, true, "ATOM  ", "ALA", " HA "},
      {"ATOM  ", "ALA", " QB ", ' ', {.hydrogen = true}, false, "ATOM  ", "ALA", " QB "},
      {"ATOM  ", "ALA", " UNK", ' ', {}, false, "ATOM  ", "ALA", " UNK"},
      {"ATOM  ", "ALA", " CA ", 'A', {}, true, "ATOM  ", "ALA", " CA "},
      {"ATOM  ", "ALA", " CA ", '1', {}, true, "ATOM  ", "ALA", " CA "},
      // Which alternate location is read is decided by the reader, which
      // sees the residue (PdbRead.AlternateLocations).
      {"ATOM  ", "ALA", " CA ", 'B', {}, true, "ATOM  ", "ALA", " CA "},
      {"ATOM  ", "ALA", " CA ", '2', {}, true, "ATOM  ", "ALA", " CA "},
      {"ANISOU", "ALA", " CA ", ' ', {}, false, "ANISOU", "ALA", " CA "},
      // A standard amino acid given as HETATM is a residue of its chain.
      {"HETATM", "GLY", " CA ", ' ', {}, true, "ATOM  ", "GLY", " CA "},
      {"HETATM", "HSD", " CA ", ' ', {}, true, "ATOM  ", "HSD", " CA "},
      // Deuterium without an element column, by its name.
      {"ATOM  ", "ALA", " D  ", ' ', {}, false, "ATOM  ", "ALA", " D  "},
      {"ATOM  ", "ALA", "DB2 ", ' ', {}, false, "ATOM  ", "ALA", "DB2 "},
      {"ATOM  ", "ALA", "1DB ", ' ', {}, false, "ATOM  ", "ALA", "1DB "},
      // A four-letter name (columns 18-21) of the library is read as its type.
      {"ATOM  ", "TIP3", " OH2", ' ', {}, false, "ATOM  ", "HOH", " OH2"},
      {"ATOM  ", "TIP3", " OH2", ' ', {.water = true}, true, "ATOM  ", "HOH", " OH2"},
      {"HETATM", "HEME", "FE  ", ' ', {.hetatm = true}, true, "HETATM", "HEM", "FE  "},
      {"HETATM", "XYZW", "C1  ", ' ', {.hetatm = true}, true, "HETATM", "XYZ", "C1  "},
      // A name that starts with D is an element's outside the standard
      // residues and water: a dysprosium ion is no deuterium.
      {"HETATM", " DY", "DY  ", ' ', {.hetatm = true}, true, "HETATM", " DY", "DY  "},
      {"HETATM", "DOD", " D1 ", ' ', {.water = true}, false, "HETATM", "DOD", " D1 "},
      {"HETATM", "HOH", "D2  ", ' ', {.water = true}, false, "HETATM", "HOH", "D2  "},
      // Deuterated water and the water names of dynamics programs are water.
      {"HETATM", "DOD", " O  ", ' ', {.water = true}, true, "HETATM", "DOD", " O  "},
      {"HETATM", "DOD", " O  ", ' ', {.hetatm = true}, false, "HETATM", "DOD", " O  "},
      {"ATOM  ", "SOL", " OW ", ' ', {.water = true}, true, "ATOM  ", "SOL", " OW "},
      {"ATOM  ", "SPC", " OW ", ' ', {}, false, "ATOM  ", "SPC", " OW "},
      {"ATOM  ", "TIP4", " OH2", ' ', {.water = true}, true, "ATOM  ", "HOH", " OH2"},
      {"HETATM", "TIP5", " OH2", ' ', {.hetatm = true}, false, "HETATM", "HOH", " OH2"},
  };
  ResTypeCache types(restyp_lib());
  for (const Case& c : cases) {
    std::string line(80, ' ');
    line.replace(0, 6, c.rec);
    line.replace(12, 4, c.name);
    line[16] = c.alt;
    line.replace(17, std::strlen(c.res), c.res);
    EXPECT_EQ(pdblin(line.data(), c.sw, types), c.read) << c.rec << c.res << c.name << c.alt;
    EXPECT_EQ(line.substr(0, 6), c.rec_after) << c.res;
    EXPECT_EQ(line.substr(17, 3), c.res_after) << c.res;
    EXPECT_EQ(line.substr(12, 4), c.name_after) << c.res;
  }
}

TEST_F(PdbRead, ResiduesSegmentsAndFirstModel) {
  std::string text = "HEADER    TEST ENTRY\n" "MODEL        1\n" + res3("GLY", 'A', "1") +
                     "TER\n" + res3("GLY", 'A', "1") +  // TER inside a residue is forgotten
                     res3("ALA", 'A', "2") + res3("ALA", 'B', "2") +  // another chain: another segment
                     "TER\n" + res3("SER", 'B', "3") + res3("SER", 'B', "3A") +
                     "ENDMDL\nMODEL        2\n" + res3("GLY", 'C', "9") + "ENDMDL\nEND\n";
  read(text);
  EXPECT_EQ(m.natm, 18);
  EXPECT_EQ(m.nres, 5);
  EXPECT_EQ(m.nsegm, 3);
  EXPECT_EQ(m.iress1[0], 1);
  EXPECT_EQ(m.iress2[0], 2);
  EXPECT_EQ(m.iress1[1], 3);
  EXPECT_EQ(m.iress2[1], 3);
  EXPECT_EQ(m.iress1[2], 4);
  EXPECT_EQ(m.iress2[2], 5);
  EXPECT_EQ(m.iatms2[0], 9);
  EXPECT_EQ(m.iatms2[1], 12);
  EXPECT_EQ(m.iatms2[2], 18);
  EXPECT_EQ(m.iatmr1[1], 7);
  EXPECT_EQ(m.iatmr1[2], 10);
  EXPECT_EQ(m.resnum[4].view(), "   3A");
  EXPECT_EQ(m.chain[1], 'A');
  EXPECT_EQ(m.chain[2], 'B');
  EXPECT_EQ(m.iresatm[17], 5);
  EXPECT_EQ(m.header.substr(0, 20), "HEADER    TEST ENTRY");
  EXPECT_EQ(m.header.size(), 80u);
  EXPECT_EQ(m.irestyp[0], 6);  // GLY
}

// Hydrogens are known by the element columns when a record has them, else
// by the name: a mercury ion named HG stays, deuterium goes.
TEST_F(PdbRead, HydrogensByElementOrName) {
  const struct {
    const char* name;
    const char* element;
    bool read;
  } cases[] = {
      {"HG  ", "HG", true}, {" HG ", " H", false}, {" DA ", " D", false},
      {"HG  ", "  ", false}, {" HG1", "  ", false}, {" CA ", " C", true}, {"FE  ", "FE", true},
  };
  ResTypeCache types(restyp_lib());
  for (const auto& c : cases) {
    std::string line(80, ' ');
    line.replace(0, 6, "HETATM");
    line.replace(12, 4, c.name);
    line.replace(17, 3, "LIG");
    line.replace(76, 2, c.element);
    EXPECT_EQ(pdblin(line.data(), {.hetatm = true}, types), c.read) << c.name << "/" << c.element;
  }
}

// An amino acid given as HETATM is not read without HETATM_IO. The gap it
// leaves is said once per residue, where ATOM records of its chain follow
// it; a group with an alpha carbon after its chain's end leaves no gap.
TEST_F(PdbRead, SkippedHeteroAminoAcidIsReported) {
  const struct {
    const char* what;
    std::string text;
    const char* gap;  // the residue of the one warning, or none
  } cases[] = {
      {"inside the chain",
       res3("GLY", 'A', "1") + res3("SEP", 'A', "2", 3, "HETATM") + res3("ALA", 'A', "3", 6),
       "SEP A 2"},
      {"first of the chain",
       res3("PCA", 'A', "1", 0, "HETATM") + res3("GLY", 'A', "2", 3), "PCA A 1"},
      {"after the chain's end",
       res3("GLY", 'A', "1") + res3("ALA", 'A', "2", 3) + "TER\n" +
           res3("0E6", 'A', "901", 6, "HETATM"),
       nullptr},
      {"after its chain, before the next",
       res3("GLY", 'A', "1") + res3("0E6", 'A', "901", 3, "HETATM") + res3("ALA", 'B', "1", 6),
       nullptr},
  };
  for (const auto& c : cases) {
    std::string log = read(c.text);
    const std::size_t at = log.find("785W>");
    if (!c.gap) {
      EXPECT_EQ(at, std::string::npos) << c.what << "\n" << log;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(log.find("785W>", at + 1), std::string::npos) << c.what << "\n" << log;
    EXPECT_NE(log.find(c.gap, at), std::string::npos) << c.what << "\n" << log;
  }
  AtomSwitches sw;
  sw.hetatm = true;
  const std::string log = read(cases[0].text, sw);
  EXPECT_EQ(m.nres, 3);
  EXPECT_EQ(log.find("785W>"), std::string::npos);
}

// A protein written as HETATM records (as converters from mmCIF may write
// it), wholly or at a chain's end, is read whole without HETATM_IO: its
// chains stay apart and no residue is said to be skipped.
TEST_F(PdbRead, HeteroRecordsOfStandardAminoAcidsAreResidues) {
  const std::string text = res3("GLY", 'A', "1", 0, "HETATM") + res3("ALA", 'A', "2", 3, "HETATM") +
                           res3("SER", 'B', "1", 6, "HETATM") + res3("THR", 'B', "2", 9) +
                           res3("VAL", 'B', "3", 12, "HETATM") +
                           atom("HETATM", 16, "ZN  ", ' ', "ZN", 'B', "101", 15, 1, 2);
  const std::string log = read(text);
  EXPECT_EQ(m.nres, 5);
  EXPECT_EQ(m.natm, 15);
  ASSERT_EQ(m.nsegm, 2);
  EXPECT_EQ(m.iress2[0], 2);
  EXPECT_EQ(m.iress2[1], 5);
  EXPECT_EQ(m.irestyp[4], 18);  // VAL
  EXPECT_EQ(log.find("785W>"), std::string::npos) << log;
}

// A standard amino acid given as HETATM continues its chain until the
// chain's TER record: after it, it is a free amino acid (a ligand), read
// only with HETATM_IO, and no residue skipped inside the chain. A TER
// record ends the chain of the record before it; the ATOM records of the
// next chain of a file without chain letters open it again.
TEST_F(PdbRead, HeteroAminoAcidAfterTheChainsTerIsAFreeGroup) {
  const std::string ter = "TER\n";
  const std::string chain_a = res3("GLY", 'A', "1") + res3("ALA", 'A', "2", 3);
  const std::string free_tyr = res3("TYR", 'A', "201", 20, "HETATM");
  const struct {
    const char* what;
    std::string text;
    AtomSwitches sw;
    int nres, nsegm;
  } cases[] = {
      {"after TER", chain_a + ter + free_tyr, {}, 2, 1},
      {"after a TER record of its whole columns",
       chain_a + "TER       4      ALA A   2                                                      \n" +
           free_tyr,
       {}, 2, 1},
      {"after TER, hetero groups read", chain_a + ter + free_tyr, {.hetatm = true}, 3, 2},
      {"before TER", chain_a + free_tyr + ter, {}, 3, 1},
      {"inside the chain",
       res3("GLY", 'A', "1") + res3("SER", 'A', "2", 3, "HETATM") + res3("ALA", 'A', "3", 6) + ter,
       {}, 3, 1},
      {"whole chains as HETATM",
       res3("GLY", 'A', "1", 0, "HETATM") + res3("ALA", 'A', "2", 3, "HETATM") + ter +
           res3("SER", 'B', "1", 6, "HETATM") + res3("THR", 'B', "2", 9, "HETATM") + ter,
       {}, 4, 2},
      {"after another chain's TER", chain_a + ter + res3("SER", 'B', "1", 6, "HETATM"), {}, 3, 2},
      {"inside the next chain without chain letters",
       res3("GLY", ' ', "1") + ter + res3("ALA", ' ', "1", 3) + res3("SER", ' ', "2", 6, "HETATM"),
       {}, 3, 2},
  };
  for (const auto& c : cases) {
    const std::string log = read(c.text, c.sw);
    EXPECT_EQ(m.nres, c.nres) << c.what;
    EXPECT_EQ(m.nsegm, c.nsegm) << c.what;
    EXPECT_EQ(log.find("785W>"), std::string::npos) << c.what << "\n" << log;
  }
}

// Chains told apart only by the segment identifier (columns 73-76), with a
// blank chain column and no TER, are chains; with chain letters, or with
// blank segment identifiers, the file reads as it always did.
TEST_F(PdbRead, SegmentIdentifiersPartChainsWithoutChainLetters) {
  auto seg = [](std::string records, const char* segid) {
    std::string out;
    std::size_t pos = 0;
    while (pos < records.size()) {
      std::size_t e = records.find('\n', pos);
      std::string line = records.substr(pos, e - pos);
      line.resize(72, ' ');
      out += line + segid + "\n";
      pos = e + 1;
    }
    return out;
  };
  const struct {
    const char* what;
    std::string text;
    int nres, nsegm;
  } cases[] = {
      {"segment identifiers",
       seg(res3("GLY", ' ', "1") + res3("ALA", ' ', "2", 3), "PROA") +
           seg(res3("GLY", ' ', "1", 6) + res3("SER", ' ', "2", 9), "PROB"),
       4, 2},
      {"blank segment identifiers",
       res3("GLY", ' ', "1") + res3("ALA", ' ', "2", 3) + res3("GLY", ' ', "1", 6), 3, 1},
      {"chain letters", seg(res3("GLY", 'A', "1"), "PROA") + seg(res3("ALA", 'A', "2", 3), "PROB"),
       2, 1},
      // The identifiers are compared without their blanks, a record cut
      // before column 73 keeps the identifier before it, and a change
      // inside one residue cuts neither the residue nor the chain.
      {"blanks placed otherwise",
       seg(res3("GLY", ' ', "1"), "A   ") + seg(res3("ALA", ' ', "2", 3), " A  "), 2, 1},
      {"record without identifier",
       seg(res3("GLY", ' ', "1"), "PROA") + res3("ALA", ' ', "2", 3) +
           seg(res3("SER", ' ', "3", 6), "PROA"),
       3, 1},
      {"change inside a residue",
       seg(res3("GLY", ' ', "1"), "PROA") + seg(atom("ATOM", 4, " N  ", ' ', "ALA", ' ', "2", 3, 1, 2), "PROA") +
           seg(atom("ATOM", 5, " CA ", ' ', "ALA", ' ', "2", 4, 1, 2), "PROX") +
           seg(res3("SER", ' ', "3", 6), "PROA"),
       3, 1},
      {"same number and name across the change",
       seg(res3("GLY", ' ', "1"), "PROA") + seg(res3("GLY", ' ', "1", 6), "PROB"), 1, 1},
  };
  for (const auto& c : cases) {
    read(c.text);
    EXPECT_EQ(m.nres, c.nres) << c.what;
    EXPECT_EQ(m.nsegm, c.nsegm) << c.what;
  }
}

// CHARMM's water TIP3 (columns 18-21) is water: skipped without WATER_IO,
// read as water with it. A four-letter name the library does not know is
// named whole by message 260.
TEST_F(PdbRead, FourLetterResidueNames) {
  auto named = [](std::string line, const char* name) {
    line.replace(17, 4, name);
    return line;
  };
  const std::string text = res3("GLY", ' ', "1") +
                           named(atom("ATOM", 4, " OH2", ' ', "TIP", ' ', "2", 5, 5, 5), "TIP3") +
                           named(atom("HETATM", 5, " C1 ", ' ', "XYZ", ' ', "3", 7, 7, 7), "XYZW");
  std::string log = read(text);
  EXPECT_EQ(m.nres, 1);
  EXPECT_EQ(log.find("260E>"), std::string::npos) << log;
  log = read(text, {.water = true, .hetatm = true});
  ASSERT_EQ(m.nres, 3);
  EXPECT_EQ(m.irestyp[1], restyp_lib().ihoh);
  EXPECT_EQ(m.resnam[1].view(), "TIP3");
  EXPECT_NE(log.find("rdatm___260E> Residue name not in the residue-type library: 3 XYZW\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("260E> Residue name not in the residue-type library: 2"), std::string::npos)
      << log;
}

// A file of a form that is not read: no atom, the message once (by the
// counting pass), and no "no atoms read" besides.
void expect_refused_once(const std::string& log, int natm, const std::string& message) {
  EXPECT_EQ(natm, 0);
  const std::size_t at = log.find(message);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(message.substr(8, 5), at + 14), std::string::npos) << log;
  EXPECT_EQ(log.find("303E>"), std::string::npos) << log;
}

TEST_F(PdbRead, GzipFileIsNamedOnce) {
  const std::string log = read(std::string("\x1f\x8b\x08\x08", 4) + "compressed bytes\n");
  expect_refused_once(log, m.natm,
                      "rdpdb___977E> The file is compressed with gzip, which is not read; "
                      "decompress it first (gunzip):");
}

// Files of other compressors, whatever they are named: named by their
// compressor once; a PDB file that starts like none reads.
TEST_F(PdbRead, OtherCompressedFilesAreNamedOnce) {
  const struct {
    std::string start, how;
  } cases[] = {
      {"BZh91AY&SY", "bzip2"},
      {std::string("\xFD" "7zXZ\0\0\x04", 8), "xz"},
      {"\x28\xB5\x2F\xFD\x04", "zstd"},
      {"\x1F\x9D\x90", "Unix compress (name it with .Z)"},
  };
  for (const auto& c : cases) {
    const std::string log = read(c.start + "compressed bytes\n");
    expect_refused_once(log, m.natm,
                        "rdpdb___979E> The file is compressed with " + c.how + ", which is not read; "
                        "decompress it first:");
  }
  const std::string log = read("BZh is no record\n" + res3("GLY", 'A', "1"));
  EXPECT_EQ(m.natm, 3);
  EXPECT_EQ(log.find("979E>"), std::string::npos) << log;
}

// An mmCIF file (its data block first, after blank and comment lines); a
// PDB file that mentions "data_" in a record reads.
TEST_F(PdbRead, MmcifFileIsNamedOnce) {
  const std::string cif_atoms =
      "loop_\n_atom_site.group_PDB\n_atom_site.id\nATOM 1\nATOM 2\n";
  for (const std::string& text : {"data_4LZT\n" + cif_atoms, "\n# converted\n  data_x\n" + cif_atoms}) {
    const std::string log = read(text);
    expect_refused_once(log, m.natm,
                        "rdpdb___978E> The file is in mmCIF (PDBx) form, which is not read; "
                        "convert it to PDB form first");
  }
  const std::string log = read("REMARK   1 data_ of the entry\n" + res3("GLY", 'A', "1"));
  EXPECT_EQ(m.natm, 3);
  EXPECT_EQ(log.find("978E>"), std::string::npos) << log;
}

// A file of models without ENDMDL records yields its first model only.
TEST_F(PdbRead, NextModelEndsTheFirstWithoutEndmdl) {
  read("MODEL        1\n" + res3("GLY", 'A', "1") + res3("ALA", 'A', "2") + "MODEL        2\n" +
       res3("GLY", 'A', "1") + res3("ALA", 'A', "2") + "END\n");
  EXPECT_EQ(m.nres, 2);
  EXPECT_EQ(m.natm, 6);
}

// Alternate locations given as blocks: the A atoms of residues 1 and 2,
// then the B atoms of the same residues. The B block is no second residue.
TEST_F(PdbRead, AlternateLocationsInBlocks) {
  const std::string text = atom("ATOM", 1, " CA ", 'A', "SER", 'A', "1", 1, 0, 0) +
                           atom("ATOM", 2, " CA ", 'A', "THR", 'A', "2", 2, 0, 0) +
                           atom("ATOM", 3, " CA ", 'B', "SER", 'A', "1", 9, 0, 0) +
                           atom("ATOM", 4, " CA ", 'B', "THR", 'A', "2", 9, 0, 0) +
                           atom("ATOM", 5, " CA ", ' ', "GLY", 'A', "3", 3, 0, 0);
  read(text);
  EXPECT_EQ(m.nres, 3);
  EXPECT_EQ(m.natm, 3);
  EXPECT_FLOAT_EQ(m.x[1], 2.0f);
}

// Chains that no TER record separates: a polymer residue of a new chain
// starts a segment; hetero groups and waters stay in the segment before them,
// whatever their chains (waters of alternating chains make no segments).
TEST_F(PdbRead, ANewChainStartsASegmentWithoutTer) {
  AtomSwitches sw;
  sw.water = true;
  std::string text = res3("GLY", 'A', "1") + res3("ALA", 'A', "2") + res3("SER", 'B', "1") +
                     atom("HETATM", 10, " O  ", ' ', "HOH", 'A', "101", 9, 9, 9) +
                     atom("HETATM", 11, " O  ", ' ', "HOH", 'B', "102", 8, 8, 8) +
                     atom("HETATM", 12, " O  ", ' ', "HOH", 'A', "103", 7, 7, 7);
  read(text, sw);
  EXPECT_EQ(m.nres, 6);
  ASSERT_EQ(m.nsegm, 2);
  EXPECT_EQ(m.iress2[0], 2);
  EXPECT_EQ(m.iress1[1], 3);
  EXPECT_EQ(m.iress2[1], 6);
}

// A 31st chain does not fit the 30 segments of a model: the limit is named,
// then the chain and what to do in plain words.
TEST_F(PdbRead, TheThirtyFirstChainIsNamedWithWhatToDo) {
  const std::string chains = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
  std::string text;
  for (std::size_t c = 0; c < chains.size(); ++c)
    text += res3("GLY", chains[c], "1", 3.0f * static_cast<float>(c));
  const std::string log = read(text);
  EXPECT_NE(log.find("rdpdb___223E> Too small: MAXSEG needed: 31 available: 30\n"
                     "rdpdb___975E> A structure is read in at most 30 chains; read fewer with a "
                     "residue range (MODEL_SEGMENT,\n or the range of the alignment entry) or split "
                     "the file. Chain that did not fit: e\n"),
            std::string::npos)
      << log;
}

// Of the atoms with an alternate location, the location first read of each
// atom name of a residue is kept, whatever its letter, with every atom of it
// that repeats the name; an alternate residue type is dropped.
TEST_F(PdbRead, AlternateLocations) {
  const struct {
    const char* what;
    std::string text;
    int natm;
    const char* names;
    float x_of_ca;
  } cases[] = {
      {"A and B: A",
       atom("ATOM", 1, " N  ", ' ', "SER", 'A', "1", 1, 0, 0) +
           atom("ATOM", 2, " CA ", 'A', "SER", 'A', "1", 2, 0, 0) +
           atom("ATOM", 3, " CA ", 'B', "SER", 'A', "1", 9, 0, 0),
       2, "N CA ", 2},
      {"B only: B",
       atom("ATOM", 1, " N  ", 'B', "SER", 'A', "1", 1, 0, 0) +
           atom("ATOM", 2, " CA ", 'B', "SER", 'A', "1", 3, 0, 0),
       2, "N CA ", 3},
      {"B before A: B",
       atom("ATOM", 1, " CA ", 'B', "SER", 'A', "1", 4, 0, 0) +
           atom("ATOM", 2, " CA ", 'A', "SER", 'A', "1", 5, 0, 0),
       1, "CA ", 4},
      {"an atom only in B",
       atom("ATOM", 1, " CA ", 'A', "SER", 'A', "1", 2, 0, 0) +
           atom("ATOM", 2, " OG ", 'B', "SER", 'A', "1", 7, 0, 0),
       2, "CA OG ", 2},
      {"a name repeated within A: every A atom of it",
       atom("ATOM", 1, " CA ", 'A', "SER", 'A', "1", 2, 0, 0) +
           atom("ATOM", 2, " OG ", 'A', "SER", 'A', "1", 3, 0, 0) +
           atom("ATOM", 3, " OG ", 'A', "SER", 'A', "1", 4, 0, 0) +
           atom("ATOM", 4, " CA ", 'B', "SER", 'A', "1", 9, 0, 0) +
           atom("ATOM", 5, " OG ", 'B', "SER", 'A', "1", 8, 0, 0) +
           atom("ATOM", 6, " OG ", 'B', "SER", 'A', "1", 7, 0, 0),
       3, "CA OG OG ", 2},
      {"an alternate residue type",
       atom("ATOM", 1, " CA ", 'A', "SER", 'A', "1", 2, 0, 0) +
           atom("ATOM", 2, " CA ", 'B', "THR", 'A', "1", 8, 0, 0) +
           atom("ATOM", 3, " CG2", 'B', "THR", 'A', "1", 8, 0, 0),
       1, "CA ", 2},
  };
  for (const auto& c : cases) {
    read(c.text);
    EXPECT_EQ(m.natm, c.natm) << c.what;
    EXPECT_EQ(m.nres, 1) << c.what;
    EXPECT_EQ(atom_names(), c.names) << c.what;
    for (int a = 0; a < m.natm; ++a) {
      if (m.atmnam[a].trimmed() == "CA") {
        EXPECT_FLOAT_EQ(m.x[a], c.x_of_ca) << c.what;
      }
    }
  }
}

// Ions or waters of two chains with the same number and name stay apart.
TEST_F(PdbRead, ChainChangeStartsAResidue) {
  read(atom("HETATM", 1, "ZN  ", ' ', "ZN", 'A', "201", 1, 0, 0) +
           atom("HETATM", 2, "ZN  ", ' ', "ZN", 'B', "201", 2, 0, 0),
       {.hetatm = true});
  EXPECT_EQ(m.natm, 2);
  ASSERT_EQ(m.nres, 2);
  EXPECT_EQ(m.chain[0], 'A');
  EXPECT_EQ(m.chain[1], 'B');
  EXPECT_EQ(m.iresatm[1], 2);
}

// Coordinates that are blank, infinite or a million angstrom or more in
// size are bad fields, not 0 or infinity; just below the limit is read. So
// are numbers without a decimal point and numbers with a blank inside (a
// line shifted by a column), which would be read as numbers the file does
// not mean.
TEST_F(PdbRead, BlankOrInfiniteCoordinatesAreBadFields) {
  std::string good = atom("ATOM", 1, " N  ", ' ', "GLY", 'A', "1", 1, 2, 3);
  for (const auto& [at, field] :
       {std::pair{30, "        "}, std::pair{38, "        "}, std::pair{46, "        "},
        std::pair{30, "  1e+300"}, std::pair{46, " -1.0e99"}, std::pair{30, " 1.0e+30"},
        std::pair{38, "  4.0e19"}, std::pair{46, "  1.0e+6"}, std::pair{30, "-1.0e+06"},
        std::pair{38, "1000000."}, std::pair{30, "      12"}, std::pair{38, "  4.0 60"},
        std::pair{46, "9  12.19"}}) {
    std::string line = good;
    line.replace(at, 8, field);
    const std::string log = read(good + line);
    EXPECT_EQ(m.natm, 0) << line;
    EXPECT_NE(log.find("rdpdb___294E> Line 2 of the file cannot be read:"), std::string::npos)
        << line << log;
  }
  std::string near_limit = good;
  near_limit.replace(30, 8, "999999.9");
  read(near_limit);
  ASSERT_EQ(m.natm, 1);
  EXPECT_FLOAT_EQ(m.x[0], 999999.9f);
  std::string blank_b = good;
  blank_b.replace(60, 6, "      ");
  read(blank_b);
  EXPECT_EQ(m.natm, 1);  // a blank B is 0
  EXPECT_EQ(m.biso[0], 0.0f);
}

TEST_F(PdbRead, ResidueRange) {
  std::string text = res3("GLY", 'A', "1") + res3("ALA", 'A', "2") + res3("SER", 'B', "1") +
                     res3("THR", 'B', "2") + res3("VAL", 'C', "1");
  struct Case {
    ResRange range;
    int nres;
    const char* first;
    bool reversed = false;  // said with message 927
  } cases[] = {
      {{"@", "X", '@', ' '}, 5, "GLY"},  // the whole file
      {{"@", "X", '@', '@'}, 5, "GLY"},  // "X" with any chain runs to the end of the file
      {{"", "", ' ', ' '}, 5, "GLY"},    // blank fields: any chain, first to last residue
      {{"@", "X", 'A', '@'}, 5, "GLY"},
      {{"@", "X", 'B', 'B'}, 2, "SER"},
      {{"@", "X", 'A', 'A'}, 2, "GLY"},  // "X" with a named chain ends with that chain
      {{"2", "1", 'A', 'B'}, 2, "ALA"},
      {{"2", "X", 'B', 'B'}, 1, "THR"},
      {{"1", "2", 'B', 'B'}, 2, "SER"},
      {{"1", "999", 'A', 'A'}, 2, "GLY"},  // an end beyond the chain ends with the chain
      {{"2", "1", 'A', 'A'}, 1, "ALA", true},  // a reversed range too
      {{"1", "2", 'B', 'A'}, 3, "SER", true},  // its end chain past: to the end of the file
      {{"1", "9", 'A', 'B'}, 4, "GLY"},        // the end chain ends it, not the start chain
  };
  for (const Case& c : cases) {
    const std::string log = read(text, {}, c.range);
    EXPECT_EQ(m.nres, c.nres) << c.range.first << c.range.chain1;
    EXPECT_EQ(int2str(restyp_lib(), m.irestyp[0]), c.first) << c.range.first << c.range.chain1;
    EXPECT_EQ(log.find("rdpdb___927W> A residue range names its last residue before its first "
                       "(first, last): " + c.range.first + ':' + c.range.chain1 + ' ' +
                       c.range.last + ':' + c.range.chain2 + '\n') != std::string::npos,
              c.reversed) << c.range.first << c.range.chain1 << "\n" << log;
  }
  // Waters of each chain listed after both polymers: a range ending at the
  // last water of chain B reads on through the waters of chain A to it; an
  // "X" end and an end not met stop where chain B's polymer does.
  auto water = [](char chain, const char* num) {
    return atom("HETATM", 9, " O  ", ' ', "HOH", chain, num, 5, 5, 5);
  };
  const std::string waters = res3("GLY", 'A', "1") + res3("SER", 'B', "1") +
                             water('A', "101") + water('A', "102") + water('B', "201");
  struct WaterCase {
    ResRange range;
    int nres;
  } water_cases[] = {
      {{"1", "201", 'A', 'B'}, 5},
      {{"1", "X", 'A', 'B'}, 2},
      {{"1", "999", 'A', 'B'}, 5},  // through the hetero groups that follow, to the end
      {{"1", "999", 'A', 'A'}, 1},
  };
  for (const WaterCase& c : water_cases) {
    const std::string log = read(waters, {.water = true}, c.range);
    EXPECT_EQ(m.nres, c.nres) << c.range.last << c.range.chain2;
    // An end residue the file lacks is said; one it holds, or "X", is not.
    EXPECT_EQ(log.find("rdpdb___957W>") != std::string::npos, c.range.last == "999") << log;
  }
  // A start that matches no residue.
  for (ResRange r : {ResRange{"7", "X", 'A', 'A'}, ResRange{"7", "", ' ', ' '}}) {
    std::string log = read(text, {}, r);
    EXPECT_EQ(m.natm, 0);
    std::string start = r.first.empty() ? "@" : r.first;
    EXPECT_NE(log.find("rdpdb___303E> No atoms read; range start: " + start), std::string::npos)
        << log;
  }
}

TEST_F(PdbRead, ForceFieldNames) {
  std::string text = atom("ATOM", 1, " CD1", ' ', "ILE", 'A', "1", 0, 0, 0) +
                     atom("ATOM", 2, " CD1", ' ', "LEU", 'A', "2", 0, 0, 0) +
                     atom("ATOM", 3, " CD2", ' ', "LEU", 'A', "2", 0, 0, 0) +
                     atom("ATOM", 4, " O  ", ' ', "LEU", 'A', "2", 0, 0, 0) +
                     atom("ATOM", 5, " OXT", ' ', "LEU", 'A', "2", 0, 0, 0) + "TER\n" +
                     atom("ATOM", 6, " O  ", ' ', "GLY", 'B', "1", 0, 0, 0) +
                     atom("ATOM", 7, " O  ", ' ', "GLY", 'B', "2", 0, 0, 0) +
                     atom("HETATM", 8, " O  ", ' ', "HOH", 'B', "3", 0, 0, 0) +
                     atom("HETATM", 9, "ZN  ", ' ', "ZN", 'B', "4", 0, 0, 0);
  std::string log = read(text, {.water = true, .hetatm = true});
  EXPECT_EQ(atom_names(), "CD CD1 CD2 OT1 OT2 O O OH2 ZN ");  // LEU keeps its names
  EXPECT_EQ(m.resnam[5].view(), "####");  // ZN is not in the residue-type library
  EXPECT_EQ(m.irestyp[5], 0);
  EXPECT_NE(log.find("rdatm___260E> Residue name not in the residue-type library: 6 ZN\n"),
            std::string::npos)
      << log;
  // Writing turns the names back into PDB names, in copies.
  std::vector<PdbResName> pres(m.nres);
  std::vector<AtomName> patm(m.natm);
  crm2pdb(restyp_lib(), m.resnam, m.iresatm, m.atmnam, m.natm, m.nres, pres, patm);
  std::string back;
  for (const AtomName& a : patm) back += std::string(a.trimmed()) + " ";
  EXPECT_EQ(back, "CD1 CD1 CD2 O OXT O O O ZN ");  // water as TIP3
  EXPECT_EQ(pres[5].view(), "###");
  EXPECT_EQ(m.atmnam[0].view(), "CD  ");  // the model keeps its own names
}

TEST_F(PdbRead, AtomMessages) {
  std::string log = read(atom("ATOM", 1, " CA ", ' ', "GLY", 'A', "1", -999, 1, 2) +
                         atom("ATOM", 2, " CA ", ' ', "GLY", 'A', "2", 1, 1, 2));
  EXPECT_EQ(m.natm, 2);
  EXPECT_FLOAT_EQ(m.x[0], -999.0f);
  EXPECT_NE(log.find("rdpdb___301W> Undefined coordinate: ATOM 1 CA GLY A 1 -999.000 1.000"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("rdpdb___302W> The first two atoms are CA atoms"), std::string::npos) << log;
}

TEST_F(PdbRead, BadInputIsReportedAndLeavesAnEmptyModel) {
  std::string good = res3("GLY", 'A', "1");
  std::string bad_number = atom("ATOM", 4, " CA ", ' ', "ALA", 'A', "2", 1, 2, 3);
  bad_number.replace(34, 3, "x.y");
  std::string truncated = atom("ATOM", 4, " CA ", ' ', "ALA", 'A', "2", 1, 2, 3).substr(0, 45) + "\n";
  std::string long_line = "REMARK " + std::string(5000, 'x') + "\n";
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"non-numeric", good + bad_number, "rdpdb___294E> Line 4 of the file cannot be read:"},
      {"truncated", good + truncated, "rdpdb___294E> Line 4 of the file cannot be read:"},
      {"over-long", long_line + good, "rdpdb___294E> Line 1 of the file cannot be read:"},
      {"cut in a record", good + atom("ATOM", 4, " CA ", ' ', "ALA", 'A', "2", 1, 2, 3).substr(0, 60),
       "rdpdb___880E> The file ends in the middle of a record without an END record; it is cut "
       "and not read (line, file): 4"},
      {"cut in a record name", good + "HETA",
       "rdpdb___880E> The file ends in the middle of a record without an END record; it is cut "
       "and not read (line, file): 4"},
      {"empty", "", "rdpdb___303E> No atoms read"},
      {"no atoms", "HEADER\nEND\n", "rdpdb___303E> No atoms read"},
  };
  for (const Case& c : cases) {
    m.natm = 5;
    std::string log = read(c.text);
    EXPECT_EQ(m.natm, 0) << c.what;
    EXPECT_EQ(m.nres, 0) << c.what;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.what << "\n" << log;
    EXPECT_NE(log.find("rdatm___297_> Segments, residues, atoms read: 0 0 0"), std::string::npos)
        << c.what << "\n" << log;
  }
}

// A large file is mapped, a small one read into memory: both read alike.
TEST_F(PdbRead, LargeAndSmallFilesReadAlike) {
  const std::string atoms = res3("GLY", 'A', "1") + res3("ALA", 'A', "2") + "END";  // no final line end
  std::string remarks;
  while (remarks.size() < (std::size_t{1} << 20)) remarks += "REMARK   1 PADDING\n";
  for (const std::string& text : {atoms, remarks + atoms}) {
    read(text);
    EXPECT_EQ(m.natm, 6) << text.size();
    EXPECT_EQ(m.nres, 2) << text.size();
    EXPECT_EQ(atom_names(), "N CA C N CA C ") << text.size();
  }
}

// A file without END and without a last line end is whole when its last
// record is: a full atom record, or one as short as the records before it.
TEST_F(PdbRead, WholeFileWithoutEndIsRead) {
  const std::string full = res3("GLY", 'A', "1") + res3("ALA", 'A', "2");
  std::string short_records;
  for (std::size_t at = 0; at < full.size();) {
    const std::size_t end = full.find('\n', at);
    short_records += full.substr(at, 54) + "\n";
    at = end + 1;
  }
  for (std::string text : {full, short_records}) {
    text.pop_back();  // no line end after the last record
    EXPECT_EQ(read(text).find("E>"), std::string::npos) << text;
    EXPECT_EQ(m.natm, 6);
  }
}

// Files that exist but cannot be read: an error that counts (the run stops
// under STOP_ON_ERROR 1), never an empty model read as if it were one.
TEST_F(PdbRead, UnreadableFilesStopTheRun) {
  const std::string dir = temp_file("unreadable");
  std::filesystem::remove_all(dir);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Only the ".Z" form, which decodes beyond the limit set below.
  const std::string big = dir + "/big.pdb";
  std::ofstream(big + ".Z", std::ios::binary)
      << slurp(TESSARIN_SOURCE_DIR "/foundation/tests/data/1PK4_kringle.pdb.Z");
  t.top().i(topvar::STOP_ON_ERROR) = 1;
  const std::uint64_t saved = max_uncompressed_bytes;
  max_uncompressed_bytes = 1000;
  for (const std::string& name : {dir, fifo, std::string("/dev/zero"), big, dir + "/none.pdb"}) {
    for (const char* format : {"PDB", "CHARMM"}) {
      EXPECT_THROW(m.read(name, format), RunEnded) << name << " " << format;
      t.take_log();
    }
  }
  max_uncompressed_bytes = saved;
}

TEST_F(PdbRead, MissingFileGivesAnEmptyModel) {
  m.natm = 5;
  m.read(temp_file("none.pdb"), "PDB");
  EXPECT_EQ(m.natm, 0);
  EXPECT_EQ(m.nsegm, 0);
}

TEST_F(PdbRead, StoringPassStopsAtCapacity) {
  std::string text = res3("GLY", 'A', "1") + res3("ALA", 'A', "2");
  std::string path = write_temp("in.pdb", text);
  VecModel small(4, 1);
  ModelFields f = small.fields();
  ResRange range;
  read_model(11, path, f, "PDB", {}, restyp_lib(), range, false);
  std::string log = squeeze(t.take_log());
  EXPECT_NE(log.find("Too small: MAXRES needed: 2 available: 1"), std::string::npos) << log;
  EXPECT_EQ(small.natm, 0);  // a failed read leaves an empty model
}

TEST_F(PdbRead, ARangeFitsArraysOfItsOwnSize) {
  // The atoms after the range, or before it, need no room: arrays sized by
  // the range's own counts hold it.
  std::string text = res3("GLY", 'A', "1") + res3("ALA", 'A', "2") + res3("SER", 'B', "1");
  std::string path = write_temp("in.pdb", text);
  for (ResRange range : {ResRange{"1", "2", 'A', 'A'}, ResRange{"2", "1", 'A', 'B'}}) {
    VecModel exact(6, 2);
    ModelFields f = exact.fields();
    read_model(11, path, f, "PDB", {}, restyp_lib(), range, false);
    const std::string log = squeeze(t.take_log());
    EXPECT_EQ(log.find("Too small"), std::string::npos) << log;
    EXPECT_EQ(exact.natm, 6) << range.first;
    EXPECT_EQ(exact.nres, 2) << range.first;
  }
}

TEST_F(PdbRead, FormatWordChoosesTheReader) {
  std::string path = write_temp("in.pdb", res3("GLY", 'A', "1"));
  for (const char* word : {"pdb", "CHARMM PDB", "pdb charmm"}) {
    m.read(path, word);
    EXPECT_EQ(m.natm, 3) << word;
  }
  m.read(path, "XYZ");
  EXPECT_EQ(m.natm, 0);
  EXPECT_EQ(m.nsegm, 0);
}

}  // namespace
