// The dynamic non-bonded pair list: the pairs of real atoms closer than the
// contact shell, not excluded as bonded neighbours, whose residues lie within
// the residue-separation window; rebuilt when the atoms have moved, in sum,
// farther than UPDATE_DYNAMIC since the last build.
//
// Search routines (the code the preparation chooses with ipairtyp):
//   1 all atoms, each against the later atoms of the residues in its window
//   2 all atoms, through a grid of cells of side >= the contact shell
//   3 the one selected atom against all atoms of its window
//   4 selected atoms against selected atoms
//   5 selected atoms against all atoms
//   6 none: the list is emptied
// Every routine lists a pair once and the same pairs for the same atoms and
// window (routine 1 visits only the residues r + lo .. r + hi above each
// atom, so it misses pairs that only a disulfide path brings into the
// window).
#pragma once

struct Run;

// The routine for natm atoms of which natsel1 are selected, nres residues,
// the upper residue separation hi, NLOGN_USE, NONBONDED_SEL_ATOMS and the
// contact shell c.
int ipairtyp(int natm, int natsel1, int nres, int hi, int nlogn_use, int nonbonded_sel_atoms,
             float c);

// True when the list is due for a rebuild: dynamic pairs on and the
// accumulated shift strictly above the threshold.
bool doupddyn(bool dynamic_pairs, float shfupd, float update_dynamic);

// Rebuilds the list when it is due (counted in opt.icount(4) unless an error
// is pending after the build), else counts a kept list in opt.icount(3).
void getpairs(Run& run);

// Rebuilds the list now with the routine the preparation chose
// (opt.ipairrt) and the contact shell in force (opt.contact_shell); sets the
// accumulated shift to 0.0. A list that fills its array grows it.
void upddyn(Run& run);
