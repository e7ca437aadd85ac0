// The restraint term of the objective function, evaluated in batches.
//
// The selection is walked in order and cut into blocks of consecutive
// restraints of one kind (distance, angle or dihedral angle with a harmonic
// form, dihedral angle with a cosine form, distance with a sum of
// gaussians). A block is evaluated in three passes: the atoms' coordinates
// and the parameters are gathered into contiguous arrays, the geometry, the
// energies and the gradient contributions are computed over those arrays in
// loops the compiler vectorises, and the energies and contributions are then
// added in selection order. Every operation of a restraint and the order of
// the additions into the gradient and the sums are those of the one-by-one
// evaluation (kern::restraint_energy), so the results are the same to the
// bit. Restraints of other kinds, and the rare cases the vector loops leave
// out (a reference angle beyond a turn, a degenerate geometry that needs
// the library's functions or writes a warning), go through
// kern::restraint_energy at their place in the order.
#pragma once

#include <array>

#include "restraints/eval.h"

// Plain views of the restraint set (restr_common): the headers (7 per
// restraint: form, modality, feature, group, number of atoms, ...), the
// first atom-list and parameter positions (1-based), the atom lists and the
// parameters; ncsr restraints in the arrays, and the declared numbers of
// restraints and of selected restraints for the message of a bad selection.
struct RestraintViews {
  const int* hdr = nullptr;
  const int* iatm = nullptr;
  const int* ipcsr = nullptr;
  const int* indatm = nullptr;
  const float* pcsr = nullptr;
  int ncsr = 0;
  int ncsr_declared = 0, nsel_declared = 0;
};

// Energy of the selected restraints sel[0..nsel) (1-based restraint
// numbers), each times the factor of its group (factor[g], groups 1..nphycns;
// restraints of other groups are skipped). With groups each energy is added
// to group_sum of its group, otherwise to total; with deriv the gradient is
// added to g. A selected number outside 1..ncsr writes message 565 under
// "objfunc" (sel[0] being at position first + 1 of the whole selection) and
// is skipped; faults of the forms are reported under "featpdf2".
void restraint_energies(bool deriv, bool groups, const int* sel, int nsel,
                        const RestraintViews& r, const std::array<float, 34>& factor,
                        int nphycns, const EvalSettings& s, const Coords& c, Grad& g,
                        std::array<double, 34>& group_sum, double& total, int first = 0);
