// Test support: a small model made from the residue topology library as
// topology generation makes it (atoms of each residue's entry, bonds and
// impropers resolved in the chain, the default patches, angles and
// dihedrals derived from the bonds), and built from its internal
// coordinates as the coordinate builder builds it (three seed atoms, then
// sweeps that place the fourth atom of an IC line from the other three).
// It checks what the library gives, not the model-building commands.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "residues/atom_specs.h"
#include "state/topol_common.h"

struct MiniModel {
  struct Atom {
    int res;
    std::string name, type;
    bool gone = false;
  };
  struct Ic {
    std::array<int, 4> a;  // atom indices, -1 = none
    std::array<float, 5> v;
    bool improper;
  };
  using Xyz = std::array<double, 3>;

  const topol_common& top;
  std::vector<int> restyp;  // residue type of each residue
  std::vector<Atom> atoms;
  std::vector<std::array<int, 2>> bonds;
  std::vector<std::array<int, 4>> impropers;
  std::vector<Ic> ics;
  std::vector<std::optional<Xyz>> xyz;

  explicit MiniModel(const topol_common& t) : top(t) {}

  int find(int res, std::string_view name) const {
    for (std::size_t k = 0; k < atoms.size(); ++k)
      if (!atoms[k].gone && atoms[k].res == res && atoms[k].name == name) return static_cast<int>(k);
    return -1;
  }
  // Residue and name of a reference resolved in a residue list (-1 outside the model).
  std::pair<int, std::string> where(std::string_view ref, const std::vector<int>& list) const {
    const AtomRef r = atmparse2(ref);
    const int pos = std::max(r.position, 1);
    if (pos > static_cast<int>(list.size())) return {-1, r.name};
    const int res = list[pos - 1] + r.offset;
    return {res >= 0 && res < static_cast<int>(restyp.size()) ? res : -1, r.name};
  }
  int resolve(const topol_common::AtomRef& ref, const std::vector<int>& list) const {
    const auto [res, name] = where(ref.trimmed(), list);
    return res < 0 ? -1 : find(res, name);
  }
  template <std::size_t N>
  std::optional<std::array<int, N>> group(const std::array<topol_common::AtomRef, N>& g,
                                          const std::vector<int>& list) const {
    std::array<int, N> out{};
    for (std::size_t k = 0; k < N; ++k)
      if ((out[k] = resolve(g[k], list)) < 0) return std::nullopt;
    return out;
  }

  // The features and IC lines of entry t for a residue list.
  void add_features(int t, const std::vector<int>& list) {
    const int e = t - 1;
    for (const auto& b : top.tbnd[e])
      if (auto g = group(b, list)) bonds.push_back(*g);
    for (const auto& i : top.timp[e])
      if (auto g = group(i, list)) impropers.push_back(*g);
    for (const auto& ic : top.tic[e]) {
      Ic line{{}, ic.ticval, ic.ticnam[2].view().find('*') != std::string_view::npos};
      for (int k = 0; k < 4; ++k) line.a[k] = resolve(ic.ticnam[k], list);
      const auto& a = line.a;
      const bool accepted = line.improper ? (a[0] >= 0 && a[2] >= 0) || (a[2] >= 0 && a[3] >= 0)
                                          : (a[0] >= 0 && a[1] >= 0) || (a[2] >= 0 && a[3] >= 0);
      if (accepted) ics.push_back(line);
    }
  }

  // A chain of residue types, with the default patches of its ends.
  void chain(const std::vector<int>& types) {
    for (int t : types) {
      const int r = static_cast<int>(restyp.size());
      restyp.push_back(t);
      for (int j = 0; j < top.ntatm[t - 1]; ++j)
        atoms.push_back({r, std::string(top.tatnam[t - 1][j].trimmed()),
                         std::string(top.ttyp[t - 1][j].trimmed())});
    }
    for (int r = 0; r < static_cast<int>(types.size()); ++r) add_features(types[r], {r});
  }

