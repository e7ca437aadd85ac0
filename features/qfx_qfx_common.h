// The feature tables: the list of feature-table files and the main-chain
// conformation classes read at start-up, and the settings of the feature
// tables.
#pragma once

#include <array>
#include <string>

#include "residues/fixed_table.h"

struct qfx_qfx_common {
  static constexpr int MAX_QFXFILES = 10;

  std::string qfx_ini;  // QFX_INI
  std::string qfx_lib;  // QFX_LIB: the list of feature-table files
  int nqfxfiles = 0;
  // qfxfiles[k][1] the feature-table file, [k][2] its bin-definition file.
  std::array<std::array<std::string, 3>, MAX_QFXFILES + 1> qfxfiles{};

  std::string mnchdef_lib;  // MNCHDEF_LIB: the Ramachandran-region table
  std::string mnchsym;      // class symbols, 64 characters
  int nmnchcls = 0;         // number of main-chain classes
  // mnchreg(h, l, t): class of phi cell h and psi cell l for residue type t.
  FixedTable<int, 36, 36, 21> mnchreg;

  int offsetmode = 0;  // residue offsets count along the entry's residues
  int nprot = 0;       // accepted template entries counted by getdata
  // Derived data the loaded feature table needs (switches 1..14; getdata acts
  // on 1 atom files, 3 accessibility, 4 neighbours, 13 dihedrals).
  std::array<int, 15> needdata{};
  int resoffset = 0;   // offset of the neighbouring-residue features
};
