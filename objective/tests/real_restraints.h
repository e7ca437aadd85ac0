// Test and benchmark support: restraints of the kinds a model carries,
// built from a real structure's own geometry, as stereochemical and
// template-distance restraints would be: bonds (atoms closer than 1.9 A),
// angles of bonded triples, dihedral angles of bonded quadruples (cosine and
// gaussian), and template distances between CA atoms and between N and O
// atoms closer than 10 A, with one mode (a single template) and with three
// (three templates). The model's bonds, angles and dihedrals are entered as
// its topology too, for the excluded pairs of the dynamic terms.
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "objective/tests/pdb_atoms.h"
#include "restraints/restraint_set.h"
#include "state/growth.h"
#include "state/run.h"

struct RestraintKind {
  std::string name;
  std::vector<int> restraints;  // indices into the set
};

namespace real_restraints_detail {

inline float dist(const PdbAtoms& p, int a, int b) {
  const auto& u = p.xyz[a - 1];
  const auto& v = p.xyz[b - 1];
  return std::sqrt((u[0] - v[0]) * (u[0] - v[0]) + (u[1] - v[1]) * (u[1] - v[1]) +
                   (u[2] - v[2]) * (u[2] - v[2]));
}

// Appends a restraint to the set (group 1); the caller selects restraints.
inline int add(Run& run, int form, int modality, int feat, std::vector<int> atoms,
               std::vector<float> params) {
  addone(run.restr, atoms, params, form, modality, feat, 1);
  return run.restr.ncsr;
}

}  // namespace real_restraints_detail

