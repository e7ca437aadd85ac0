// The restraint set, the atom-class restraint library and the dynamic pair list.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include <array>
#include <span>
#include <string>

#include "sizing/resizable.h"

struct restr_common {
  static constexpr int MAXEXCL = 100;  // explicit excluded pairs

  int ncsr = 0;      // restraints held
  int natcsr = 0;    // slots of indatm in use
  int nprmcns = 0;   // slots of pcsr in use
  int nacsr = 0;     // atom-class library restraints held
  int nattcsr = 0;   // slots of indatt in use
  int nprmacns = 0;  // slots of pacsr in use
  std::array<int, 3> nrspan{};  // [1..2] residue span of the dynamic pair search
  int nindcsr = 0;   // restraints selected
  int npairs = 0;    // pairs in the dynamic pair list iapairs
  int nsplplot = 0;  // restraints whose spline plot files were written in this run

  // Explicit excluded atom pairs (element k - 1 for pair k), the smaller atom
  // first, and their number.
  std::array<std::array<int, 2>, MAXEXCL> iexcl{};
  int nexcl = 0;

  // The restraint vocabulary, read at start-up: numbers of mathematical forms,
  // feature types and physical restraint groups, and the groups' names
  // (40 characters, 1-based).
  int nmthcns = 0, nfeat = 0, nphycns = 0;
  std::array<std::string, 34> grpnam{};

  IntArray<2> iapairs;  // (2,MPAIRS)
  IntArray<1> iarsr;  // (MGRPATM)
  IntArray<2> iarsr2;  // (MGRPATM,MGRPATM)
  IntArray<1> iatm;  // (MAXCNS)
  IntArray<1> iatt;  // (MAXACNS)
  IntArray<1> indatm;  // (MATMCNS)
  IntArray<1> indatt;  // (MATTACNS)
  IntArray<1> indcsr;  // (MAXCNS)
  IntArray<1> ipacsr;  // (MAXACNS)
  IntArray<1> ipcsr;  // (MAXCNS)
  IntArray<2> itacsr;  // (7,MAXACNS)
  IntArray<2> itcsr;  // (7,MAXCNS)
  RealArray<1> pacsr;  // (MPRMACNS)
  RealArray<1> pcsr;  // (MPRMCNS)
};

// The atoms and the parameters of restraint i: itcsr(5, i) atoms from
// indatm(iatm(i)) on, itcsr(6, i) parameters from pcsr(ipcsr(i)) on, cut
// to what the arrays hold.
std::span<const int> rsr_atoms(const restr_common& r, int i);
std::span<float> rsr_params(restr_common& r, int i);
std::span<const float> rsr_params(const restr_common& r, int i);

// Keeps only the restraints listed (ascending), packed in list order; ncsr,
// natcsr and nprmcns follow. The selection list is the caller's to renumber.
void pack_restraints(restr_common& r, std::span<const int> kept);

// Deletes every restraint with an atom in first..last; the others keep
// their order and their selection. Returns how many were deleted.
int delete_restraints_on(restr_common& r, int first, int last);
