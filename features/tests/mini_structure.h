// Test support: a small structure built residue by residue, as the feature
// routines read it.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "features/structure_view.h"

struct MiniAtom {
  const char* name;
  float x, y, z;
};

struct MiniStructure {
  std::vector<float> x, y, z;
  std::vector<AtomName> atmnam;
  std::vector<int> iresatm, iatmr1;
  std::vector<ResName> resnam;
  std::vector<ResNum> resnum;
  std::vector<char> chain;
  std::vector<int> segment_ends;  // last residue of each chain; none: one chain

  // Appends a residue (numbered by its position) with its atoms.
  void residue(const char* name, std::initializer_list<MiniAtom> atoms, char ch = 'A') {
    iatmr1.push_back(static_cast<int>(x.size()) + 1);
    resnam.emplace_back(name);
    // The number right-justified in four columns, a blank insertion code.
    std::string num = std::to_string(resnam.size());
    resnum.emplace_back(std::string(4 - std::min<std::size_t>(num.size(), 4), ' ') + num + " ");
    chain.push_back(ch);
    for (const MiniAtom& a : atoms) {
      x.push_back(a.x), y.push_back(a.y), z.push_back(a.z);
      atmnam.emplace_back(a.name);
      iresatm.push_back(static_cast<int>(resnam.size()));
    }
  }
  int natm() const { return static_cast<int>(x.size()); }
  int nres() const { return static_cast<int>(resnam.size()); }
  StructureView view() const {
    return {x, y, z, atmnam, iresatm, iatmr1, resnam, resnum, chain, natm(), nres(), segment_ends};
  }
};
