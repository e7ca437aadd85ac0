// Least-squares fitting: the rigid motion that superposes one point set on
// another with the smallest sum of squared distances (quaternion method), the
// statistics that judge a superposition, the fit of two structures through a
// residue-pair list, and the least-squares line through a few points.
//
// Point sets are three coordinate arrays (0-based storage of the points, as
// in foundation/vectors.h); a rotation R is a Mat3 stored column by column
// (element (i, j) at m3(i, j)) and a motion maps p to R p + t. Set 1 is the
// reference; set 2 is the one moved onto it. Nothing here reads or writes a
// global record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/rotations.h"
#include "foundation/vectors.h"
#include "residues/atom_specs.h"

// Inertia tensor of n unit masses about the coordinate origin (column by
// column; symmetric).
Mat3 inertia(FloatSpan x, FloatSpan y, FloatSpan z, int n);

// The rotation that brings the centred set 2 onto the centred set 1. Fewer
// than three points give the identity (message 700); points on one line, whose
// rotation about that line is free, give one of the best rotations with
// message 701. When the chosen eigenvector is not the first, message 295.
Mat3 getrot(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2, FloatSpan z2,
            int n);

struct Motion {
  Mat3 r{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vec3 t{0, 0, 0};
};

// The motion of set 2 onto set 1 and the moved set 2 in (xo, yo, zo); the
// inputs stay as they are.
Motion lsqfit(int n, FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
              FloatSpan z2, std::span<float> xo, std::span<float> yo, std::span<float> zo);

struct FitrResult {
  float rms_before = 0.0f, rms_after = 0.0f;
  Motion motion;
  Vec3 c1{0, 0, 0}, c2{0, 0, 0};  // centroids of the two sets before the fit
};

// With `fit` on, lsqfit; off, the identity and a copy. The moved set 2 goes
// to (xo, yo, zo).
FitrResult fitr(bool fit, FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
                FloatSpan z2, int n, std::span<float> xo, std::span<float> yo,
                std::span<float> zo);

// A structure as the fits take it: coordinates, atom names and the first
// atom of each residue (residue r runs to the next residue's first atom - 1,
// or to natm).
struct FitStructure {
  FloatSpan x, y, z;
  std::span<const AtomName> atmnam;
  std::span<const int> iatmr1;
  int natm = 0, nres = 0;
};
// The structure that is moved: its coordinates are written in place.
struct MovedStructure {
  std::span<float> x, y, z;
  std::span<const AtomName> atmnam;
  std::span<const int> iatmr1;
  int natm = 0, nres = 0;
  FitStructure view() const { return {x, y, z, atmnam, iatmr1, natm, nres}; }
};

struct FitOptions {
  bool fit = true;             // false: statistics only, structure 2 not moved
  bool matching = false;       // pair atoms only within cut_rms of each other
  std::string ref_atom;        // with matching off: residues whose atoms of this
  float ref_distance = 0.0f;   //   name lie farther apart than this do not pair
  float cut_rms = 0.0f;        // cutoff of the cutoff RMS
  float cut_drms = 0.0f;       // cutoff of the distance differences
  float local_limit = 0.0f;    // distance limit of the local DRMS
};

// The numbers that judge a fit.
struct FitStats {
  int n = 0;  // equivalent atoms or pairs
  float rms_before = 0.0f, rms_after = 0.0f;
  float drms = 0.0f;                // over all pairs of equivalent atoms
  float cut_rms = 0.0f;             // over the pairs within the cutoff after the fit
  int n_cut_rms = 0;
  float cut_drms = 0.0f;            // over the distance differences within the cutoff
  std::int64_t n_cut_drms = 0;      // pairs of atoms: past 65,536 atoms more than an int holds
  Motion motion;                    // applied to structure 2
  Vec3 c1{0, 0, 0}, c2{0, 0, 0};    // centroids of the equivalent atoms before the fit
};

struct FitResult {
  FitStats stats;
  std::vector<float> mean_distance;  // per pair position, -999.0 undefined
  std::vector<float> local_drms;     // per pair position, -999.0 undefined
};

// Whether atoms a1 of residue r1 (structure 1) and a2 of r2 (structure 2),
// which have equal names, count as equivalent.
bool good_position(const FitOptions& opt, const FitStructure& s1, const FitStructure& s2, int a1,
                   int a2, int r1, int r2);

// Fits structure 2 onto structure 1 through the residue pairs (ires1(k),
// ires2(k)), k = 1..npairs (0 or less: a gap): atoms of equal names pair up,
// those of structure 1 only where use1 (per atom) is true. Structure 2 is
// moved in place with the motion found. An atom with an undefined
// coordinate in either structure pairs with none and is not moved. Fewer than
// three equivalent atoms give the identity rotation (message 700).
FitResult fitxyz(const FitOptions& opt, const FitStructure& s1, MovedStructure& s2,
                 std::span<const int> ires1, std::span<const int> ires2, int npairs,
                 std::span<const bool> use1);

struct Fit2Result {
  bool done = false;  // false: too few pairs (message 296), nothing changed
  FitStats stats;
};

// Fits structure 2 (all natm2 atoms moved in place) onto structure 1 through
// one representative atom per residue (rep1, rep2: the atom index of each
// residue, 0 none) and the residue pairs. A representative atom with an
// undefined coordinate in either structure pairs with none, and no atom with
// one is moved. Fewer than three pairs: message 296 and the error recovery,
// and nothing is changed. Without `with_distances` the DRMS values (whose
// cost grows with the square of the pairs) are left at 0.
Fit2Result fit2xyz(FloatSpan x1, FloatSpan y1, FloatSpan z1, std::span<float> x2,
                   std::span<float> y2, std::span<float> z2, std::span<const int> rep1,
                   std::span<const int> rep2, int natm2, int nres1, int nres2,
                   std::span<const int> ires1, std::span<const int> ires2, int npairs,
                   float cutoff, bool with_distances = true);

// The DRMS values of fit2xyz for the same structures and pairs (structure 2
// as it was before that fit moved it) into st.
void fit2_distances(FitStats& st, FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2,
                    FloatSpan y2, FloatSpan z2, std::span<const int> rep1,
                    std::span<const int> rep2, int natm2, int nres1, int nres2,
                    std::span<const int> ires1, std::span<const int> ires2, int npairs,
                    float cutoff);

struct LineFit {
  bool defined = false;  // false when the first and last points project onto one point
  Vec3 direction{0, 0, 0};  // unit vector from the first end point to the last
  Vec3 first{0, 0, 0}, last{0, 0, 0};  // projections of the first and last points
  Vec3 centroid{0, 0, 0};
};

// The least-squares line through n points (the principal axis of their
// inertia tensor through the centroid). The arrays are centred in place. When
// the first and last points project onto one point the direction is
// undefined: message 702, and `defined` is false.
LineFit lsqlin(std::span<float> x, std::span<float> y, std::span<float> z, int n);
