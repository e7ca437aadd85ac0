// Library paths and sequence-search markers.
#pragma once

#include <string>

struct lib_common {
  std::string feats_lib;   // FEATS_LIB: restraint vocabulary names
  std::string models_lib;  // MODELS_LIB: topology submodels
  std::string pdbent_lib;  // PDBENT_LIB: the PDB entry list
  std::string lastchnfil;  // the chain-list file read last ("%#$%$": none yet)
  std::string lastdbfil;   // the sequence database read last ("*$&%%$": none yet)
};
