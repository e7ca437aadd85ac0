// The statistical potentials that score loop candidates (lib/loopstat.lib,
// written by lib/tools/make_loop_library.py, described in docs/files.md):
// main-chain torsions by residue type, distances between main-chain and CB
// atoms, CB-CB distances by residue pair, main-chain hydrogen bonds and the
// packing of CB atoms. Energies are -ln of probability ratios.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The main-chain atom types of BACKBONE rows.
enum LoopAtom { kN = 0, kCA = 1, kC = 2, kO = 3, kCB = 4 };

struct LoopPotentials {
  int tors_bins = 0;            // bins of phi and of psi over -180..180
  std::vector<float> torsion;   // [type 20][next proline 2][phi][psi]
  int bb_bins = 0;              // distance bins from 0
  float bb_width = 0.0f;
  std::vector<float> backbone;  // [atom 5][atom 5][bin], both orders
  int cb_bins = 0;
  float cb_width = 0.0f;
  std::vector<float> cbcb;      // [type 20][type 20][bin], both orders
  int hb_dist_bins = 0;         // H...O distance bins over hb_lo..hb_hi
  float hb_lo = 0.0f, hb_hi = 0.0f;
  int hb_cos_bins = 0;          // bins of each cosine over -1..1
  std::vector<float> hbond;     // [distance][cos N-H...O][cos H...O=C]
  int pack_bins = 0, pack_step = 1;
  float pack_radius = 0.0f;
  std::vector<float> packing;   // [type 20][bin of the CB count]
};

// Reads the potentials from text; false with why (the line and what is
// wrong) on a file that is not whole and well formed.
bool parse_loop_potentials(std::string_view text, LoopPotentials& pot, std::string& why);

// Reads the file; false with why when it cannot be read or parsed.
bool read_loop_potentials(const std::string& path, LoopPotentials& pot, std::string& why);

// Index 0-19 of a one-letter residue code (A C D E F G H I K L M N P Q R S T
// V W Y), -1 for any other.
int loop_residue_index(char one_letter);
