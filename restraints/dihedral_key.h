// The four atoms of a dihedral in a fixed orientation, so that a dihedral
// written forwards and one written backwards find each other in a hash map.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

using DihedralKey = std::array<int, 4>;

// Of the atom list a(0..3) and its reverse, the one that compares lower: two
// lists are equal in the same or in reverse order exactly when their keys
// are equal.
inline DihedralKey dihedral_key(const int* a) {
  const DihedralKey f{a[0], a[1], a[2], a[3]}, b{a[3], a[2], a[1], a[0]};
  return std::min(f, b);
}

struct DihedralKeyHash {
  std::size_t operator()(const DihedralKey& k) const {
    std::size_t h = 0;
    for (int a : k) h = h * 1000003u ^ static_cast<std::size_t>(static_cast<unsigned>(a));
    return h;
  }
};
