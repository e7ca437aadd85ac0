// PICK_RESTRAINTS: the selection of the restraints that are evaluated,
// reported, written and converted. A restraint is selected when its
// standard deviation passes the threshold of its physical group, some pair
// of its atoms lies within the residue span, and enough of its atoms are in
// selection set 1; with APPEND_RESTRAINTS the previous selection stays.
#pragma once

#include <span>

struct restr_common;
struct model_common;
class WorkThreads;

// The tests' inputs that stay the same for every restraint.
struct PickSettings {
  std::span<const float> sd_cutoff;  // RESTRAINT_SD_CUTOFF, element g - 1 for group g
  int sel_atoms = 1;                 // RESTRAINT_SEL_ATOMS
  bool append = false;               // APPEND_RESTRAINTS
  int span_lo = 0, span_hi = 0;      // residue span in force
  // The threads that test a large set; null: threads of its own, as many
  // as the run may use (TESSARIN_THREADS).
  WorkThreads* threads = nullptr;
};

// Rebuilds the selection (pick_restraints): in increasing restraint order,
// every restraint that passes csrsel or (with append) was selected before.
// Messages 612 (selected atoms and restraints) and 613 (none selected). The
// restraints of a large set are tested on the threads in blocks, whose
// messages are written in block order: the order of a single pass.
void pick_restraints(restr_common& r, const model_common& m, const PickSettings& s);

// The threshold test (csrstd): 1 when the form's spread passes threshold t
// (standard deviations below it, a cosine force constant above it); an
// undefined threshold passes every restraint.
int csrstd(int form, int modality, std::span<const float> params, float t);

// The residue-span test (csrrng): 1 when some pair of the atoms lies lo..hi
// residues apart. Atoms outside 1..natmps are reported (message 299) and
// take part in no pair.
int csrrng(std::span<const int> atoms, std::span<const int> iresatm, int natmps, int lo, int hi);

// All three tests of one restraint (csrsel).
int csrsel(float t, std::span<const float> params, int modality, std::span<const int> atoms,
           const model_common& m, const PickSettings& s, int form);
