// The PDB writers: the model file of WRITE_MODEL and the snapshots
// (wrpdb2), the structure file of the structure alignments (wrpdb), and the
// copy of a PDB file with moved coordinates (wrpdb3). Every file starts with
// the header records of pdbhead; every record is 80 columns wide.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "residues/atom_specs.h"
#include "residues/name_pair_memo.h"

struct residues_common;

// A structure as the writers take it: PDB names, 0-based storage of the
// 1-based indices.
struct PdbStructure {
  std::span<const float> x, y, z;
  std::span<const float> biso;        // wrpdb2 only
  std::span<const PdbResName> resnam;
  std::span<const ResNum> resnum;
  std::span<const char> chain;
  std::span<const AtomName> atmnam;
  std::span<const int> iresatm;
  int natm = 0, nres = 0;
};

// The header records, each with its line end:
//   HEADER    THEORETICAL MODEL ... (the date DD-MMM-YY in columns 51-59)
//   COMPND    MOL_ID: 1;
//   REMARK   6 MODEL, TESSARIN Version  6v1 (the date and time)
std::string pdbhead();

// A remark text as a numbered REMARK record: as it stands when columns 8-10
// hold a right-justified number, else as "REMARK   6 " and the text (a
// leading "REMARK" word dropped).
std::string pdb_remark(std::string_view text);

// The text of a model file: header, remark (when not blank), the listed atoms
// with TER records after segment-ending atoms (unless no_ter), "END".
// Each text maker counts into `unfit` (when given) the values that do not
// fit their columns and are written as asterisks; the writers warn of them
// (message 852), since the readers refuse such fields. A B value beyond its
// columns is written as the nearest limit instead, and wrpdb2 says how many
// in its file (message 869). wrpdb2 is true when the file was written whole.
bool wrpdb2(int unit, std::string_view name, const residues_common& rt, const PdbStructure& s,
            std::span<const int> segends, std::string_view remark, std::span<const int> list,
            bool no_ter);

std::string wrpdb_text(const residues_common& rt, const PdbStructure& s,
                       std::span<const int> segends, bool no_ter, int* unfit = nullptr);
void wrpdb(int unit, std::string_view name, const residues_common& rt, const PdbStructure& s,
           std::span<const int> segends, bool no_ter);

// Copies a PDB file, replacing the coordinates r of its ATOM and HETATM
// records by rot * r + t and the ANISOU tensors U of the moved atoms by
// rot U rot^T, and leaving out their SIGUIJ records; a record whose
// coordinates cannot be read or are undefined is copied as it is, with the
// records of its atom. The program's remark
// follows the input's HEADER record, or the program's header records start a
// file without one. unfit counts the coordinates, unfit_aniso the tensor
// elements, too large for their columns.
std::string wrpdb3_text(std::string_view input, const float rot[3][3], const float t[3],
                        int* unfit = nullptr, int* unfit_aniso = nullptr);
void wrpdb3(int unit_in, int unit_out, std::string_view in_name, std::string_view out_name,
            const float rot[3][3], const float t[3]);

// The atom-record fields shared with the GRASP writer: columns 1-54,
// the element symbol of atom a (from its name and residue name), the TER
// record with a segment identifier of four characters, the identifier of
// segment `seg` (its number in two columns and "SG"), whether atom a has a
// residue, and the hetero-group flag of each residue (1-based).
// put_atom_columns takes the atom's element symbol (ElementsOfAtoms), which
// places its name, and returns the number of coordinates that do not fit.
int put_atom_columns(std::string& out, bool het, int serial, const PdbStructure& s, int a,
                     std::string_view element);
// The element symbol of atom a, for the atoms of one writing, each pair of
// residue and atom name looked up once.
class ElementsOfAtoms {
 public:
  std::string_view operator()(const PdbStructure& s, int a);

 private:
  NamePairMemo<std::string_view> known_;
};
void put_ter(std::string& out, const PdbStructure& s, int a, std::string_view segid);
std::string segment_id(int seg);
bool has_residue(const PdbStructure& s, int a);
std::vector<char> hetero_flags(const residues_common& rt, const PdbStructure& s);

// A value as a fixed field of w columns with d decimals, at p or appended to
// out; 1 when it does not fit (asterisks) or is not a finite number, else 0.
int put_value(char* p, double v, int w, int d);
int put_value(std::string& out, double v, int w, int d);
// 1 when v would not fit such a field (or is not a finite number), else 0;
// nothing is written.
int value_unfit(double v, int w, int d);
// Message 852 for `unfit` values of a written file (nothing when 0).
void warn_unfit(std::string_view routine, int unfit, std::string_view name);
