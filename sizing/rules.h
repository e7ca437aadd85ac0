// Derivation rules of the array dimensions: how one dimension follows from
// another.  Every rule but maxres2maxatm turns a result below 1 into 1; all
// results are clamped to the 32-bit range of a dimension.
#pragma once

int maxatm2maxbnd(int maxatm);                      // MAXATM
int maxatm2maxang(int maxatm);                      // 2 x MAXATM
int maxatm2maxdih(int maxatm);                      // 3 x MAXATM
int maxatm2maxlic(int maxatm);                      // 4 x MAXATM
int maxatm2nbuckets(int maxatm, int per_bucket);    // 2 x MAXATM x entries per bucket
int maxatm2maxcns(int maxatm);                      // 15 x MAXATM
int maxcns2matmcns(int maxcns);                     // 3 x MAXCNS
int maxcns2mprmcns(int maxcns);                     // 15 x MAXCNS
int maxres2maximp(int maxres);                      // 5 x MAXRES
int mattmod2mgrpatm(int mattmod);                   // MATTMOD
int mattmod2maxacns(int mattmod);                   // MATTMOD x (MATTMOD + 1) / 2

// Atoms for n residues under a topology submodel (element 1 of
// TOPOLOGY_MODEL).  A submodel outside 1 to 9 writes message 235 and answers
// with the largest rule, 20 atoms per residue.
int maxres2maxatm(int nres, int topology_model);
// The same count without a word: what a growth reckons with before it is made.
int atoms_for_residues(int nres, int topology_model);

// Size of the dynamic pair list for n atoms within the cut-off r (angstrom):
// n x min(n, floor(1.5 (r / 1.5)^3)) / 2, at least 1.
int natm2mpairs(int natm, float cutoff);
