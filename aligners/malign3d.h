// MALIGN3D: every structure of the alignment superposed on a common framework
// and, with FIT, realigned progressively against it in cycles.
#pragma once

#include <string>

struct Run;

struct Malign3dOptions {
  std::string fit_atom = "CA";  // FIT_ATOMS(1)
  bool fit = true;              // realign in cycles
  int diagonal = 100;           // DIAGONAL
  int overhang = 0;             // OVERHANG (a negative value becomes 0)
  bool local = false;           // LOCAL_ALIGNMENT
  float matrix_offset = 0.0f;   // MATRIX_OFFSET
  float gap_open = 0.0f;        // GAP_PENALTIES_UV(1)
  float gap_extend = 0.0f;      // GAP_PENALTIES_UV(2)
  bool long_output = false;     // OUTPUT holds LONG (or VERY_LONG)
  bool very_long = false;       // OUTPUT holds VERY_LONG
  bool write_fit = false;       // WRITE_FIT
  bool whole_pdb = false;       // WRITE_WHOLE_PDB
  bool current_directory = true;  // CURRENT_DIRECTORY
  bool no_ter = false;          // NO_TER
  int max_iterations = 20;      // superposition iterations per cycle
  int max_cycles = 20;          // cycles while the framework keeps changing
};

void malign3d(Run& run, Malign3dOptions& opt);
