// The residue type library record: names, one-letter and force-field codes of
// every residue type, and the special types.
#pragma once

#include <array>
#include <string>

struct residues_common {
  static constexpr int MRESTYP = 150;
  static constexpr int NAMELEN = 40;  // kept of a type's name field

  int nrestyp = 0;
  // Per type, 1-based: name field (NAMELEN characters, its first three are
  // the three-letter name), one-letter code, force-field name (4 characters).
  std::array<std::string, MRESTYP + 1> resstr{};
  std::array<char, MRESTYP + 1> rescod{};
  std::array<std::string, MRESTYP + 1> rescrm{};

  // Special types (0 when the library lacks them) and their one-letter codes
  // ('#' when missing).
  int igap = 0, ibrk = 0, iblk = 0, igly = 0, ipro = 0, icys = 0, ihoh = 0;
  char gapcod = '#', brkcod = '#', blkcod = '#', glycod = '#', procod = '#', cyscod = '#',
       hohcod = '#';
};
