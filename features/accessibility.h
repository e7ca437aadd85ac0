// Solvent accessibility by the Lee-Richards method: every atom a sphere of
// its radius plus the probe radius, cut into slices along z; the parts of
// each slice's circle not covered by the neighbours' circles are summed. From
// the atomic areas, ten values per residue; the ".psa" and ".sol" files.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "features/structure_view.h"

// Accessibility types.
inline constexpr int ACC_CONTACT = 1;  // area of the atom's own sphere
inline constexpr int ACC_SURFACE = 2;  // area of the probe-expanded sphere

// The ten values of a residue: sums and percentages over all atoms, the
// non-polar side chain, the polar side chain, the whole side chain and the
// main chain (N, C, O).
using ResidueAccessibility = std::array<float, 10>;

// Contact area of each atom (area has n elements). A step or probe of
// exactly 0 is replaced by 0.05 and 1.4 in the caller's variables. Atoms
// with an undefined coordinate take no part and get area 0; so does an atom
// of radius 0 or less (it still covers its neighbours with the probe's
// radius). Atoms are placed on a grid of cells of the largest expanded
// diameter, held sparsely: there is no limit on the extent of a structure.
void cnctarea(float& step, float& probe, FloatSpan x, FloatSpan y, FloatSpan z,
              std::span<const float> radius, int n, std::span<float> area);

// Contact areas to surface areas: area (r + probe)^2 / r^2 (0 for r <= 0).
void cntacc(std::span<float> area, int n, std::span<const float> radius, float probe);

// value * 100 / reference, 0 when the reference is at most 1e-6.
float percentage(float value, float reference);

// The ten values of every residue of a type 1..20 (zeros for other types).
void resarea(int type, const StructureView& s, std::span<const float> area,
             std::span<const int> restyp, std::span<ResidueAccessibility> values);

// The order that sorts n values ascending (tags[k] = 1-based position of the
// k-th smallest).
std::vector<int> sortag(std::span<const float> values);

// Radius of each atom from its force-field type (1-based index into the
// radius table; types outside the table give 0), the areas of the given type
// and the residue values.
void psa(int type, float& probe, float& step, const StructureView& s,
         std::span<const int> atom_type, std::span<const float> type_radius,
         std::span<const int> restyp, std::span<float> radius, std::span<float> area,
         std::span<ResidueAccessibility> values);

// The ".psa" file (residue values) and the ".sol" file (atomic areas). A
// ".sol" file with coordinates that are not numbers or do not fit their
// columns is not written (message 857).
void wrpsa(int unit, std::string_view file, const StructureView& s,
           std::span<const ResidueAccessibility> values, float probe, float step, int type);
void wrsol(int unit, std::string_view file, const StructureView& s, std::span<const float> radius,
           std::span<const float> area, float probe, float step, int type);
