// The restraint set: appending a restraint and keeping the selection list,
// and the small routines that the restraint generators, the restraint files
// and the objective function share. The codes of the header words (forms,
// feature types, physical restraint groups) are in state/restraint_codes.h.
//
// Restraint i (1..ncsr) of restr_common has its seven header words in
// itcsr(1..7, i), its atoms in indatm from iatm(i) on and its parameters in
// pcsr from ipcsr(i) on. The capacities MAXCNS, MATMCNS and MPRMCNS are the
// sizes of the record's arrays, which only the sizing subsystem changes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "sizing/resizable.h"
#include "state/restr_common.h"
#include "state/restraint_codes.h"

struct restr_common;

// The capacities of the restraint arrays: MAXCNS restraints, MATMCNS atom
// slots, MPRMCNS parameter slots.
struct RsrCapacity {
  int maxcns = 0, matmcns = 0, mprmcns = 0;
};
RsrCapacity rsr_capacity(const restr_common& r);

// True when `restraints` more restraints with `atoms` atom and `params`
// parameter slots fit in the arrays (no message).
bool rsr_fits(const restr_common& r, int restraints, int atoms, int params);

// Grows the restraint arrays so that so many more restraints, atom slots and
// parameter slots fit; the derivations that can make many restraints are
// handed one, and call it through make_room before they append.
using RsrGrow = std::function<void(int restraints, int atoms, int params)>;
inline void make_room(const restr_common& r, const RsrGrow& grow, int restraints, int atoms,
                      int params) {
  if (grow && !rsr_fits(r, restraints, atoms, params)) grow(restraints, atoms, params);
}

// Appends one restraint and selects it: header (form, modality, feature,
// group, atoms.size(), params.size(), 0), its atoms and parameters packed
// after those in use. The room is tested first (message 223 under "addone"
// naming MAXCNS, MPRMCNS or MATMCNS); nothing is stored when it fails, and
// the result is false.
bool addone(restr_common& r, std::span<const int> atoms, std::span<const float> params,
            int form, int modality, int feature, int group);

// Removes every entry that is not positive from list(1..n), keeping the
// order of the others; n becomes the number kept.
void rmrsrs(std::span<int> list, int& n);
// The selection list of the record compacted after entries were set to 0.
void rmrsrs(restr_common& r);

// Number of the listed atoms whose flag flags(atom, column) is set; an index
// outside 1..natoms reports message 596 (index, natoms) and is not counted.
int nselat(std::span<const int> atoms, const LogArray<2>& flags, int column, int natoms);

// Number of values of a feature type: 2 for the dihedral pair, else 1.
int numbfeat(int feature);

// Residue-separation tests of two residue indices.
bool covalent_dist_pept(int i, int j, int lo, int hi);
bool covalent_dist_pept2(int i, int j, bool sign, int lo, int hi);
// The same with each residue pair of `bridges` (disulfide bridges) as a
// shortcut: true when lo <= s <= hi for the shortest path s.
bool covalent_dist_ss(int i, int j, int lo, int hi, std::span<const std::array<int, 2>> bridges);

// The smallest standard deviation a restraint may have, in its feature's
// unit (angstrom or radian): below it the energy and its derivative
// overflow for deviations that a starting model has.
inline constexpr float kMinRestraintSd = 1.0e-4f;

// 0 when the n parameters of a restraint of this form and modality can be
// evaluated; else the 1-based position of the first that cannot: a value
// that is not a finite number, or a standard deviation (of forms 1 to 4 and
// 9) below kMinRestraintSd.
int bad_restraint_parameter(int form, int modality, std::span<const float> params);

// The number of parameters that a form of several modes reads for its
// modality: 3 per mode for the multiple gaussian and 6 per mode for the
// multiple binormal (0 for the other forms; the spline's count is checked
// with its knots). Counted in 64 bits: a modality near the integer limit
// needs more than an int holds. A restraint with fewer parameters cannot be
// evaluated.
std::int64_t restraint_params_needed(int form, int modality);

// Standard deviation of a harmonic restraint from its force constant
// (0.5431846 / sqrt(k)) and back; below 1e-6 messages 438 and 437 with the
// results 1e10 and 1e-10.
float for2st(float k);
float st2for(float sd);

// Lennard-Jones coefficients of all pairs of n atom types: A and B are n x n,
// element (i, j) at [(i - 1) * n + (j - 1)], symmetric. A positive well depth
// is reported (message 275) once for each pair it takes part in.
void lnrdcrm(float scale, std::span<const float> eps, std::span<const float> rmin,
             std::vector<float>& a, std::vector<float>& b);

// Some value is at or below the cutoff (not-a-number never is).
bool accept2(std::span<const float> values, float cutoff);

// Mixture weights w(k) = sum over l = 1..c of p(l) * q(l, k), q stored
// column by column with leading dimension ld; a copy of dflt when c <= 0.
void weights2(std::span<float> w, std::span<const float> p, std::span<const float> q, int c,
              int ld, std::span<const float> dflt);

// Components of a multi-Gaussian restraint i (n weights, n means, n standard
// deviations, n = modality), component k from 1.
float rwght1(const restr_common& r, int i, int k);
float rmean1(const restr_common& r, int i, int k);
float rstdv1(const restr_common& r, int i, int k);
int iming1(const restr_common& r, int i);  // component of the smallest mean (the first of equals)
int imaxg1(const restr_common& r, int i);  // of the largest mean
// The same on a parameter vector of length 3n: the position 1..n of the
// smallest or largest of its means, and their values.
int iming2(std::span<const float> p);
int imaxg2(std::span<const float> p);
float rming1(std::span<const float> p);
float rmaxg1(std::span<const float> p);

// The header word k (1..7) of restraint i (its atoms and parameters:
// rsr_atoms and rsr_params of state/restr_common.h).
int& rsr_header(restr_common& r, int i, int k);
int rsr_header(const restr_common& r, int i, int k);
