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

// The type of a name by its key: the last answer, the table's, or the
// library's look-up (then kept in the table).
template <class Lookup>
int cached_type(std::uint32_t key, ResTypeCache::Last& last,
                std::unordered_map<std::uint32_t, int>& table, Lookup lookup) {
  if (last.held && last.key == key) return last.type;
  auto it = table.find(key);
  const int t = it != table.end() ? it->second : table.emplace(key, lookup()).first->second;
  last = {true, key, t};
  return t;
}

}  // namespace

int ResTypeCache::istr(std::string_view name) {
  std::uint32_t key;
  if (!pack(name, key)) return istr2int(*rt, name);
  return cached_type(key, last_name, by_name, [&] { return istr2int(*rt, name); });
}

int ResTypeCache::icrm(std::string_view name) {
  std::uint32_t key;
  if (!pack(name, key)) return icrm2int(*rt, name);
  return cached_type(key, last_crm, by_crm, [&] { return icrm2int(*rt, name); });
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
