// Dihedral angles: the angle of four points, the nine residue dihedrals
// (ALPHA, PHI, PSI, OMEGA, CHI1-CHI5) of every residue of a structure from
// the dihedral library, the naming check of branched side chains, the
// folding of symmetric side chains, the dihedrals across disulfide bridges,
// and the ".dih" file.
#pragma once

#include <span>
#include <string_view>

#include "features/structure_view.h"

struct dihlib_common;
struct residues_common;

// Dihedral types.
enum DihedralType : int {
  DIH_ALPHA = 1, DIH_PHI, DIH_PSI, DIH_OMEGA, DIH_CHI1, DIH_CHI2, DIH_CHI3, DIH_CHI4, DIH_CHI5,
  MDIHTYP = 9
};

// Error codes of one dihedral.
namespace dihcode {
inline constexpr int computed = 0;
inline constexpr int collinear = 1;
inline constexpr int undefined_point = 2;  // dihedral4 only
inline constexpr int atom_missing = 6;
inline constexpr int no_residue_type = 7;
inline constexpr int alternative = 8;      // the naming check took the other branch atom
inline constexpr int bridge_atom_missing = 10;
}  // namespace dihcode

// The signed dihedral angle (radians, IUPAC: 180 trans, 0 cis) of the four
// points; -999.0 and code 1 when they are (nearly) collinear.
float dihedral2(const float (&xd)[4], const float (&yd)[4], const float (&zd)[4], int& code);
// The same for four atoms (1-based indices) of coordinate arrays; collinear
// atoms give -999.0.
float dihedral(FloatSpan x, FloatSpan y, FloatSpan z, int a1, int a2, int a3, int a4);
// As dihedral2, with the atoms' coordinates taken undefined-tested: code 2
// when an x coordinate is undefined, 3, 4 or 5 when bond 1-2, 3-2 or 3-4 is
// longer than 2.4 A.
float dihedral4(const float (&xd)[4], const float (&yd)[4], const float (&zd)[4], int& code);

// True when b' - a > h, with b' = b + f when b < a, else b.
bool clock180(float a, float b, float h, float f);

// Folds a negative CHI2 of ASP, TYR, PHE and CHI3 of GLU into (0, pi).
float dihunq(float angle, std::string_view resnam, int type);
void dihunqn(std::span<float> angles, std::span<const ResName> resnam, int type);

struct DihedralFlags {
  bool fold = false;     // dihunq on every computed angle
  bool degrees = true;   // the table in degrees rather than radians
  bool check = true;     // the naming check of VAL, THR, ILE and LEU
};

// The dihedral table of a structure: dih[(i - 1) + (k - 1) ld] is dihedral
// type k of residue i (ld >= nres; 9 columns), -999.0 where undefined. Every
// per-residue problem is reported (messages 638-642, 300 for bridges).
void diheds(const StructureView& s, const DihedralFlags& flags, const dihlib_common& lib,
            const residues_common& rt, std::span<float> dih, int ld);

// Writes the ".dih" file: the residue count, the column header and one line
// per residue with the first ndihtyp angles.
void wrdih(int unit, std::string_view file, std::span<const float> dih, int ld,
           std::span<const ResName> resnam, int nres, int ndihtyp);
