// MALIGN3D: every structure of the alignment superposed on a common framework
// and, with FIT, realigned progressively against it in cycles.
#pragma once

#include "aligners/structure_align_settings.h"

struct Run;

// With FIT it realigns in cycles; long_output stands for LONG or VERY_LONG.
struct Malign3dOptions : StructureAlignSettings {
  bool write_fit = false;       // WRITE_FIT
  bool whole_pdb = false;       // WRITE_WHOLE_PDB
  bool current_directory = true;  // CURRENT_DIRECTORY
  bool no_ter = false;          // NO_TER
  int max_iterations = 20;      // superposition iterations per cycle
  int max_cycles = 20;          // cycles while the framework keeps changing
};

void malign3d(Run& run, Malign3dOptions& opt);
