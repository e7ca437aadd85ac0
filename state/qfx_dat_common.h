// Per-structure feature data of the alignment entries: the structure that
// the template reader read for an entry and the data derived from it.
//
// The per-entry arrays of the record (accepts, natmn, the identity matrices)
// are sized by MAXSEQ and allocated only by the sizing subsystem. The atoms
// and residues of a structure are held per entry, each entry's arrays sized
// by what was read for it, so that a large alignment of small structures
// never holds MAXATM x MAXSEQ blocks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "sizing/resizable.h"
#include "state/residue_matrix.h"

struct model_common;

// One entry's structure and its derived data. Every array is 1-based; atom
// arrays hold natm elements, residue arrays nres. An array a derived-data
// routine has not filled yet has no storage.
struct qfx_entry {
  static constexpr int MDIHTYP = 9;  // dihedral types per residue
  static constexpr int MAXNGH = 50;  // neighbours kept per residue

  int natm = 0;  // atoms read (also qfx_dat_common.natmn(e))
  int nres = 0;  // residues read

  // Structure, written by the template reader.
  RealArray<1> xn, yn, zn;    // (natm) coordinates, -999.0 undefined
  RealArray<1> bison;         // (natm) B values
  TextArray<4, 1> atmnamn;    // (natm) atom names, force-field naming
  IntArray<1> iresatmn;       // (natm) residue of each atom
  TextArray<4, 1> resnamn;    // (nres) residue names, force-field naming
  TextArray<5, 1> resnumn;    // (nres) residue number with insertion code
  CharArray<1> chainn;        // (nres) chain of each residue
  IntArray<1> iatmr1n;        // (nres) first atom of each residue
  // (nres, 0-based) residue names as read from the atom file (PDB names);
  // empty for a structure that was not read from a file.
  std::vector<Chars<3>> resnam_pdb;
  // Last residue of each segment (chain) of the structure; empty for one chain.
  std::vector<int> segment_ends;
  // The atom file as it was when the structure was read: a file written
  // again under the same name is read again.
  FileStamp stamp;

  // Derived data, each written by its cached routine.
  RealArray<1> acc;           // (nres) the chosen accessibility value
  IntArray<1> neigh;          // (nres) neighbour count
  IntArray<2> ineigh;         // (MAXNGH,nres) neighbour residues, ascending
  RealArray<2> dih;           // (nres,9) dihedral angles, degrees, -999.0 undefined
  IntArray<1> isstruc;        // (nres) secondary-structure code
  RealArray<1> curvn;         // (nres) main-chain curvature, degrees

  // Bins and atom choices filled by the feature tables, the structure
  // description and the restraint derivation.
  IntArray<2> idih;           // (nres,9) feature bin of each dihedral
  IntArray<2> idihc;          // (nres,9) library class of each dihedral
  IntArray<1> imnchw;         // (nres) main-chain conformation class
  IntArray<1> idsta1, idsta2; // (nres) atoms that stand for a residue in distances
  IntArray<2> indats2n;       // (2,natm) per-atom data of the distance restraints

  // Bytes held by the arrays of this entry (counted by the memory report).
  std::int64_t bytes() const;
};

// f(array) for each structure array of an entry (written by the reader).
template <class Entry, class F>
void for_each_structure_array(Entry& s, F&& f) {
  f(s.xn), f(s.yn), f(s.zn), f(s.bison), f(s.atmnamn), f(s.iresatmn);
  f(s.resnamn), f(s.resnumn), f(s.chainn), f(s.iatmr1n);
}
// f(array) for each array derived from an entry's structure.
template <class Entry, class F>
void for_each_derived_array(Entry& s, F&& f) {
  f(s.acc), f(s.neigh), f(s.ineigh), f(s.dih), f(s.isstruc), f(s.curvn);
  f(s.idih), f(s.idihc), f(s.imnchw), f(s.idsta1), f(s.idsta2), f(s.indats2n);
}

struct qfx_dat_common {
  std::string rr_mat;    // RR_MAT: the residue-residue distance matrix
  ResidueMatrix rrwght;  // that matrix, by residue type
  float distngh = 0.0f;  // neighbour distance cutoff
  int sdchngh = 0;       // neighbours from side-chain atoms only (1) or all atoms (0)
  int qfxmode = 0;       // feature-table derivation mode
  int naccepts = 0;      // entries accepted by the last getdata

  LogArray<1> accepts;  // (MAXSEQ) entry e is a usable structure
  IntArray<1> natmn;  // (MAXSEQ) atoms of entry e's structure
  IntArray<1> iacont;  // (MAXSEQ) per-entry bin of the main-chain class fraction
  IntArray<1> iresol;  // (MAXSEQ) bin of each entry's resolution
  RealArray<2> fractglsim;  // (MAXSEQ,MAXSEQ) fractional global sequence identity
  IntArray<2> iglbsim;  // (MAXSEQ,MAXSEQ) bin of that identity

  // Structures and derived data by entry (1-based through entry()); a deque,
  // so that adding entries never moves the ones held.
  std::deque<qfx_entry> entries;

  // Entry e's data, the holder made (empty) when e is new.
  qfx_entry& entry(int e) {
    while (static_cast<int>(entries.size()) < e) entries.emplace_back();
    return entries[static_cast<std::size_t>(e - 1)];
  }
  // Entry e's data; an entry never read is empty.
  const qfx_entry& entry(int e) const {
    static const qfx_entry none;
    return e >= 1 && e <= static_cast<int>(entries.size())
               ? entries[static_cast<std::size_t>(e - 1)]
               : none;
  }
  // Bytes held by every entry's arrays.
  std::int64_t entry_bytes() const;
};

// Gives the structure arrays of an entry room for natm atoms and nres
// residues (contents not kept) and sets its counts; the derived arrays lose
// their storage, since they belonged to the previous structure. False, with
// an empty structure, when the memory cannot be had.
bool size_structure(qfx_entry& s, int natm, int nres);

// Makes entry s hold the atoms and residues of model m: atom names and
// residues, residue names, numbers, chains and first atoms; the coordinates
// are left to the caller. False as size_structure when the memory cannot be had.
bool copy_model_atoms(qfx_entry& s, const model_common& m);
// The same with the model's coordinates and B-factors.
bool copy_model_structure(qfx_entry& s, const model_common& m);
