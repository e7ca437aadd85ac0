// Secondary structure imposed on a stretch of the model, independently of
// any template (MAKE_RESTRAINTS ALPHA, STRAND and SHEET): helix and strand
// residues get a phi-psi binormal restraint of their main-chain class, a
// helix also its hydrogen bonds and a ladder of ideal distances, and two
// strands are paired by a walk of main-chain hydrogen bonds.
#pragma once

#include <span>
#include <string>

struct Run;
struct restr_common;
struct model_common;
struct cmpcsr_common;

// Residue range f..l (model residue indices); class symbols of the
// main-chain classes.
void r_alpha(int f, int l, const std::string& symbols, restr_common& r, const model_common& m,
             const cmpcsr_common& c);
void r_strand(int f, int l, const std::string& symbols, int pro, restr_common& r,
              const model_common& m, const cmpcsr_common& c);
// The sheet walk from atoms a1 (residue r1) and a2 (residue r2); length > 0
// parallel, else antiparallel.
void r_sheet(int a1, int r1, int a2, int r2, int length, restr_common& r, const model_common& m);

// The driver steps of types 26 (ALPHA), 27 (STRAND) and 28 (SHEET).
void make_secstruct_restraints(Run& run, int code);
