// The residue dihedral-angle library: for every residue type the dihedral
// angles it has (four atom names each) and up to three classes per dihedral
// (range, mean, spread, weight).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "residues/library_file.h"
#include "state/dihlib_common.h"

struct residues_common;

// Reads the library; angles are stored in radians unless keep_degrees is 1.
// Residue names are force-field names of the residue-type library.
void rdrdih(dihlib_common& lib, const residues_common& res, int unit, std::string_view path,
            int keep_degrees = 0);

// The three steps of rdrdih, for a start-up that parses the entries only when
// the tables are first needed.
//
// A library file read and its head taken: the dihedral names into dihnam
// (messages 258, 261 and 223 of the head), and by a scan of the entry lines
// the largest dihedral and class counts into ndihtyp and ndihcl, as the
// entries give them.
struct DihedralText {
  LibraryText text;
  std::size_t first_entry = 0;  // the line of the first entry
  int names = 0;                // the names of the head
  int entries = 0;              // the entry count of the head
  bool usable = false;          // a head was read
  bool complete = false;        // every entry has all its lines
};
DihedralText read_dihedral_file(dihlib_common& lib, int unit, std::string_view path);
// The entries into the tables, with their messages; false (after message 261)
// when the file ends within them.
bool fill_dihedrals(dihlib_common& lib, const residues_common& res, const DihedralText& file,
                    int keep_degrees = 0);
// Messages 242 and 263 on a library whose entries are all there.
void report_dihedrals(const dihlib_common& lib, const DihedralText& d);

// Normalises the weights to sum 1; messages 264 (sum below 0.01) and 265
// (sum differs from 1 by more than 0.01) carry the two identifiers.
void wghnorm(std::span<float> weights, int id1, int id2);