  // Applies patch entry p to a residue list: atoms retyped or added, its
  // features and IC lines, then its deleted atoms and their features.
  void patch(int p, const std::vector<int>& list) {
    const int e = p - 1;
    for (int j = 0; j < top.ntatm[e]; ++j) {
      const auto [res, name] = where(top.tatnam[e][j].trimmed(), list);
      if (res < 0) continue;
      const std::string type(top.ttyp[e][j].trimmed());
      const int k = find(res, name);
      if (k >= 0)
        atoms[k].type = type;
      else
        atoms.push_back({res, std::string(name), type});
    }
    add_features(p, list);
    for (const auto& d : top.tdlatm[e]) {
      const int k = resolve(topol_common::AtomRef(d.view()), list);
      if (k >= 0) atoms[k].gone = true;
    }
    auto gone = [&](auto& f) {
      for (int k : f)
        if (atoms[k].gone) return true;
      return false;
    };
    std::erase_if(bonds, gone);
    std::erase_if(impropers, gone);
    for (Ic& ic : ics)
      for (int& k : ic.a)
        if (k >= 0 && atoms[k].gone) k = -1;
  }

  // Angles and dihedrals derived from the bonds.
  std::vector<std::array<int, 3>> angles() const {
    std::vector<std::array<int, 3>> out;
    const auto nb = neighbours();
    for (std::size_t j = 0; j < nb.size(); ++j)
      for (std::size_t x = 0; x < nb[j].size(); ++x)
        for (std::size_t y = x + 1; y < nb[j].size(); ++y)
          out.push_back({nb[j][x], static_cast<int>(j), nb[j][y]});
    return out;
  }
  std::vector<std::array<int, 4>> dihedrals() const {
    std::vector<std::array<int, 4>> out;
    const auto nb = neighbours();
    for (const auto& b : bonds)
      for (int a : nb[b[0]])
        for (int d : nb[b[1]])
          if (a != d && a != b[1] && d != b[0]) out.push_back({a, b[0], b[1], d});
    return out;
  }
  std::vector<std::vector<int>> neighbours() const {
    std::vector<std::vector<int>> nb(atoms.size());
    for (const auto& b : bonds) {
      nb[b[0]].push_back(b[1]);
      nb[b[1]].push_back(b[0]);
    }
    return nb;
  }

  // --- Building -------------------------------------------------------------

