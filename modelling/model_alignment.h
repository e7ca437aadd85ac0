// Plain values that the one-command model decides and computes on: an
// alignment as the front end read it (entries in file order, each with its
// PIR header and its aligned row) and what the modules need of a structure
// (its residues and atoms). They hold no global record of the program: the
// front end fills them from its readers, tests from literals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace modelling {

// The header line of a PIR entry, field by field, as text without the
// blanks around it ("structureX:4LZT_A:1:A:129:A:lysozyme:hen:1.54:0.19").
struct PirHeader {
  std::string type;           // field 1: "structureX", "sequence", ...
  std::string atom_file;      // field 2: the atom file (or the code)
  std::string first_residue;  // field 3: residue number of the first residue ("@", "FIRST", "1")
  std::string first_chain;    // field 4
  std::string last_residue;   // field 5
  std::string last_chain;     // field 6
  std::string name;           // field 7: the protein's name
  std::string source;         // field 8: its source organism
  std::string resolution;     // field 9: in A, "-1.00" where not known
  std::string r_factor;       // field 10, "-1.00" where not known
};

// The header line written for an entry: the ten fields joined by ':'.
std::string header_line(const PirHeader& h);
// The header of a PIR header line (fields beyond the tenth are ignored,
// missing ones are empty; blanks around each field dropped).
PirHeader parse_header_line(std::string_view line);

// One entry of an alignment.
struct AlignmentEntry {
  std::string code;  // the code after ">P1;"
  PirHeader header;
  // The aligned row as the file gives it, without blanks and without the
  // closing '*': residue letters (upper case for the amino acids; lower
  // case for the library's hetero groups, 'w' a water), '-' a gap, '/' a
  // chain break, '.' a block residue. Empty for an entry whose sequence
  // the file gives as "*" (to be read from its atom file) when the front
  // end did not fill it in.
  std::string row;
};

// An alignment of a target with its templates.
struct ModelAlignment {
  std::vector<AlignmentEntry> entries;  // in file order
  int target = -1;                      // index of the target's entry in `entries`

  const AlignmentEntry& target_entry() const { return entries[static_cast<std::size_t>(target)]; }
  bool is_template(std::size_t e) const { return static_cast<int>(e) != target; }
};

// The entry of the code, or -1.
int entry_of(const ModelAlignment& a, std::string_view code);

// The entries of a PIR text as the program writes it (WRITE_ALIGNMENT):
// each ">P1;CODE" line, the header line after it and the sequence lines up
// to the '*' that closes the row (blanks and carriage returns dropped);
// lines between entries are skipped. The target is the entry of
// `target_code` (-1 when there is none). For reading back the alignments of
// the program's own runs: the user's files go through its PIR reader.
ModelAlignment read_pir_text(std::string_view text, std::string_view target_code);

// The alignment as a PIR file: each entry's ">P1;" line, header line and
// row closed by '*' in lines of 75 characters, entries separated by a blank
// line; the templates in the order of `entries`, the target last.
std::string write_pir(const ModelAlignment& a);

// Whether an alignment character stands for a residue (anything but a gap,
// a chain break or a blank).
inline bool is_residue_char(char c) { return c != '-' && c != '/' && c != ' ' && c != '\0'; }
// Whether an alignment character is a letter (of either case).
inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Character j of a row, a gap beyond its end (rows of one alignment may
// differ in length).
inline char row_char(const std::string& row, std::size_t j) { return j < row.size() ? row[j] : '-'; }

// A residue of a structure.
struct StructureResidue {
  std::string name;    // PDB residue name ("CYS", "HOH")
  std::string number;  // residue number with insertion code, trimmed ("120", "52A")
  char chain = ' ';
  bool hetero = false;  // written as HETATM (block residues, waters, ligands)
};

// An atom of a structure.
struct StructureAtom {
  int residue = 0;   // index into Structure::residues (0-based)
  std::string name;  // PDB atom name, trimmed ("CA", "SG")
  double x = 0, y = 0, z = 0;
};

// The residues and atoms of a structure in file order. A template's
// residues are those of its alignment entry's residue range, one for each
// residue character of its row, in order.
struct Structure {
  std::vector<StructureResidue> residues;
  std::vector<StructureAtom> atoms;
};

// The residues and atoms of the ATOM and HETATM records of a PDB text (the
// first model only): a new residue wherever columns 18-27 (name, chain,
// number, insertion code) change from one atom to the next.
Structure read_pdb_structure(std::string_view pdb_text);

}  // namespace modelling