// Adds the restraints of the atoms p (model atoms 1..n, already in the run)
// to the run's restraint set, sized for them, and returns them by kind;
// empty when the set could not be sized.
inline std::vector<RestraintKind> add_real_restraints(Run& run, const PdbAtoms& p) {
  using real_restraints_detail::add;
  using real_restraints_detail::dist;
  const int natm = static_cast<int>(p.xyz.size());
  // Bonds from atom distances, then angles and dihedrals over them.
  std::vector<std::vector<int>> bonded(natm + 1);
  std::vector<std::pair<int, int>> bonds;
  for (int i = 1; i <= natm; ++i)
    for (int j = i + 1; j <= natm && p.residue[j - 1] <= p.residue[i - 1] + 1; ++j)
      if (dist(p, i, j) < 1.9f) {
        bonds.push_back({i, j});
        bonded[i].push_back(j);
        bonded[j].push_back(i);
      }
  std::vector<std::array<int, 3>> angles;
  for (int b = 1; b <= natm; ++b)
    for (std::size_t u = 0; u < bonded[b].size(); ++u)
      for (std::size_t v = u + 1; v < bonded[b].size(); ++v)
        angles.push_back({bonded[b][u], b, bonded[b][v]});
  std::vector<std::array<int, 4>> dihedrals;
  for (const auto& [b, c] : bonds)
    for (int a : bonded[b])
      for (int d : bonded[c])
        if (a != c && d != b && a != d) dihedrals.push_back({a, b, c, d});

  mkilst_common& t = run.mkilst;
  for (const auto& [a, b] : bonds)
    if (t.nbnd < t.iatb.extent(2)) ++t.nbnd, t.iatb(1, t.nbnd) = a, t.iatb(2, t.nbnd) = b;
  for (const auto& g : angles)
    if (t.nang < t.iata.extent(2))
      ++t.nang, t.iata(1, t.nang) = g[0], t.iata(2, t.nang) = g[1], t.iata(3, t.nang) = g[2];
  for (const auto& d : dihedrals)
    if (t.ndih < t.iatd.extent(2)) {
      ++t.ndih;
      for (int k = 0; k < 4; ++k) t.iatd(k + 1, t.ndih) = d[k];
    }

  int nrsr = static_cast<int>(bonds.size() + angles.size() + 2 * dihedrals.size());
  std::vector<int> ca, n_atoms, o_atoms;
  for (int a = 1; a <= natm; ++a) {
    if (p.name[a - 1] == " CA ") ca.push_back(a);
    if (p.name[a - 1] == " N  ") n_atoms.push_back(a);
    if (p.name[a - 1] == " O  ") o_atoms.push_back(a);
  }
  std::vector<std::pair<int, int>> template_pairs;
  for (std::size_t i = 0; i < ca.size(); ++i)
    for (std::size_t j = i + 1; j < ca.size(); ++j)
      if (dist(p, ca[i], ca[j]) < 10.0f) template_pairs.push_back({ca[i], ca[j]});
  for (int a : n_atoms)
    for (int b : o_atoms)
      if (std::abs(p.residue[a - 1] - p.residue[b - 1]) > 2 && dist(p, a, b) < 10.0f)
        template_pairs.push_back({a, b});
  nrsr += 2 * static_cast<int>(template_pairs.size());
  update_maxcns(run, 0, run.restr.ncsr + nrsr + 10);
  if (run.restr.itcsr.extent(2) < run.restr.ncsr + nrsr + 1) return {};

  // Each restraint a little off the structure's own value, as a restraint
  // from another structure would be.
  auto wobble = [](int i) { return 0.05f * std::sin(0.7f * static_cast<float>(i)); };
  std::vector<RestraintKind> kinds = {{"bond (gaussian distance)", {}},
                                      {"angle (gaussian)", {}},
                                      {"dihedral (cosine, periodicity 3)", {}},
                                      {"dihedral (gaussian)", {}},
                                      {"template distance, 1 template (gaussian)", {}},
                                      {"template distance, 3 templates (multi-gaussian)", {}}};
  int i = 0;
  for (const auto& [a, b] : bonds)
    kinds[0].restraints.push_back(add(run, FORM_GAUSSIAN, 0, FEAT_DISTANCE, {a, b},
                                      {dist(p, a, b) + wobble(++i), 0.02f}));
  for (const auto& g : angles) {
    const auto& u = p.xyz[g[0] - 1];
    const auto& v = p.xyz[g[1] - 1];
    const auto& w = p.xyz[g[2] - 1];
    const float ux = u[0] - v[0], uy = u[1] - v[1], uz = u[2] - v[2];
    const float wx = w[0] - v[0], wy = w[1] - v[1], wz = w[2] - v[2];
    const float cs = (ux * wx + uy * wy + uz * wz) /
                     std::sqrt((ux * ux + uy * uy + uz * uz) * (wx * wx + wy * wy + wz * wz));
    kinds[1].restraints.push_back(add(run, FORM_GAUSSIAN, 0, FEAT_ANGLE, {g[0], g[1], g[2]},
                                      {std::acos(cs) + wobble(++i), 0.05f}));
  }
  for (const auto& d : dihedrals) {
    kinds[2].restraints.push_back(
        add(run, FORM_COSINE, 3, FEAT_DIHEDRAL, {d[0], d[1], d[2], d[3]}, {0.0f, 1.6f}));
    kinds[3].restraints.push_back(add(run, FORM_GAUSSIAN, 0, FEAT_DIHEDRAL,
                                      {d[0], d[1], d[2], d[3]}, {wobble(++i) * 20.0f, 0.3f}));
  }
  for (const auto& [a, b] : template_pairs) {
    const float d = dist(p, a, b);
    kinds[4].restraints.push_back(
        add(run, FORM_GAUSSIAN, 0, FEAT_DISTANCE, {a, b}, {d + wobble(++i), 0.4f}));
    kinds[5].restraints.push_back(
        add(run, FORM_MULTI_GAUSSIAN, 3, FEAT_DISTANCE, {a, b},
            {0.5f, 0.3f, 0.2f, d + wobble(++i), d - 0.6f, d + 1.1f, 0.4f, 0.6f, 0.8f}));
  }
  return kinds;
}
