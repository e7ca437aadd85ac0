// Residue-type look-ups memoised by name, for the per-line and per-residue
// loops of the model readers and writers: the library look-up scans every
// type, the cache answers a name it has seen from a hash table.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

struct residues_common;

struct ResTypeCache {
  const residues_common* rt;
  std::unordered_map<std::uint32_t, int> by_name;  // istr2int
  std::unordered_map<std::uint32_t, int> by_crm;   // icrm2int
  // The name asked for last and its answer: the atoms of a residue come
  // one after the other and ask for the same name in turn.
  struct Last {
    bool held = false;
    std::uint32_t key = 0;
    int type = 0;
  };
  Last last_name, last_crm;

  explicit ResTypeCache(const residues_common& lib) : rt(&lib) {}
  int istr(std::string_view name);   // as istr2int
  int icrm(std::string_view name);   // as icrm2int
  bool is_hetatm(std::string_view name);   // by the three-letter name
  bool is_water(std::string_view name);    // three-letter name maps to HOH
  // A three-letter name written as a hetero group: the library's hetero
  // groups (water, haem, ...), block residues and names it does not know.
  bool hetero_group(std::string_view name);
};
