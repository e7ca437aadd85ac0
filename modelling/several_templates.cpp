#include "modelling/several_templates.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "modelling/realignment.h"

namespace modelling {

int structure_count(const ModelAlignment& a) {
  std::set<std::string> keys;
  for (std::size_t e = 0; e < a.entries.size(); ++e)
    if (a.is_template(e)) keys.insert(structure_key(a.entries[e].header));
  return static_cast<int>(keys.size());
}

std::vector<ResidueRun> deletion_neighbours(const ModelAlignment& a) {
  const std::string& t = a.target_entry().row;
  std::vector<std::size_t> col;  // the column of each target residue
  for (std::size_t j = 0; j < t.size(); ++j)
    if (is_residue_char(t[j])) col.push_back(j);
  const std::size_t m = col.size();
  std::vector<bool> faced(m, false), clean(m, false);
  for (std::size_t e = 0; e < a.entries.size(); ++e) {
    if (!a.is_template(e)) continue;
    const std::string& row = a.entries[e].row;
    // A deletion of this template between target residues i and i + 1
    // (counted from 0), where 0 < i < m - 1.
    std::vector<bool> deletion(m, false);
    for (std::size_t i = 1; i + 2 <= m; ++i)
      for (std::size_t j = col[i] + 1; j < col[i + 1] && !deletion[i]; ++j)
        deletion[i] = is_residue_char(row_char(row, j));
    for (std::size_t i = 0; i < m; ++i) {
      if (!is_residue_char(row_char(row, col[i]))) continue;
      faced[i] = true;
      if (!(i > 0 && deletion[i - 1]) && !deletion[i]) clean[i] = true;
    }
  }
  std::vector<ResidueRun> out;
  for (std::size_t i = 0; i < m; ++i) {
    if (!faced[i] || clean[i]) continue;
    const int number = static_cast<int>(i) + 1;
    if (!out.empty() && out.back().last == number - 1)
      out.back().last = number;
    else
      out.push_back({number, number});
  }
  return out;
}

std::optional<FilledAlignment> fill_only(const ModelAlignment& a, double cut) {
  // Each structure's identity: that of its closest entry.
  std::map<std::string, double> best;
  for (std::size_t e = 0; e < a.entries.size(); ++e) {
    if (!a.is_template(e)) continue;
    const double id = template_identity(a, e) / 100.0;
    auto [it, fresh] = best.emplace(structure_key(a.entries[e].header), id);
    if (!fresh) it->second = std::max(it->second, id);
  }
  double top = 0;
  for (const auto& [key, id] : best) top = std::max(top, id);
  if (top <= 0) return std::nullopt;
  std::vector<bool> weak(a.entries.size(), false);
  bool any = false;
  for (std::size_t e = 0; e < a.entries.size(); ++e) {
    if (!a.is_template(e)) continue;
    weak[e] = identity_weight(best[structure_key(a.entries[e].header)]) < cut * identity_weight(top);
    any = any || weak[e];
  }
  if (!any) return std::nullopt;
  std::size_t width = 0;
  for (const AlignmentEntry& e : a.entries) width = std::max(width, e.row.size());
  FilledAlignment filled;
  for (std::size_t e = 0; e < a.entries.size(); ++e)
    if (weak[e]) filled.fill_only.push_back(a.entries[e].code);
  ModelAlignment& out = filled.alignment;
  out = a;
  for (AlignmentEntry& e : out.entries) e.row.clear();
  const std::string& t = a.target_entry().row;
  for (std::size_t j = 0; j < width; ++j) {
    bool strong = false;
    if (is_residue_char(row_char(t, j)))
      for (std::size_t e = 0; e < a.entries.size() && !strong; ++e)
        strong = a.is_template(e) && !weak[e] && is_residue_char(row_char(a.entries[e].row, j));
    bool moved = false;
    for (std::size_t e = 0; e < a.entries.size(); ++e) {
      const char c = row_char(a.entries[e].row, j);
      const bool move = strong && weak[e] && is_residue_char(c);
      out.entries[e].row += move ? '-' : c;
      moved = moved || move;
    }
    if (!moved) continue;
    // The column of the moved residues, right after their place.
    for (std::size_t e = 0; e < a.entries.size(); ++e) {
      const char c = row_char(a.entries[e].row, j);
      out.entries[e].row += weak[e] && is_residue_char(c) ? c : '-';
    }
  }
  return filled;
}

}  // namespace modelling
