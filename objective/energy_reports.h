// The reports of the ENERGY command after its evaluation: the restraints
// each physical group contributes (stored and dynamic), the listings of the
// violated ones (short and detailed), the symmetry report, the gradient
// column and the analysis of short non-bonded contacts.
//
// They read the state the evaluation left (coordinates, pair list, prepared
// tables) and change nothing but the B column (gradient column).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "objective/objfunc.h"
#include "objective/violations.h"

struct Run;
struct model_common;

// One contribution of a physical group: a selected restraint of the group,
// or a restraint built from a dynamic term (soft sphere, Lennard-Jones,
// Coulomb and statistical pair terms over the pair list, the solvent term
// of a selected atom), with the header and parameters the evaluation uses.
struct Contribution {
  RestraintView view;
  int group = 0;     // header word 4 (a library entry's own group)
  int position = 0;  // 1-based in the scanned list (selection, atoms or pairs)
  int index = 0;     // restraint index in the set; 0 for a dynamic term
  int section = 0;   // 1 stored, 2 solvent, 3 soft sphere, 4 Coulomb, 5 Lennard-Jones, 6 pairs
  int atoms[2] = {0, 0};  // storage of a dynamic term's atoms
  float params[2] = {0.0f, 0.0f};  // storage of a built term's parameters
};

// What to do about an atom without an atom class in the solvent and
// statistical pair sections: the statistics write messages 570 and 572, the
// listings a warning line of their own.
enum class ClassWarning { Message, Line };

// Every contribution of group g, in the order of the reports: the selected
// restraints of g in selection order, then the dynamic term of g (when its
// switch is on) in atom or pair order. Selected restraints that cannot be
// evaluated safely are skipped.
// With positions, the positions of the selection that hold restraints of g
// (their list in selected_by_group), in place of a pass over the selection.
void scan_group(Run& run, int g, ClassWarning warn,
                const std::function<void(const Contribution&)>& fn,
                const std::vector<int>* positions = nullptr);

// For each group g (element g, 1..33), the positions i of the selection
// whose restraint indcsr(i) is of g, in increasing order: the reports
// that go through every group take them from one pass.
std::vector<std::vector<int>> selected_by_group(const restr_common& r);

// The energy of one contribution with the group's factor at the current
// schedule step, without derivatives.
float contribution_energy(EvalContext& ctx, const Contribution& c);

// The listing of the violated restraints of every group on the log: one
// line each (detailed false) or one block each (detailed true).
void wrt_restraints(Run& run, bool detailed);

// The block of one violated restraint of the detailed listing.
void wrt_viol_long(Run& run, const Contribution& c, const std::string& group_name);

// Pairs of symmetry-related atom pairs whose distances differ by more than
// DEVIATION.
void symmetry_report(Run& run);

// B values of atoms 1..natm := the length of their gradient.
void gradient_column(Run& run);

// Short non-bonded contacts of the model on the log; with histogram, the
// minimal distances of the atoms in the file "dmin.plox" as well.
void contact_analysis(Run& run, bool histogram);

// Links of the chain whose CA atoms lie farther apart than kMaxLinkCaCa: a
// broken chain. Only consecutive amino-acid residues (types 1 to 20) of one
// segment and chain count as linked. Broken links at most kStretchGap
// residues apart make one stretch, from the first residue of its first link
// to the second residue of its last.
inline constexpr float kMaxLinkCaCa = 4.2f;
inline constexpr int kStretchGap = 3;
struct BrokenStretch {
  int first = 0, last = 0;  // residue indices
  int links = 0;            // broken links in the stretch
  float largest = 0.0f;     // largest CA-CA distance in it
};
std::vector<BrokenStretch> broken_links(const model_common& m);

// Message 865 (a warning) for each stretch of broken links, at most the
// first 20, with message 866 for the count of the rest.
void report_broken_links(const model_common& m);
