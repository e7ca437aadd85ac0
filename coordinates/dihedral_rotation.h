// ROTATE_DIHEDRALS (43): dihedral angles of the model set to the optima of
// the selected restraints on them, or changed at random, by turning the
// atoms on the far side of each dihedral's central bond.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

struct restr_common;
struct model_common;
struct mkilst_common;
struct dihlib_common;
struct residues_common;

struct DihedralRotation {
  std::vector<std::string> types;  // DIHEDRAL_TYPES: words naming the types to change
  bool randomize = false;          // DIHEDRAL_ACTION holds the word RANDOMIZE
  float deviation = 0.0f;          // half-width of a random change, degrees
};

// Every named type of the dihedral library, residue by residue: selected
// residues (set 1) whose dihedral exists and that the proline and cysteine
// rules leave in. seed is the state of the random generator ran4.
void rotate_dihedrals(const DihedralRotation& opt, const restr_common& r, model_common& m,
                      const mkilst_common& bonds, const dihlib_common& lib,
                      const residues_common& res, int& seed);

// The optimum of restraint |r| for its dihedral (r < 0: the second dihedral
// of a dihedral pair); for a cubic spline the angle of its lowest value.
// None (messages 202, 235) for forms without one.
std::optional<float> bigmean(int r, const restr_common& rs);

// The atoms that hang on a3 once the bond a2-a3 is cut (a2 and a3 left
// out), following bonds between atoms at most one residue apart; in
// increasing index order.
std::vector<int> movind(int a2, int a3, const model_common& m, const mkilst_common& bonds);
