// Restraints on atom pairs and single atoms whose form is fixed by the
// script or the libraries rather than the templates: the static non-bonded
// restraints of the current contacts (SPHERE, LJ, COULOMB and their 1-4
// variants), the user distance restraints (USER_DISTANCE) and the one-atom
// restraints of the atom-class library (ONE_ATOM).
#pragma once

#include <span>
#include <vector>

#include "restraints/restraint_set.h"

struct restr_common;
struct hash_common;
struct model_common;
struct radii_common;

struct mkilst_common;

// The model topology lists, packed: 2 atoms a bond, 3 an angle, 4 a dihedral.
struct TopologyLists {
  std::span<const int> bonds, angles, dihedrals;
};
// The bonds, angles and dihedrals of the model's topology lists.
TopologyLists topology_lists(const mkilst_common& l);

// The switches and settings of one non-bonded derivation.
struct NonbondedOptions {
  bool sphere = false, lennard_jones = false, coulomb = false;
  bool only14 = false;       // the 1-4 pairs (dihedral end atoms) only
  bool intersegment = true;  // pairs across segments allowed
  float radii_factor = 1.0f;
  int radius_column = 1;     // TOPOLOGY_MODEL
  int nonbonded_sel_atoms = 1;  // 0 or less: both atoms of a pair selected
  float contact_shell = 4.0f;
  bool sign = false;         // RESIDUE_SPAN_SIGN
  int span_lo = 0, span_hi = 0;  // residue-separation window
  int maxatm = 1;            // MAXATM, for the excluded-pair hash
  int undf = 0;              // the UNDF atom type
};

// The number of the first segment whose last atom is at or after the atom;
// the segment count plus one (message 247) when none is.
int iatmsgm(int atom, std::span<const int> segment_ends);

// The contacts of selection set 1 closer than CONTACT_SHELL: each pair (i,
// j > i) that passes the tests gets the restraints of the kinds switched on.
// The excluded-pair hash is rebuilt first; the report goes to the log.
void r_nonb_pair(restr_common& r, hash_common& h, const model_common& m,
                 const radii_common& radii, std::span<const float> eps14,
                 std::span<const float> rmin14, const TopologyLists& lists,
                 const NonbondedOptions& opt, const RsrGrow& grow);

// USER_DISTANCE: one restraint per pair of an atom of set 2 and an atom of
// set 3 within the residue-separation window, with the header (elements 1
// to 6) and parameters (from element 8) of RESTRAINT_PARAMETERS.
void r_user_distance(restr_common& r, const model_common& m, std::span<const float> values,
                     bool sign, int span_lo, int span_hi, const RsrGrow& grow);

// ONE_ATOM: each atom of set 1 gets a copy of the one-atom library restraint
// of its atom class.
void r_one_atom(restr_common& r, const model_common& m, const RsrGrow& grow);
