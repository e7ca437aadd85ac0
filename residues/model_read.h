// Model-file reading: the format word chooses the PDB, CHARMM or UHBD
// reader, then the record is completed the same way for every format
// (force-field names, residue types, segment ends and a summary).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "residues/pdb_read.h"

struct residues_common;

// The fields of one model record (MODEL or MODEL2) that reading fills.
// Per-atom and per-residue spans are the arrays' storage (their sizes are
// MAXATM and MAXRES); the segment spans hold the segment limit.
struct ModelFields {
  std::span<float> x, y, z, biso, charge;
  std::span<AtomName> atmnam;
  std::span<ResName> resnam;
  std::span<ResNum> resnum;
  std::span<char> chain;
  std::span<int> irestyp, iatmr1, iresatm;
  std::span<int> iress1, iress2, iatms2;
  int* natm = nullptr;
  int* nres = nullptr;
  int* nsegm = nullptr;
  std::string* header = nullptr;
  std::vector<Chars<3>>* hetnam = nullptr;  // names of residues of unknown types
};

// A residue of the model that a file read replaces: its force-field residue
// name and its atom names in order, and whether its atoms came from
// templates (a block residue or a water: held).
struct HeldResidue {
  ResName name;
  std::vector<AtomName> atoms;
  bool held = false;
};

// Reads one file into the fields: `format` holds "PDB", "CHARMM" or "UHBD"
// (as a word, any case). With `counting` only natm, nres and the segments
// are found. A read that fails leaves an empty model. Every failure counts
// as an error (a file that cannot be opened included). Returns the status
// (pdb_status).
//
// `held` gives the residues of the model the file replaces, one entry for
// each residue that a file written from the model lists (those with atoms),
// in order. A PDB or UHBD file names a block residue or water by the PDB
// name of its group (HEM for a haem copied from a template, TYR for a free
// tyrosine), which the library takes as another type or does not know.
// When the file is the model written back (its residues and atoms are the
// model's, those of the held residues by the names the writer gives them),
// each held residue is read as it is (its residue and atom names), keeping
// the file's name for the writers, and is no unknown group. Any other file
// reads as it would into an empty model.
int read_model(int unit, std::string_view name, ModelFields& m, std::string_view format,
                const AtomSwitches& sw, const residues_common& rt, ResRange& range,
                bool counting, std::span<const HeldResidue> held = {});

// The CHARMM and UHBD readers over the text of a file. The residue index of
// each atom is the running index of the residue it was read into.
int rdchrm_text(std::string_view name, std::string_view text, ModelFields& m,
                const AtomSwitches& sw, const residues_common& rt, bool counting);
int rduhbd_text(std::string_view name, std::string_view text, ModelFields& m,
                std::span<PdbResName> pdbres, std::span<AtomName> pdbatm, bool counting);
