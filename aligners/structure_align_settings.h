// The settings that ALIGN3D and MALIGN3D read from the same TOP variables.
#pragma once

#include <string>

struct StructureAlignSettings {
  std::string fit_atom = "CA";  // FIT_ATOMS(1): the representative atom of a residue
  bool fit = true;              // FIT: realign, not only superpose
  int diagonal = 100;           // DIAGONAL
  int overhang = 0;             // OVERHANG (a negative value becomes 0)
  bool local = false;           // LOCAL_ALIGNMENT
  float matrix_offset = 0.0f;   // MATRIX_OFFSET: local-mode cutoff
  float gap_open = 0.0f;        // GAP_PENALTIES_UV(1)
  float gap_extend = 0.0f;      // GAP_PENALTIES_UV(2)
  bool long_output = false;     // OUTPUT holds LONG
  bool very_long = false;       // OUTPUT holds VERY_LONG
};
