// Secondary structure from windows of CA atoms compared with the reference
// distance matrices of the secondary-structure library, the ".ssm" file, and
// the main-chain curvature from least-squares lines through CA atoms.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "features/structure_view.h"

struct sstruc_common;

// Secondary-structure codes of a residue.
namespace sscode {
inline constexpr int none = 0;
inline constexpr int strand = 1;
inline constexpr int helix = 2;
inline constexpr int kink = -2;
}  // namespace sscode

struct SecondaryStructure {
  std::vector<int> code;      // per residue (0-based storage of residues 1..nres)
  std::vector<int> ca_index;  // per residue: position of its CA in the CA list, 0 none
  int nca = 0;                // CA atoms
  // Window values per library entry e (1-based) and CA list position s
  // (1-based): p[e][s - 1] = {P1 DRMS, P2 largest difference, P3 strand
  // partner distance}; 0.0 where no window fits.
  std::array<std::vector<std::array<float, 3>>, 6> p;
  // The window values of entry e at the CA of residue i; zeros when the
  // residue has no CA or the library no such entry.
  std::array<float, 3> at_residue(int e, int i) const;
};

// Assigns the secondary structure of every residue (strand 1, helix 2,
// kink -2, none 0). Fewer CA atoms than the longest window assign nothing
// (message 705); a library entry whose window is 2 or less is skipped
// (message 703); residues without a CA atom take no part in the windows
// (message 704 once).
SecondaryStructure defss(const StructureView& s, const sstruc_common& lib);

// The ".ssm" file: header, title, one line per residue with the strand and
// helix window values at its CA and its code.
void wrss(int unit, std::string_view file, const SecondaryStructure& ss, const StructureView& s,
          const sstruc_common& lib);

// The library entries whose values the ".ssm" file shows: the last entry of
// code 1 and the last of code 2 (0 when there is none).
int last_entry_of(const sstruc_common& lib, int code);

// CA coordinates of residues first..last in residue order, skipping those
// without CA (ca: atom index per residue, 0 none).
struct CaPoints {
  std::vector<float> x, y, z;
  int n() const { return static_cast<int>(x.size()); }
};
CaPoints mkpnts(const StructureView& s, std::span<const int> ca, int first, int last);

// Main-chain curvature (degrees) of every residue: the angle between the
// least-squares lines through the CA atoms of residues i-3..i and i..i+3;
// 40.0 at the three residues of each end, in chains of at most 6 residues and
// where a half-window has fewer than two CA atoms.
std::vector<float> defmcc(const StructureView& s);
// The variant from CA(k-2) -> CA(k) and CA(k) -> CA(k+2), smoothed.
std::vector<float> defmcc2(const StructureView& s);
