// Growth before commands: a handler that will fill global arrays first asks
// one of these operations to set the dimensions it needs; each derives the
// new dimensions from the request and the counts the records already hold,
// stores them and runs the group allocation of every dimension it sets.
// The level is the memory-report level (report_level()); only the last
// group allocation of an operation gets it, so each prints at most one report.
//
// A dimension never promises more than the storage holds: when a resize of
// its group fails (message 215) the dimension falls back to the smaller of
// its old and new values, and a growth of MAXATM stops there.
//
// The residue and atom growth and the entry growth first reckon the storage
// that their groups would need beside all that is held (the residue growth
// with the atom growth that follows it); when that exceeds what the process
// can be given (storage_ceiling()), the group of MAXRES, MAXATM or MAXSEQ
// runs with every storage request refused, so that it fails as above
// without anything being obtained or touched.
#pragma once

struct Run;
struct top_common;

// Element 5 of OUTPUT_CONTROL: the memory-report level every caller passes.
int report_level(const top_common& top);

// MAXRES from the request and the largest residue count held (times factor,
// plus 30); MAXATM from the topology submodel, the request and the atoms held,
// never lowered; the topology dimensions follow MAXATM.  Reports "amaxbnd"
// when MAXATM changed.
void update_maxres_maxatm(Run& run, int level, int residues, int atoms, float factor);

// MAXSEQ = max(largest entry count of the TOP variables + 2, 2, request).
// The interpreter calls it with request 0 before every statement's command.
void update_maxseq(Run& run, int level, int entries);

// MAXCNS = max(request, 15 x MAXATM, restraints held + 10); the atom-index
// and parameter lists get 3 and 15 slots per restraint, and never fewer than
// the slots in use.
void update_maxcns(Run& run, int level, int restraints);

// The atom-class restraint library: each dimension the request or the count
// held + 10, whichever is larger.
void update_maxacns(Run& run, int level, int restraints, int parameters, int atom_groups);

// The atom-class table (MATTMOD) and the atom classes (MGRPATM).
void update_mattmod_mgrpatm(Run& run, int level, int entries, int classes);

// MPAIRS from the model's atoms and the contact shell of the dynamic terms.
void update_mpairs(Run& run, int level, int pairs);

// The sequence database: chains (MAXCHN) and residues (MRESDB).  Neither is
// raised to 1.
void update_maxchn(Run& run, int level, int chains);
void update_mresdb(Run& run, int level, int residues);

// The PDB entry list with n rows (NPDBFIL); reports as "anpdbfil".
void update_npdbfil(Run& run, int level, int n);
