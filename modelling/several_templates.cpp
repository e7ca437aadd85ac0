/*
 * Compares the template rows of an alignment with the target's row and works out how far each
 * template should count. Entries with the same structure_key are one structure: ordering and
 * filling both use the best identity among its entries, so they share one rank and one verdict.
 * deletion_neighbours and fill_only walk the alignment by column and depend on the rows being in
 * register. The alignment passed in is left unchanged; fill_only builds its new rows in a copy.
 */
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
    // Writing i + 2 <= m rather than i < m - 1 keeps the unsigned bound from wrapping when the
    // target has no residues.
    for (std::size_t i = 1; i + 2 <= m; ++i)
      for (std::size_t j = col[i] + 1; j < col[i + 1] && !deletion[i]; ++j)
        deletion[i] = is_residue_char(row_char(row, j));
    for (std::size_t i = 0; i < m; ++i) {
      if (!is_residue_char(row_char(row, col[i]))) continue;
      faced[i] = true;
      // One template that is clean here keeps the residue out of the result. With target "KLMN-PQ"
      // and the single template "KLMNAPQ", the A sets deletion[3], so indices 3 and 4 are not
      // clean and the run is 4 to 5.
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

namespace {

// Each template structure's identity with the target (a fraction): that of
// its closest entry.
std::map<std::string, double> structure_identities(const ModelAlignment& a) {
  std::map<std::string, double> best;
  for (std::size_t e = 0; e < a.entries.size(); ++e) {
    if (!a.is_template(e)) continue;
    // template_identity is divided by 100 because identity_weight takes a fraction.
    const double id = template_identity(a, e) / 100.0;
    auto [it, fresh] = best.emplace(structure_key(a.entries[e].header), id);
    if (!fresh) it->second = std::max(it->second, id);
  }
  return best;
}

}  // namespace

std::vector<std::string> closest_first(const ModelAlignment& a, std::vector<std::string> codes) {
  // Two codes are at most one template and the target, so there is nothing to order. Returning
  // here also keeps codes.end() - 1 from being formed on an empty list.
  if (codes.size() < 3) return codes;
  const std::map<std::string, double> best = structure_identities(a);
  std::map<std::string, double> of_code;
  for (std::size_t e = 0; e < a.entries.size(); ++e)
    if (a.is_template(e)) of_code[a.entries[e].code] = best.at(structure_key(a.entries[e].header));
  const auto identity = [&](const std::string& code) {
    const auto it = of_code.find(code);
    // A code that belongs to no template entry sorts after those with an identity of zero or more.
    return it == of_code.end() ? -1.0 : it->second;
  };
  std::stable_sort(codes.begin(), codes.end() - 1,
                   [&](const std::string& x, const std::string& y) { return identity(x) > identity(y); });
  return codes;
}

std::optional<FilledAlignment> fill_only(const ModelAlignment& a, double cut) {
  std::map<std::string, double> best = structure_identities(a);
  double top = 0;
  for (const auto& [key, id] : best) top = std::max(top, id);
  if (top <= 0) return std::nullopt;
  std::vector<bool> weak(a.entries.size(), false);
  bool any = false;
  for (std::size_t e = 0; e < a.entries.size(); ++e) {
    if (!a.is_template(e)) continue;
    // The cut applies to weights, which grow faster than identity. With a closest identity of 0.9
    // the weight is about 3.54, so at a cut of 0.5 the limit is about 1.77: identity 0.5 (1.32) is
    // weak, 0.6 (1.78) is not.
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
  // The new rows are built from those of a, so column j keeps its meaning while the rows of out
  // grow longer.
  for (AlignmentEntry& e : out.entries) e.row.clear();
  const std::string& t = a.target_entry().row;
  // The columns of each chain of the target from the first to the last
  // residue that a closer template faces: inside them the closer templates'
  // gaps are left to the loops built for them, so a distant template only
  // extends the chain's ends.
  std::vector<bool> inside(width, false);
  for (std::size_t start = 0; start < width;) {
    std::size_t end = start;
    while (end < width && row_char(t, end) != '/') ++end;
    // Both stay at end when no closer template faces the chain; then no column is marked and the
    // weak templates keep their residues there.
    std::size_t first = end, last = end;
    for (std::size_t j = start; j < end; ++j) {
      bool covered = false;
      for (std::size_t e = 0; e < a.entries.size() && !covered; ++e)
        covered = a.is_template(e) && !weak[e] && is_residue_char(row_char(a.entries[e].row, j)) &&
                  is_residue_char(row_char(t, j));
      if (!covered) continue;
      if (first == end) first = j;
      last = j;
    }
    for (std::size_t j = first; j < end && j <= last; ++j) inside[j] = true;
    start = end + 1;
  }
  for (std::size_t j = 0; j < width; ++j) {
    const bool strong = is_residue_char(row_char(t, j)) && inside[j];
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
      // One added column takes the residues of all weak templates moved from column j. If the
      // target has A, a closer template A and a weak one K, the column becomes A, A, '-' followed
      // by '-', '-', K.
      out.entries[e].row += weak[e] && is_residue_char(c) ? c : '-';
    }
  }
  return filled;
}

}  // namespace modelling
