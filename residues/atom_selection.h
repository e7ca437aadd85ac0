// Atom selection sets of the model, and the pseudo atoms joining its atom
// list. Set 1 is what most commands work on
// (the optimiser moves its atoms); sets 2 and 3 are the two sides of the
// template and user distance restraints and of the symmetry pairs.
//
// After any operation here on set k, indats(1..natsel(k), k) lists the real
// atoms j with picatm(j, k) set in ascending order, and picres(i, k) tells
// whether residue i has one. Set 1 may list its pseudo atoms after them, up
// to natselp.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

struct model_common;
struct pseudo_common;
struct align_common;
struct residues_common;

// Appends the pseudo atoms after the real atoms: natmps = natm + npsd, and
// pseudo atom k (atom natm + k) takes the residue of its first defining atom,
// the name "PSD" and atom type 0. A first defining atom outside the model
// gives residue 0. The model's atom arrays must hold natm + npsd atoms.
void psdjob(model_common& mdl, const pseudo_common& psd);

// Selection set 1 becomes every atom 1 to natmps (pseudo atoms included) and
// every residue: natsel(1) = natm, natselp = natmps.
void pickall(model_common& mdl);

// The residue and atom name of every real atom of the model, in atom order:
// what a model read or generated afterwards is compared with, to tell which
// atom indices still name the same atoms. Each is the residue's force-field
// name and the atom's name, four characters each (blanks for an atom outside
// the residues), held in place rather than as a string of its own.
using AtomKey = std::array<char, 8>;
using AtomNames = std::vector<AtomKey>;
AtomNames atom_names(const model_common& mdl);

// True when the model has exactly these atoms: the same number, and the same
// residue and atom names in the same order.
bool same_atoms(const AtomNames& before, const model_common& mdl);

// Selection sets 2 and 3 name atoms by index. They are kept when each atom
// they list is still the atom of that index in `before`; else both are
// emptied, and message 742 (routine `caller`) gives the atoms they held.
void keep_sets23(model_common& mdl, const AtomNames& before, const char* caller);

// Every value of a occurs in b (true for an empty a); some value of a occurs
// in b (false for an empty a).
bool cnsin1(std::span<const int> a, std::span<const int> b);
bool cnsin2(std::span<const int> a, std::span<const int> b);

// natselp restarts from natsel(1); every pseudo atom with a defining atom
// among the real atoms of set 1 is appended (as atom natm + p).
void addpsd(model_common& mdl, const pseudo_common& psd);

// Rebuilds the atom list and residue flags of set k from its atom flags.
void picka2(model_common& mdl, int k);

// At output level 2: the runs of consecutive residues of set k.
void dispsel(const model_common& mdl, int k);

// True when every entry a..b has no residue at alignment position p (also
// when a > b).
bool onlygaps(const align_common& aln, int p, int a, int b);

// The arguments of PICK_ATOMS (texts of several words are joined by blanks).
struct PickOptions {
  std::string status;       // SELECTION_STATUS: INITIALIZE, REMOVE or add
  std::string from;         // SELECTION_FROM: ALL or the current set
  std::string search;       // SELECTION_SEARCH: SPHERE, SPHERE_SEGMENT or segment
  std::string mode;         // SELECTION_MODE: RESIDUE or atoms
  std::string res_types;    // RES_TYPES
  std::string atom_types;   // ATOM_TYPES
  std::array<std::string, 2> central{};  // CENTRAL_ATOM
  float radius = 0.0f;      // SPHERE_RADIUS
  std::array<float, 5> slab{};  // SLAB
  std::array<std::string, 2> segment{};  // SELECTION_SEGMENT (or LOOPS, IDENTICAL)
  std::array<int, 2> loop_extension{};  // LOOP_EXTENSION
  int max_loop_length = 0;  // MAX_LOOP_LENGTH
  int nseq = 0;             // entries of the alignment (the model is the last)
};

// Changes set k (1..3) by one search, then rebuilds its list (message 462).
void pick_atoms(model_common& mdl, int k, const PickOptions& opt, const align_common& aln,
                const residues_common& lib);
