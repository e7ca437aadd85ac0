// A table of fixed dimensions, indexed from 1 in every dimension with the first
// index fastest, for the library records whose sizes never change.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "sizing/on_demand.h"

template <class T, int... N>
struct FixedTable {
  static constexpr std::array<int, sizeof...(N)> dims{N...};
  static constexpr std::size_t size = (static_cast<std::size_t>(N) * ...);
  Zeroed<std::array<T, size>> v;  // zero at the start; memory only where written

  template <class... I>
  T& operator()(I... i) {
    return v[offset(i...)];
  }
  template <class... I>
  const T& operator()(I... i) const {
    return v[offset(i...)];
  }
  void fill(const T& value) { std::fill(v.begin(), v.end(), value); }

  template <class... I>
  static std::size_t offset(I... i) {
    static_assert(sizeof...(I) == sizeof...(N), "one index per dimension");
    const std::array<int, sizeof...(I)> idx{static_cast<int>(i)...};
    std::size_t off = 0;
    for (std::size_t d = idx.size(); d-- > 0;) off = off * dims[d] + static_cast<std::size_t>(idx[d] - 1);
    return off;
  }
};
