#include "modelling/target_chains.h"

#include <algorithm>
#include <cctype>

namespace modelling {

namespace {

// The chain identifiers in the order the chains take them.
constexpr std::string_view kChainIds = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";


// A chain identifier a header field names: one letter or digit, blanks
// aside; 0 for anything else.
char chain_id(std::string_view field) {
  std::string id;
  for (char c : field)
    if (!std::isspace(static_cast<unsigned char>(c))) id += c;
  return id.size() == 1 && kChainIds.find(id[0]) != std::string_view::npos ? id[0] : 0;
}

}  // namespace

int chain_count(std::string_view row) {
  // A break that ends the sequence starts no chain.
  while (!row.empty() && (row.back() == '/' || row.back() == '-')) row.remove_suffix(1);
  return 1 + static_cast<int>(std::count(row.begin(), row.end(), '/'));
}

TargetChains target_chains(const PirHeader& header, std::string_view row) {
  TargetChains out;
  const int n = chain_count(row);
  const char first = chain_id(header.first_chain);
  const char last = chain_id(header.last_chain);
  const std::size_t start = kChainIds.find(first ? first : 'A');
  for (int k = 0; k < n; ++k) {
    char id = kChainIds[(start + static_cast<std::size_t>(k)) % kChainIds.size()];
    // A last chain that the header names as an earlier one (a header copied
    // from a single chain) takes the next identifier instead: no two chains
    // of the model share one.
    if (k == n - 1 && n > 1 && last &&
        std::find(out.ids.begin(), out.ids.end(), last) == out.ids.end())
      id = last;
    out.ids.push_back(id);
    out.start_numbers.push_back(1);
  }
  return out;
}

std::vector<char> uncovered_chains(const ModelAlignment& a, const std::vector<char>& ids) {
  std::vector<char> out;
  for (std::size_t e = 0; e < a.entries.size(); ++e)
    if (a.is_template(e) && a.entries[e].row.empty()) return out;
  const std::string& t = a.target_entry().row;
  std::vector<bool> built(1), covered(1);
  for (std::size_t j = 0; j < t.size(); ++j) {
    if (t[j] == '/') {
      built.push_back(false);
      covered.push_back(false);
      continue;
    }
    if (!is_letter(t[j])) continue;
    built.back() = true;
    for (std::size_t e = 0; e < a.entries.size() && !covered.back(); ++e)
      covered.back() = a.is_template(e) && j < a.entries[e].row.size() && is_letter(a.entries[e].row[j]);
  }
  for (std::size_t k = 0; k < built.size() && k < ids.size(); ++k)
    if (built[k] && !covered[k]) out.push_back(ids[k]);
  return out;
}

}  // namespace modelling
