// The soft-sphere term over the dynamic pair list: a harmonic wall below the
// sum of the two atoms' radii, evaluated in blocks of pairs.
//
// A block is screened first: the squared distance of every pair is set
// against its bound in vector registers, and the pairs that may violate the
// bound are noted in list order. Only those are then evaluated, one after
// the other in list order, so the energies and the gradient are added in
// the order of the list and the results are those of a pair-by-pair loop to
// the bit (the screen computes the squared distance with the same
// operations, and its test keeps every pair such a loop could count).
#pragma once

#include <array>

#include "restraints/eval.h"

// An atom as the term reads it: position and scaled radius; an atom
// without a radius carries a large negative one (-1e30), so that no pair of
// it reaches the wall.
using SphereAtom = std::array<float, 4>;

// The screening kernels: four pairs a step in vector registers where the
// processor has them (SSE2 on every x86-64), or pair by pair (also for the
// tests, which compare the two).
enum class SphereScreen { best, generic };

// Energy of the pairs ip[2p], ip[2p + 1] (1-based atoms, p < npairs): per
// pair with d = r - (r_i + r_j) < 0, scale RT (d/sd)^2 / 2, summed in list
// order in double; with deriv the gradient scale RT d/sd^2 (dx, dy, dz)/r is
// added to g at atom i and subtracted at atom j (nothing when r < 1e-15).
double soft_sphere_energy(const SphereAtom* atoms, const int* ip, int npairs, float scale,
                          float sd, bool deriv, Grad& g, SphereScreen screen = SphereScreen::best);
