// Library paths and sequence-search markers; the atom-type tables of the
// non-bonded terms that the preparation of an evaluation fills.
#pragma once

#include <array>
#include <string>

#include "foundation/files.h"
#include "sizing/on_demand.h"

struct lib_common {
  static constexpr int MATTYP = 170;  // force-field atom types

  std::string feats_lib;   // FEATS_LIB: restraint vocabulary names
  std::string models_lib;  // MODELS_LIB: topology submodels
  std::string pdbent_lib;  // PDBENT_LIB: the PDB entry list
  std::string lastchnfil;  // the chain-list file read last ("%#$%$": none yet)
  std::string lastdbfil;   // the sequence database read last ("*$&%%$": none yet)
  // The two files as they were when they were read: a file written again
  // under its name is read again.
  FileStamp lastchnstamp, lastdbstamp;

  // [1..170] scaled soft-sphere radius of each atom type.
  std::array<float, MATTYP + 1> soltab{};
  // [type1 - 1 + 170 (type2 - 1)] Lennard-Jones parameters A and B of each
  // pair of atom types.
  // Memory only once an evaluation fills them.
  Zeroed<std::array<float, MATTYP * MATTYP>> pairtab1, pairtab2;
};
