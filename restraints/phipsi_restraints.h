// Phi-psi binormal restraints (MAKE_RESTRAINTS PHI-PSI_BINORMAL): one
// restraint per model residue on its pair (PHI, PSI), a weighted sum of
// two-dimensional normal densities, one per main-chain class; the shapes come
// from the class library of the residue type, the weights from the templates
// through the feature table, or from the prior class weights.
#pragma once

struct Run;
struct MakeRsrOptions;

void make_phipsi_restraints(Run& run, const MakeRsrOptions& opt);
