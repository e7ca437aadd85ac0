// Coordinate building: BUILD_MODEL places the atoms of the model that have no
// coordinates, from the internal coordinates of the model topology (seed
// atoms at each segment's origin, then sweeps that place one atom of an
// entry from the other three), or by interpolation along the atom chain.
#pragma once

#include <array>
#include <span>

struct intcr_common;
struct model_common;
struct param_common;
struct radii_common;
struct ranlib_common;
struct special_common;

// What the internal-coordinate builder reads and writes.
struct BuildRecords {
  model_common& mdl;
  intcr_common& ic;
  const param_common& param;
  const radii_common& radii;
  const special_common& special;
  ranlib_common& random;
  int& seed;  // RAND_SEED, handed to the generator in place
};

// Fills the missing bond lengths and angles of the internal coordinates
// from the parameter library (message 475 where no row matches).
void fillic(BuildRecords& b);

// Places three atoms at the origin (x0, y0, z0) with the bond lengths i-j,
// j-k and the angle i-j-k that the internal coordinates give.
void seedc(BuildRecords& b, std::array<float, 3> origin, int i, int j, int k);

// Places atom l from the reference atoms i, j, k so that the distance k-l is
// r, the angle j-k-l theta and the dihedral i-j-k-l phi (degrees); false
// when the reference atoms are collinear or j and k coincide (message 470).
bool cartcv(model_common& m, int i, int j, int k, int l, float r, float theta, float phi);

// Sweeps over the internal coordinates until no more atoms can be placed;
// true when every atom has coordinates and no usable entry lacks an atom.
// `last_pass` writes the closing messages. Atoms marked in `given` (indexed
// by atom) are the ones the build started from: an atom whose entry would
// put it within 1 A of one of them (other than the atom it is bonded to) is
// placed by another entry, or with the dihedral turned, clear of them.
bool buildc(BuildRecords& b, bool last_pass, std::span<const char> given = {});

// The build from internal coordinates: fillic, up to four seed-and-sweep
// passes (seeds only when `initialize`), then the leftover atoms at random.
void build_model(BuildRecords& b, bool initialize);

// The interpolation builder: each run of atoms without coordinates laid on
// one or two sticks from the atoms around it (method 1 "3D_INTERPOLATION",
// 2 "ONE_STICK", 3 "TWO_STICKS"), with a little noise on every atom. With
// the residue of each atom given, method 1 lays a run of kLongRun residues
// or more that a straight stick would crowd along a coil round a ring.
void build_interpolation(bool initialize, ranlib_common& random, int& seed, std::span<float> x,
                         std::span<float> y, std::span<float> z, int natm, int method,
                         std::span<const int> residue = {});
