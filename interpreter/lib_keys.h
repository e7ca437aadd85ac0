// The library-key file: where the program's data files are.
#pragma once

#include <string>
#include <string_view>

struct Run;

// Library paths whose records do not exist yet, each named after the record
// field that will hold it. The other keys go straight to their records: the
// message library, binaries, library and installation directories to the TOP
// store, the start-up library paths to the library records.
struct lib_keys {
  std::string qfx_ini;      // QFX_INI      (qfx_qfx_common)
  std::string rr_mat;       // RR_MAT       (qfx_dat_common)
  std::string mnchdef_lib;  // MNCHDEF_LIB  (qfx_qfx_common)
  std::string feats_lib;    // FEATS_LIB    (lib_common)
  std::string models_lib;   // MODELS_LIB   (lib_common)
  std::string schlib;       // SCHED_LIB    (sched_common)
  std::string qfx_lib;      // QFX_LIB      (qfx_qfx_common)
  std::string pdbent_lib;   // PDBENT_LIB   (lib_common)
};

// Reads the library-key file at path into the destinations of the run: the
// first word of a line is the key (exact, case-sensitive), the second its
// value; lines with "#" in column 1 are comments, unknown keys are ignored. A
// file that cannot be opened ends the run at once.
void read_lib_keys(std::string_view path, Run& run);

// Reads the library-key file named by the environment variable LIBS_LIB6v1.
void inienv(Run& run);