  static Xyz sub(const Xyz& a, const Xyz& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
  static Xyz cross(const Xyz& a, const Xyz& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  }
  static double dot(const Xyz& a, const Xyz& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
  static Xyz unit(const Xyz& a) {
    const double n = std::sqrt(dot(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
  }
  static double rad(double deg) { return deg * M_PI / 180.0; }
  static double deg(double r) { return r * 180.0 / M_PI; }
  double dist(int a, int b) const {
    const Xyz d = sub(*xyz[a], *xyz[b]);
    return std::sqrt(dot(d, d));
  }
  double angle(int a, int b, int c) const {
    return deg(std::acos(std::clamp(dot(unit(sub(*xyz[a], *xyz[b])), unit(sub(*xyz[c], *xyz[b]))), -1.0, 1.0)));
  }
  double dihedral(int a, int b, int c, int d) const {
    const Xyz b1 = sub(*xyz[b], *xyz[a]), b2 = sub(*xyz[c], *xyz[b]), b3 = sub(*xyz[d], *xyz[c]);
    const double y = std::sqrt(dot(b2, b2)) * dot(b1, cross(b2, b3));
    return deg(std::atan2(y, dot(cross(b1, b2), cross(b2, b3))));
  }

  // Places l from i, j, k: distance k-l, angle j-k-l, dihedral i-j-k-l.
  bool place(int i, int j, int k, int l, double r, double theta, double phi) {
    const Xyz e = unit(sub(*xyz[j], *xyz[k]));
    Xyz n = cross(sub(*xyz[i], *xyz[j]), e);
    if (std::sqrt(dot(n, n)) < 1e-6) return false;
    n = unit(n);
    const Xyz m = cross(e, n);
    const double t = rad(theta), p = rad(phi);
    Xyz out;
    for (int c = 0; c < 3; ++c)
      out[c] = (*xyz[k])[c] + r * (std::cos(t) * e[c] + std::sin(t) * std::cos(p) * m[c] +
                                   std::sin(t) * std::sin(p) * n[c]);
    xyz[l] = out;
    return true;
  }

  // Builds every atom it can from scratch; true when every atom is placed.
  bool build() {
    xyz.assign(atoms.size(), std::nullopt);
    const Ic* seed = nullptr;
    for (const Ic& ic : ics)
      if (!ic.improper && ic.a[1] >= 0 && ic.a[2] >= 0 && ic.a[3] >= 0) {
        seed = &ic;
        break;
      }
    if (!seed) return false;
    const int i = seed->a[1], j = seed->a[2], k = seed->a[3];
    double bij = 0, bjk = 0, aijk = 0;
    auto same = [](int a, int b, int x, int y) { return (a == x && b == y) || (a == y && b == x); };
    for (const Ic& ic : ics) {
      if (bij > 0 && bjk > 0 && aijk != 0) break;
      const auto& a = ic.a;
      const int first = ic.improper ? a[2] : a[1];
      if (ic.v[0] > 0 && same(a[0], first, i, j)) bij = ic.v[0];
      if (ic.v[0] > 0 && same(a[0], first, j, k)) bjk = ic.v[0];
      if (ic.v[4] > 0 && same(a[2], a[3], i, j)) bij = ic.v[4];
      if (ic.v[4] > 0 && same(a[2], a[3], j, k)) bjk = ic.v[4];
      if (a[2] == j && ic.v[3] > 0 && same(a[1], a[3], i, k)) aijk = ic.v[3];
      if (!ic.improper && a[1] == j && ic.v[1] > 0 && same(a[0], a[2], i, k)) aijk = ic.v[1];
    }
    if (bij <= 0 || bjk <= 0 || aijk <= 0) return false;
    xyz[i] = Xyz{0, 0, 0};
    xyz[j] = Xyz{bij, 0, 0};
    xyz[k] = Xyz{bij - bjk * std::cos(rad(aijk)), bjk * std::sin(rad(aijk)), 0};
    bool forward = true;
    for (int idle = 0; idle < 2; forward = !forward) {
      bool placed = false;
      for (std::size_t n = 0; n < ics.size(); ++n) {
        const Ic& ic = ics[forward ? n : ics.size() - 1 - n];
        const auto& a = ic.a;
        if (a[0] < 0 || a[1] < 0 || a[2] < 0 || a[3] < 0) continue;
        if (forward && !xyz[a[3]] && xyz[a[0]] && xyz[a[1]] && xyz[a[2]] && ic.v[4] >= 0.001 &&
            ic.v[3] >= 0.001)
          placed |= place(a[0], a[1], a[2], a[3], ic.v[4], ic.v[3], ic.v[2]);
        if (!forward && !xyz[a[0]] && xyz[a[1]] && xyz[a[2]] && xyz[a[3]] && ic.v[0] >= 0.001 &&
            ic.v[1] >= 0.001)
          placed |= ic.improper ? place(a[3], a[1], a[2], a[0], ic.v[0], ic.v[1], -ic.v[2])
                                : place(a[3], a[2], a[1], a[0], ic.v[0], ic.v[1], ic.v[2]);
      }
      idle = placed ? 0 : idle + 1;
    }
    for (std::size_t n = 0; n < atoms.size(); ++n)
      if (!atoms[n].gone && !xyz[n]) return false;
    return true;
  }
};
