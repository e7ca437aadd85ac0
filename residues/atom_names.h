// Atom names: PDB names outside, force-field names inside, and the small
// name tests that the readers and writers share.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "residues/atom_specs.h"

struct residues_common;
struct radii_common;
struct special_common;
struct topol_common;

// True when the first non-blank character is "H" or "D" (deuterium), or when
// the first character is a digit and the second non-blank character is "H"
// or "D". Without `deuterium` only "H" counts (a residue whose D names may
// be elements, as DY of a dysprosium ion).
bool ishydrogen(std::string_view name, bool deuterium = true);

// Element symbol of atom `atom` (PDB name) of residue `resname` (PDB name),
// upper case, one or two letters; "" when the name gives none. A name equal
// to its residue's name is a single-atom group such as an ion (CA of CA is
// calcium, CA of any other residue a carbon); names beginning with the
// symbol of a metal or halogen followed by no more than digits (FE, FE1, ZN,
// MG, CL2, BR) are that element; any other name takes its first letter
// after leading digits (1HB is a hydrogen, NA of a haem a nitrogen).
std::string_view element_symbol(std::string_view resname, std::string_view atom);

// True when `symbol` is the symbol of an element (upper case) or D.
bool is_element(std::string_view symbol);

// True for the main-chain names O, OT1, OT2, C, CA and N (blanks trimmed).
bool mnch_atom(std::string_view name);

// Force-field atom name of one PDB atom. `segend` is true when the residue
// ends a segment, `hetero` when the residue is a hetero group and `water`
// when it is water; the caller looks those up once per residue.
AtomName getchrm(std::string_view pdbres, std::string_view pdbatm, bool segend,
                    bool hetero, bool water);
// The same with the residue tests made here.
AtomName getchrm(const residues_common& rt, std::string_view pdbres,
                    std::string_view pdbatm, bool segend);

// PDB atom name of one force-field atom.
AtomName getpdb(std::string_view crmres, std::string_view crmatm);

// PDB names (3-character residues, 4-character atoms) to force-field names
// (4-character residues and atoms) for natm atoms and nres residues. The
// arrays are 0-based storage of the 1-based indices; iresatm holds 1-based
// residue indices and segend_res the 1-based last residue of each segment.
void pdb2crm(const residues_common& rt, std::span<const PdbResName> pdbres,
             std::span<const int> iresatm, std::span<const AtomName> pdbatm,
             int natm, int nres, std::span<const int> segend_res,
             std::span<ResName> crmres, std::span<AtomName> crmatm);

// Force-field names to PDB names, into separate arrays: the model itself is
// never renamed by writing it.
void crm2pdb(const residues_common& rt, std::span<const ResName> crmres,
             std::span<const int> iresatm, std::span<const AtomName> crmatm,
             int natm, int nres, std::span<PdbResName> pdbres,
             std::span<AtomName> pdbatm);

// Force-field atom type chosen by the element letter of a name.
std::string diup2crm(std::string_view name);

// Index of the first atom type of the radius table whose name, blanks
// trimmed, equals `name` as a whole word; 0 when none.
int iacrmtyp(const radii_common& radii, std::string_view name);

// Force-field atom type index of atom `name` of a residue of type `restyp`:
// from the residue's entry of the topology library when one is loaded (and
// the residue is not a block residue), else from the element letter
// (diup2crm). `warned` is the caller's flag: message 279 is written while it
// is not 1, message 280 once, setting it. 0 when no type is found.
int iup2crm(const residues_common& rt, const topol_common& top, const radii_common& radii,
            std::string_view name, int restyp, int& warned);

// Type name of atom `atom` (1..natm) whose type index is types[atom - 1];
// "UNDF" when the atom or its type index lies outside the tables.
std::string atmchm(const radii_common& radii, int atom, int natm, std::span<const int> types);

// True when `atom` lies in 1..natm and its type is not the undefined type.
bool atdefined(const special_common& special, int atom, std::span<const int> types, int natm);

// Mass of atom type `type` from a table of masses by type (element type - 1);
// 0 for a type outside the table.
float amass(std::span<const float> masses, int type);
