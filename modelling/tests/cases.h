// Alignments and structures for the modelling tests, built from literals.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "modelling/model_alignment.h"

namespace modelling::cases {

// An alignment of (code, row) entries in file order with sequence headers;
// the target is the entry of `target`.
inline ModelAlignment rows(std::vector<std::pair<std::string, std::string>> entries,
                           const std::string& target = "T") {
  ModelAlignment a;
  for (auto& [code, row] : entries)
    a.entries.push_back({code, parse_header_line("sequence:" + code + ":::::::0.00:0.00"), row});
  a.target = entry_of(a, target);
  return a;
}

// A structure's residue with a CA and, for a cysteine, an SG at the given
// place (one atom per residue is enough for what the modules look at).
struct ResidueAt {
  std::string name;
  std::string number;
  char chain;
  double x, y, z;
};

inline Structure structure(const std::vector<ResidueAt>& residues) {
  Structure s;
  for (const ResidueAt& r : residues) {
    s.residues.push_back({r.name, r.number, r.chain, false});
    const int i = static_cast<int>(s.residues.size()) - 1;
    s.atoms.push_back({i, "CA", r.x, r.y, r.z + 1.5});
    if (r.name == "CYS") s.atoms.push_back({i, "SG", r.x, r.y, r.z});
  }
  return s;
}

// Reads a file of the source tree whole.
std::string source_file(const std::string& relative);

}  // namespace modelling::cases
