// The vocabulary of the restraint set's header words: the codes of the
// mathematical forms, feature types and physical restraint groups, and the
// positions of the header words. The force-field libraries, the restraint
// generators and files, and the objective function all speak it.
#pragma once

// Mathematical forms (header word 1).
inline constexpr int FORM_LOWER_BOUND = 1;
inline constexpr int FORM_UPPER_BOUND = 2;
inline constexpr int FORM_GAUSSIAN = 3;
inline constexpr int FORM_MULTI_GAUSSIAN = 4;
inline constexpr int FORM_LENNARD_JONES = 5;
inline constexpr int FORM_COULOMB = 6;
inline constexpr int FORM_COSINE = 7;
inline constexpr int FORM_INERT = 8;
inline constexpr int FORM_MULTI_BINORMAL = 9;
inline constexpr int FORM_CUBIC_SPLINE = 10;

// Feature types (header word 3).
inline constexpr int FEAT_DISTANCE = 1;
inline constexpr int FEAT_ANGLE = 2;
inline constexpr int FEAT_DIHEDRAL = 3;
inline constexpr int FEAT_DIHEDRAL_PAIR = 4;
inline constexpr int FEAT_UNSUPPORTED = 5;
inline constexpr int FEAT_MIN_DISTANCE = 6;
inline constexpr int FEAT_ATOM_VALUE = 7;
inline constexpr int FEAT_NEIGHBOUR_COUNT = 8;

// Physical restraint groups (header word 4) that the generators set; the
// library names all 33.
inline constexpr int GRP_BOND = 1;
inline constexpr int GRP_ANGLE = 2;
inline constexpr int GRP_DIHEDRAL = 3;
inline constexpr int GRP_IMPROPER = 4;
inline constexpr int GRP_SOFT_SPHERE = 5;
inline constexpr int GRP_LENNARD_JONES = 6;
inline constexpr int GRP_COULOMB = 7;
inline constexpr int GRP_HBOND = 8;
inline constexpr int GRP_PHI = 11;
inline constexpr int GRP_PSI = 12;
inline constexpr int GRP_OMEGA = 13;
inline constexpr int GRP_CHI1 = 14;
inline constexpr int GRP_CHI2 = 15;
inline constexpr int GRP_CHI3 = 16;
inline constexpr int GRP_CHI4 = 17;
inline constexpr int GRP_DISULFIDE_BOND = 18;
inline constexpr int GRP_DISULFIDE_ANGLE = 19;
inline constexpr int GRP_DISULFIDE_DIHEDRAL = 20;
inline constexpr int GRP_CHI5 = 24;
inline constexpr int GRP_PHI_PSI_BINORMAL = 25;
inline constexpr int GRP_HELIX_DISTANCE = 27;
inline constexpr int GRP_SYMMETRY = 30;  // also the row of the symmetry term in reports
inline constexpr int GRP_STAT_PAIR = 31;
inline constexpr int GRP_SOLVENT = 32;

// Limits of the vocabulary.
inline constexpr int MMTHCNS = 10;  // forms
inline constexpr int MFEATS = 7;    // feature codes in use
inline constexpr int MPHYCNS = 33;  // physical restraint groups

// Header word positions (1-based rows of itcsr).
inline constexpr int HDR_FORM = 1, HDR_MODALITY = 2, HDR_FEATURE = 3, HDR_GROUP = 4,
                     HDR_NATOMS = 5, HDR_NPARAMS = 6, HDR_SPARE = 7;
