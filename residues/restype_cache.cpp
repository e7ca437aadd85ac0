#include "residues/restype_cache.h"

#include "residues/residue_types.h"

namespace {

// Names of up to four characters packed into one key; longer names are not
// cached (0 is never a key of a non-empty name because blanks are 0x20).
bool pack(std::string_view s, std::uint32_t& key) {
  if (s.size() > 4) return false;
  key = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    unsigned char c = k < s.size() ? static_cast<unsigned char>(s[k]) : ' ';
    key = (key << 8) | c;
  }
  return true;
}

bool hetero_index(int t) { return t == 25 || t > 27; }

}  // namespace

int ResTypeCache::istr(std::string_view name) {
  std::uint32_t key;
  if (!pack(name, key)) return istr2int(*rt, name);
  auto it = by_name.find(key);
  if (it != by_name.end()) return it->second;
  int t = istr2int(*rt, name);
  by_name.emplace(key, t);
  return t;
}

int ResTypeCache::icrm(std::string_view name) {
  std::uint32_t key;
  if (!pack(name, key)) return icrm2int(*rt, name);
  auto it = by_crm.find(key);
  if (it != by_crm.end()) return it->second;
  int t = icrm2int(*rt, name);
  by_crm.emplace(key, t);
  return t;
}

bool ResTypeCache::is_hetatm(std::string_view name) { return hetero_index(istr(name)); }
// A library without HOH has no water; an unknown name (type 0) is not water.
bool ResTypeCache::is_water(std::string_view name) {
  return rt->ihoh > 0 && istr(name) == rt->ihoh;
}
bool ResTypeCache::hetero_group(std::string_view name) {
  const int t = istr(name);
  return hetero_index(t) || t == 0 || t == rt->iblk;
}
