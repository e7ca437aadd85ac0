// Test and benchmark support: the heavy atoms of the first model of a PDB
// file, with a running residue index.
#pragma once

#include <array>
#include <fstream>
#include <string>
#include <vector>

struct PdbAtoms {
  std::vector<std::array<float, 3>> xyz;
  std::vector<int> residue;  // 1-based running residue index of each atom
  std::vector<std::string> name;
};

inline PdbAtoms read_pdb_atoms(const std::string& path, int max_atoms = 1 << 30) {
  PdbAtoms p;
  std::ifstream in(path);
  std::string line, last_key;
  int nres = 0;
  while (std::getline(in, line) && static_cast<int>(p.xyz.size()) < max_atoms) {
    if (line.rfind("ENDMDL", 0) == 0) break;
    if (line.rfind("ATOM  ", 0) != 0 || line.size() < 54) continue;
    if (line[16] != ' ' && line[16] != 'A') continue;  // first alternative location
    const std::string atom = line.substr(12, 4);
    if (atom.find('H') == 1 || atom[0] == 'H') continue;  // hydrogens
    const std::string key = line.substr(21, 6);
    if (key != last_key) ++nres, last_key = key;
    p.xyz.push_back({std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)),
                     std::stof(line.substr(46, 8))});
    p.residue.push_back(nres);
    p.name.push_back(atom);
  }
  return p;
}
