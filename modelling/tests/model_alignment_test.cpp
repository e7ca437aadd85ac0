/*
 * Checks the reading and writing of PIR alignments and the reading of PDB coordinates. A PIR text
 * becomes entries with a code, a parsed header and a row, plus the index of the target entry;
 * write_pir turns these back into text, which must read back to the same rows and headers. PDB
 * text becomes a list of residues and a list of atoms, where an atom points to its residue by
 * index.
 */
#include "modelling/model_alignment.h"

#include <gtest/gtest.h>

#include "modelling/tests/cases.h"

namespace modelling {
namespace {

// A header has ten fields. Missing ones are written empty, so "sequence:T" gains eight colons, and
// an eleventh is dropped. Blanks around a field are removed, those inside a name are kept.
TEST(ModelAlignment, HeaderFieldsReadAndWritten) {
  struct Case {
    const char* line;
    const char* written;
  } table[] = {
      {"structureX:4LZT_A:1:A:129:A:lysozyme:hen:0.95:0.14", nullptr},
      {"structureX: 4LZT_A : 1 :A: 129:A:hen egg-white lysozyme:Gallus gallus:0.95:0.14",
       "structureX:4LZT_A:1:A:129:A:hen egg-white lysozyme:Gallus gallus:0.95:0.14"},
      {"sequence:T", "sequence:T::::::::"},
      {"sequence:T:::::::0.00:0.00:extra", "sequence:T:::::::0.00:0.00"},
      {"", ":::::::::"},
  };
  for (const auto& c : table)
    EXPECT_EQ(header_line(parse_header_line(c.line)), c.written ? c.written : c.line) << c.line;
  const PirHeader h = parse_header_line("structureX:4LZT_A:1:A:129:B:lysozyme:hen:0.95:0.14");
  EXPECT_EQ(h.atom_file, "4LZT_A");
  EXPECT_EQ(h.last_chain, "B");
  EXPECT_EQ(h.r_factor, "0.14");
}

TEST(ModelAlignment, PirTextReadBackAndWritten) {
  const std::string text =
      "C; a comment\n"
      ">P1;T\r\n"
      "sequence:T:1:A:5:A::::\r\n"
      "AC DE\r\n"
      "F/G*\r\n"
      "\n"
      "text between the entries\n"
      ">P1;4LZT_A  \n"
      "structureX:4LZT_A:1:A:129:A::::\n"
      "*\n"
      ">P1;B\n"
      "structureX:b:1:A:129:A::::\n"
      "AC-.w/*G\n";
  // Carriage returns and blanks inside a row are dropped, and the row ends at the asterisk: the G
  // after it in entry B is lost. Text between entries is skipped, and an entry with no letters
  // keeps an empty row.
  const ModelAlignment a = read_pir_text(text, "T");
  ASSERT_EQ(a.entries.size(), 3u);
  EXPECT_EQ(a.target, 0);
  EXPECT_EQ(a.entries[0].row, "ACDEF/G");
  EXPECT_EQ(a.entries[0].header.last_residue, "5");
  EXPECT_EQ(a.entries[1].code, "4LZT_A");
  EXPECT_EQ(a.entries[1].row, "");
  EXPECT_EQ(a.entries[2].row, "AC-.w/");
  // A code that is not in the text gives target -1; the entries are still read.
  EXPECT_EQ(read_pir_text(text, "X").target, -1);
  // Written: the templates in order, the target last, rows in lines of 75.
  ModelAlignment b = a;
  // 150 characters fill exactly two lines of 75, so the asterisk falls on a line of its own. A
  // shorter last line, as the target's, carries it at its end.
  b.entries[2].row = std::string(80, 'A') + std::string(70, '-');
  EXPECT_EQ(write_pir(b),
            ">P1;4LZT_A\nstructureX:4LZT_A:1:A:129:A::::\n*\n\n"
            ">P1;B\nstructureX:b:1:A:129:A::::\n" +
                std::string(75, 'A') + "\n" + std::string(5, 'A') + std::string(70, '-') + "\n*\n\n" +
                ">P1;T\nsequence:T:1:A:5:A::::\nACDEF/G*\n");
  // What is written reads back the same.
  const ModelAlignment c = read_pir_text(write_pir(b), "T");
  ASSERT_EQ(c.entries.size(), 3u);
  EXPECT_EQ(c.entries[1].row, b.entries[2].row);
  EXPECT_EQ(header_line(c.entries[2].header), header_line(b.entries[0].header));
}

TEST(ModelAlignment, ResiduesAndAtomsOfAPdbText) {
  const std::string text =
      "HEADER    THEORETICAL MODEL\n"
      "ATOM      1  N   CYS A   6      11.000  -2.500   3.125  1.00 20.00           N\n"
      "ATOM      2  SG  CYS A   6      12.000  -2.000   3.000  1.00 20.00           S\n"
      "ATOM      3  CA  ALA A  52A     1.000   2.000   3.000  1.00 20.00           C\r\n"
      "TER       4      ALA A  52A\n"
      "HETATM    5 FE   HEM B   1       0.000   0.000   0.000  1.00 20.00          FE\n"
      "HETATM    6  O   HOH B   2       1.000   1.000   1.000\n"
      "ENDMDL\n"
      "ATOM      7  CA  GLY A   7       0.000   0.000   0.000  1.00 20.00           C\n";
  // Four residues come out: TER adds none, and reading stops at ENDMDL, so the glycine after it is
  // missing. The insertion code is part of the number, as in 52A, and the water line that ends
  // after its coordinates is still read.
  const Structure s = read_pdb_structure(text);
  ASSERT_EQ(s.residues.size(), 4u);
  EXPECT_EQ(s.residues[0].name, "CYS");
  EXPECT_EQ(s.residues[0].number, "6");
  EXPECT_EQ(s.residues[1].number, "52A");
  EXPECT_FALSE(s.residues[1].hetero);
  EXPECT_TRUE(s.residues[2].hetero);
  EXPECT_EQ(s.residues[2].chain, 'B');
  ASSERT_EQ(s.atoms.size(), 5u);
  EXPECT_EQ(s.atoms[1].name, "SG");
  EXPECT_EQ(s.atoms[1].residue, 0);
  EXPECT_DOUBLE_EQ(s.atoms[0].z, 3.125);
  EXPECT_DOUBLE_EQ(s.atoms[0].y, -2.5);
  EXPECT_EQ(s.atoms[2].residue, 1);
  EXPECT_EQ(s.atoms[3].name, "FE");
  EXPECT_EQ(s.atoms[4].residue, 3);
}

}  // namespace
}  // namespace modelling
