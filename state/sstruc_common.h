// The records of the secondary-structure library and of the residue groups.
#pragma once

#include <array>
#include <string>

struct sstruc_common {
  static constexpr int MSSTYP = 5;   // entries
  static constexpr int MRESSS = 11;  // window length

  std::string ssfil;  // SSTRUC_LIB
  int nsstyp = 0;
  std::array<int, MSSTYP + 1> ssi1{};  // code assigned: 1 strand, 2 helix
  std::array<int, MSSTYP + 1> ssi2{};  // window length
  std::array<std::array<float, 6 + 1>, MSSTYP + 1> ssthr{};  // [entry][threshold]
  // ssdist[entry][g][h], reference distance between CA g and CA h, angstrom.
  std::array<std::array<std::array<float, MRESSS + 1>, MRESSS + 1>, MSSTYP + 1> ssdist{};
};

struct resgrp_common {
  static constexpr int MRESGRP = 5;   // blocks
  static constexpr int MRESCLS = 22;  // groups (lines) per block

  std::string grpfil;  // RESGRP_LIB
  int ngrp = 0;
  std::array<int, MRESCLS + 1> ngrpln{};  // lines of block b (only 1..5 used)
  std::array<std::array<std::string, MRESGRP + 1>, MRESCLS + 1> grplin{};  // [line][block], 64 characters
};
