// Consistency checks of restraints, models and schedules (the checks of
// alignments against structures are in alignment/aln_checks.h). Each writes its numbered messages under the routine name its
// caller hands it and returns; the error recovery decides whether the run
// stops. Only chk_rsr_mean and chk_schedule change what they check.
#pragma once

#include <span>
#include <string_view>

#include "restraints/chk_schedule.h"

struct Run;
struct restr_common;

// Feature types that are angles: angle, dihedral, dihedral pair.
bool isangle(int feature);

// Restraint i just made: weights and standard deviations not negative
// (message 448 with the index and the value, for forms 3 and 4), atom
// indices within 1..natm (299 with the index and the atom).
void chk_rsr_consistency(const restr_common& r, int i, int natm, std::string_view routine);

// Room for `add` more restraints, parameter and atom slots: held + add <=
// maxcns, used + add <= mprmcns and <= matmcns; each failure reports 223
// with the limit name, the needed and the available size. True when all fit.
bool chk_rsr_space(int held, int add, int maxcns, int prm_used, int prm_add, int mprmcns,
                   int atm_used, int atm_add, int matmcns, std::string_view routine);
// The same against the restraint record's arrays.
bool chk_rsr_space(const restr_common& r, int add, int prm_add, int atm_add,
                   std::string_view routine);

// Selection set 1 (with pseudo atoms) is not empty: else 449, then 450 when
// the model has no atoms.
void chk_model(int nselected, int natm, std::string_view routine);

// Some restraint is selected: else 453, then 454 when there is none.
void chk_rsr(int ncsr, int nindcsr, std::string_view routine);

// Exactly one of the dynamic soft-sphere, Lennard-Jones and statistical
// terms: 455 when none, 456, 457, 458 for each pair that is on together.
void chk_rsr_combination(bool sphere, bool lennard, bool tessarin, std::string_view routine);

// A multi-Gaussian restraint i whose components lie more than `limit`
// standard deviations apart gets them widened (message 644 with the line).
// A component with a standard deviation that is not positive is left as it
// is: no ratio can be formed with it.
void chk_rsr_mean(restr_common& r, int i, float limit, std::string_view routine);

// Header codes in range: form 1..nmthcns (309), feature 1..nfeat (310),
// group 0..nphycns (311), each with the code and the restraint index.
void chk_rsr_type(int form, int feature, int group, int nmthcns, int nfeat, int nphycns,
                  int index, std::string_view routine);

// Restraint k (1..ncsr) can be evaluated and reported safely: a group in
// 1..nphycns, atom and parameter lists within the restraint arrays, at
// least the atoms its feature and the parameters its form read, and atoms
// within 1..natmps. No message.
bool restraint_evaluable(const Run& run, int k);
