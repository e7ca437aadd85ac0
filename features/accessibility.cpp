/*
 * Measures how much of each atom's surface a probe sphere can touch and sums this per residue,
 * also as a percentage of reference areas. psa runs the steps in a fixed order: radii from the
 * atom types, contact areas by cnctarea, scaling by cntacc for the surface type, and the sums by
 * resarea. cnctarea cuts each expanded sphere into slices, finds the covering neighbours through
 * CubeGrid and has exposed measure what the arcs leave free. Probe and step are references in
 * which a 0 is replaced by the default, so the caller gets back the values used. wrpsa and wrsol
 * write the residue and atom tables.
 */
#include "features/accessibility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "foundation/undefined.h"
#include "residues/model_files.h"
#include "residues/pdb_write.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Reference areas of the percentages, per row (ALA, ARG, ..., VAL in the
// alphabetical order of the three-letter names), group and accessibility
// type: main chain, non-polar side chain, polar side chain, whole side
// chain, all atoms; each (contact, surface).
constexpr float kReference[20][5][2] = {
    {{10.11f, 38.38f}, {23.16f, 70.81f}, {0.00f, 0.00f}, {23.16f, 70.81f}, {33.27f, 109.19f}},
    {{9.92f, 37.83f}, {25.92f, 79.70f}, {36.74f, 125.54f}, {62.66f, 205.23f}, {72.58f, 243.03f}},
    {{9.98f, 38.03f}, {14.56f, 45.01f}, {16.38f, 61.88f}, {30.93f, 106.90f}, {40.91f, 144.93f}},
    {{9.98f, 38.03f}, {15.95f, 49.50f}, {13.44f, 53.78f}, {29.40f, 103.28f}, {39.38f, 141.31f}},
    {{9.94f, 37.90f}, {31.96f, 98.30f}, {0.00f, 0.00f}, {31.96f, 98.30f}, {41.90f, 136.20f}},
    {{9.92f, 37.83f}, {17.00f, 52.53f}, {24.68f, 90.25f}, {41.67f, 142.78f}, {51.60f, 180.60f}},
    {{9.92f, 37.83f}, {19.75f, 61.20f}, {18.86f, 75.42f}, {38.61f, 136.63f}, {48.53f, 174.46f}},
    {{12.91f, 48.06f}, {10.84f, 33.14f}, {0.00f, 0.00f}, {10.84f, 33.14f}, {23.75f, 81.20f}},
    {{9.37f, 35.62f}, {30.43f, 96.38f}, {15.18f, 51.88f}, {45.61f, 148.25f}, {54.98f, 183.87f}},
    {{9.81f, 37.45f}, {45.71f, 139.76f}, {0.00f, 0.00f}, {45.71f, 139.76f}, {55.52f, 177.22f}},
    {{9.92f, 37.83f}, {46.61f, 142.52f}, {0.00f, 0.00f}, {46.61f, 142.52f}, {56.53f, 180.35f}},
    {{9.92f, 37.83f}, {38.72f, 118.39f}, {12.81f, 47.88f}, {51.53f, 166.28f}, {61.45f, 204.10f}},
    {{9.92f, 37.83f}, {51.94f, 159.23f}, {0.00f, 0.00f}, {51.94f, 159.23f}, {61.86f, 197.05f}},
    {{9.28f, 35.24f}, {51.54f, 164.49f}, {0.00f, 0.00f}, {51.54f, 164.49f}, {60.81f, 199.73f}},
    {{5.29f, 20.80f}, {39.28f, 120.12f}, {0.00f, 0.00f}, {39.28f, 120.12f}, {44.58f, 140.92f}},
    {{10.15f, 38.61f}, {15.76f, 48.19f}, {7.86f, 31.44f}, {23.62f, 79.63f}, {33.77f, 118.24f}},
    {{9.92f, 37.80f}, {24.92f, 76.21f}, {7.01f, 28.04f}, {31.93f, 104.24f}, {41.85f, 142.04f}},
    {{10.14f, 38.53f}, {58.15f, 185.88f}, {6.93f, 23.69f}, {65.08f, 209.56f}, {75.22f, 248.09f}},
    {{9.26f, 35.18f}, {42.35f, 134.89f}, {10.56f, 42.22f}, {52.91f, 177.11f}, {62.17f, 212.29f}},
    {{9.82f, 37.46f}, {37.89f, 115.87f}, {0.00f, 0.00f}, {37.89f, 115.87f}, {47.71f, 153.33f}},
};
// Second index of kReference, so the values must follow the order of its columns.
enum Group { kMain = 0, kNonPolar = 1, kPolar = 2, kSide = 3, kAll = 4 };
// Row of each residue type 1..20 (types in the order of the one-letter codes).
constexpr int kRow[21] = {0, 1, 5, 4, 7, 14, 8, 9, 10, 12, 11, 13, 3, 15, 6, 2, 16, 17, 20, 18, 19};

// CA is not in this list. resarea therefore counts it with the non-polar side chain, which is why
// glycine has a non-polar reference area.
bool main_chain(std::string_view name) { return name == "N" || name == "C" || name == "O"; }

// Names are compared whole, so they must come without blanks. What neither this nor main_chain
// accepts is counted as non-polar.
bool polar_side(std::string_view name) {
  static constexpr std::string_view kPolarNames[] = {"AD1", "AD2", "AE1", "AE2", "ND1", "ND2", "NE",
                                                     "NE1", "NE2", "NH1", "NH2", "NZ",  "OD1", "OD2",
                                                     "OE1", "OE2", "OG",  "OG1", "OH"};
  return std::find(std::begin(kPolarNames), std::end(kPolarNames), name) != std::end(kPolarNames);
}

// Structures of this many atoms have their areas integrated on the run's
// threads, in blocks of kAtomBlock atoms.
constexpr int kThreadedAtoms = 4000;
constexpr int kAtomBlock = 256;

// One candidate neighbour of the atom being integrated.
struct Neighbour {
  double dx, dy;   // atom minus neighbour, in the xy plane
  double d;        // their xy distance
  double z, r2;    // neighbour's z and squared expanded radius
};

// Angles lie between 0 and a full turn with start not above end; an arc across angle 0 is stored
// as two.
struct Arc {
  double start, end;
};

// The sparse grid: atoms sorted by cube, each occupied cube knowing its run.
class CubeGrid {
 public:
  // Sorts the placed atoms into cubes of the given edge. An atom that is not placed keeps the cube
  // (0, 0, 0) but is in no run, so around must not be called for it.
  CubeGrid(FloatSpan x, FloatSpan y, FloatSpan z, std::span<const char> placed, int n, double edge)
      : edge_(edge) {
    cube_.resize(static_cast<std::size_t>(n));
    for (int a = 0; a < n; ++a) {
      if (!placed[static_cast<std::size_t>(a)]) continue;
      cube_[static_cast<std::size_t>(a)] = {index(x[a]), index(y[a]), index(z[a])};
      order_.push_back({key(cube_[static_cast<std::size_t>(a)], 0, 0, 0), a});
    }
    // Brings the atoms of a cube together, and within it into the order of their indices, so
    // neighbours are always visited in the same order.
    std::sort(order_.begin(), order_.end());
    runs_.reserve(order_.size());
    for (std::size_t i = 0; i < order_.size();) {
      std::size_t j = i;
      while (j < order_.size() && order_[j].first == order_[i].first) ++j;
      // The run is half open: i is its first atom in order_ and j the first one after it.
      runs_.emplace(order_[i].first, std::pair<std::size_t, std::size_t>(i, j));
      i = j;
    }
  }
  // f(b) for every atom b in the 27 cubes around atom a.
  template <class F>
  void around(int a, F&& f) const {
    const auto& c = cube_[static_cast<std::size_t>(a)];
    for (int dk = -1; dk <= 1; ++dk)
      for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
          // Empty cubes have no entry. The centre cube also yields atom a itself, which the caller
          // has to leave out.
          auto it = runs_.find(key(c, di, dj, dk));
          if (it == runs_.end()) continue;
          for (std::size_t p = it->second.first; p < it->second.second; ++p) f(order_[p].second);
        }
  }

 private:
  static constexpr std::int64_t kLimit = (1 << 20) - 1;
  std::int64_t index(float v) const {
    // Rounding down, not towards 0, keeps the cubes around the origin equally wide: -0.5 edges
    // falls into cube -1, not 0. Coordinates far out are clamped into the border cubes, where the
    // distance test still tells the atoms apart.
    return static_cast<std::int64_t>(
        std::clamp(std::floor(double(v) / edge_), double(-kLimit), double(kLimit)));
  }
  static std::uint64_t key(const std::array<std::int64_t, 3>& c, int di, int dj, int dk) {
    // Adding 2^20 makes the index non-negative and lets it fit 21 bits, so three of them share one
    // 64-bit key: cube 0 becomes 1048576 and cube -1 becomes 1048575.
    auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v + kLimit + 1) & 0x1FFFFF; };
    return (u(c[0] + di) << 42) | (u(c[1] + dj) << 21) | u(c[2] + dk);
  }
  double edge_;
  std::vector<std::array<std::int64_t, 3>> cube_;
  std::vector<std::pair<std::uint64_t, int>> order_;
  std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> runs_;
};

// Exposed angle of one slice from its covering arcs: the parts of the turn
// outside every arc.
double exposed(std::vector<Arc>& arcs) {
  // The code below reads arcs[0], so a slice without arcs has to leave here, with the full turn
  // exposed.
  if (arcs.empty()) return kTwoPi;
  // Few arcs per slice: insertion sort by start angle.
  for (std::size_t i = 1; i < arcs.size(); ++i) {
    const Arc a = arcs[i];
    std::size_t j = i;
    while (j > 0 && arcs[j - 1].start > a.start) {
      arcs[j] = arcs[j - 1];
      --j;
    }
    arcs[j] = a;
  }
  // t is the farthest end reached so far. Arcs (1, 2), (1.5, 3) and (4, 5) leave 1 before the
  // first, 1 between 3 and 4, and 1.283 after 5, together 3.283.
  double t = arcs[0].end, gaps = 0.0;
  for (std::size_t i = 1; i < arcs.size(); ++i) {
    if (arcs[i].start > t) gaps += arcs[i].start - t;
    // An arc can end inside an earlier, longer one, so t must not move back.
    t = std::max(t, arcs[i].end);
  }
  return arcs[0].start + gaps + (kTwoPi - t);
}

}  // namespace

void cnctarea(float& step, float& probe, FloatSpan x, FloatSpan y, FloatSpan z,
              std::span<const float> radius, int n, std::span<float> area) {
  if (step == 0.0f) step = 0.05f;
  if (probe == 0.0f) probe = 1.4f;
  if (n <= 0) return;
  // The step sets the number of slices per sphere, not a length: 0.05 gives 20.5, rounded to 21
  // slices for every atom, whatever its radius.
  const int nzp = static_cast<int>(std::lround(1.0f / step + 0.5f));
  const auto count = static_cast<std::size_t>(n);
  std::vector<double> big(count);
  std::vector<char> placed(count, 0);
  double rmax = 0.0;
  for (std::size_t a = 0; a < count; ++a) {
    // The expanded radius: the probe's centre runs on this sphere when the probe touches the atom.
    big[a] = double(radius[a]) + probe;
    // Atoms without coordinates are left out of the grid and the sums.
    placed[a] = !(undefined_r(x[a]) || undefined_r(y[a]) || undefined_r(z[a])) &&
                std::isfinite(x[a]) && std::isfinite(y[a]) && std::isfinite(z[a]);
    if (placed[a]) rmax = std::max(rmax, big[a]);
    area[a] = 0.0f;
  }
  // Without any placed atom of positive expanded radius the areas stay 0, and the grid is not
  // built with an edge of 0.
  if (rmax <= 0.0) return;
  // Two spheres can meet only within the sum of their radii, at most 2 * rmax. With that as the
  // edge, the 27 cubes around an atom hold all the neighbours it can have.
  const CubeGrid grid(x, y, z, placed, n, 2.0 * rmax);

  // Atom a's area, with work areas for its neighbours and arcs.
  auto integrate = [&](int a, std::vector<Neighbour>& near, std::vector<Arc>& arcs) {
    const auto ka = static_cast<std::size_t>(a);
    // Leaves the area at 0. An atom of radius 0 that has coordinates is still in the grid, and
    // covers others with a sphere of the probe's radius.
    if (!placed[ka] || radius[ka] <= 0.0f || big[ka] <= 0.0) return;
    const double R = big[ka], xa = x[a], ya = y[a], za = z[a];
    // Candidates: the atoms of the surrounding cubes whose spheres reach this
    // one (farther ones cover no slice).
    near.clear();
    grid.around(a, [&](int b) {
      if (b == a) return;
      const auto kb = static_cast<std::size_t>(b);
      const double dx = xa - x[b], dy = ya - y[b], dz = za - z[b];
      const double reach = R + big[kb];
      // Compares squares, so the root is needed only for the neighbours that are kept. Spheres
      // that just touch cover nothing and are dropped too.
      if (dx * dx + dy * dy + dz * dz >= reach * reach) return;
      const double d2 = dx * dx + dy * dy;
      near.push_back({dx, dy, std::sqrt(d2), double(z[b]), big[kb] * big[kb]});
    });
    double measure = 0.0;
    if (near.empty()) {
      // The whole sphere is free: a full turn over the height 2R, the same sum the slices would
      // give.
      measure = kTwoPi * 2.0 * R;
    } else {
      const double dz = 2.0 * R / nzp;
      for (int k = 1; k <= nzp; ++k) {
        // The height of the slice's middle: for k = 1 it lies half a slice above the bottom of the
        // sphere.
        const double zk = za - R - dz / 2.0 + k * dz;
        const double ra2 = R * R - (zk - za) * (zk - za);
        // Rounding may push the square slightly below 0 near the poles, and the root would then be
        // NaN.
        const double ra = std::sqrt(std::max(ra2, 0.0));
        arcs.clear();
        bool buried = false;
        for (const Neighbour& nb : near) {
          // Squared radius of the circle the neighbour cuts in this plane; 0 or less means the
          // plane misses its sphere or just touches it.
          const double rb2 = nb.r2 - (zk - nb.z) * (zk - nb.z);
          if (rb2 <= 0.0) continue;
          const double rb = std::sqrt(rb2);
          if (ra + rb <= nb.d) continue;
          // One circle lies inside the other. If the atom's own is the inner one, as with ra = 1,
          // rb = 3 and d = 1.5, the slice is buried and adds nothing; otherwise the neighbour
          // covers no part of the rim. Circles with a common centre always end here, so the
          // division by d below never meets 0.
          if (std::fabs(ra - rb) >= nb.d) {
            if (ra - rb <= 0.0) {
              buried = true;
              break;
            }
            continue;
          }
          // dx and dy point from the neighbour to the atom. The added half turn gives the
          // direction towards the neighbour, in the range from 0 to a full turn.
          const double beta = std::atan2(nb.dy, nb.dx) + kTwoPi / 2.0;
          // Half the covered angle, by the law of cosines. With ra = rb = d = 2 the cosine is 4 /
          // 8 = 0.5, so 60 degrees are covered on either side. The clamp keeps rounding from
          // taking acos out of its range.
          const double alpha =
              std::acos(std::clamp((nb.d * nb.d + ra2 - rb2) / (2.0 * nb.d * ra), -1.0, 1.0));
          double t1 = beta - alpha, t2 = beta + alpha;
          if (t1 < 0.0) t1 += kTwoPi;
          if (t2 > kTwoPi) t2 -= kTwoPi;
          // The arc runs across angle 0 and is split there. With beta = 0.2 and alpha = 0.5, t1
          // becomes 5.983 and t2 is 0.7, giving one arc from 5.983 to the full turn and one from 0
          // to 0.7.
          if (t1 > t2) {
            arcs.push_back({t1, kTwoPi});
            arcs.push_back({0.0, t2});
          } else {
            arcs.push_back({t1, t2});
          }
        }
        // The area of a band on a sphere depends on its height and angle but not on where it lies,
        // so the slices can be added without weights.
        if (!buried) measure += exposed(arcs) * dz;
      }
    }
    const double r = R - probe;
    // R * measure is the area on the expanded sphere, and the factor (r / R)^2 brings it down to
    // the atom's own. For a free atom this gives 4 pi r^2.
    area[ka] = static_cast<float>(r * r * measure / R);
  };
  // Each atom's area depends on the coordinates alone: the atoms of a large
  // structure are shared out in blocks over the run's threads.
  const int threads = n >= kThreadedAtoms ? thread_count("cnctarea", false) : 1;
  // Rounded up so that the rest gets a block: 4100 atoms make 17 blocks, the last with 4 atoms.
  const int blocks = (n + kAtomBlock - 1) / kAtomBlock;
  auto block = [&](int k) {
    // Each block has its own work areas and writes only the areas of its own atoms, so the threads
    // need no lock between them.
    std::vector<Neighbour> near;
    std::vector<Arc> arcs;
    for (int a = k * kAtomBlock; a < std::min(n, (k + 1) * kAtomBlock); ++a) integrate(a, near, arcs);
  };
  if (threads > 1) {
    WorkThreads pool(threads);
    pool.run(blocks, block);
  } else {
    for (int k = 0; k < blocks; ++k) block(k);
  }
}

// Changes the areas in place from the atom's sphere to the expanded one, so it must run only once
// per result. With radius and probe both 1.4 the factor is (2.8 / 1.4)^2 = 4, and 10 becomes 40.
void cntacc(std::span<float> area, int n, std::span<const float> radius, float probe) {
  for (int a = 0; a < n; ++a) {
    const float r = radius[static_cast<std::size_t>(a)];
    // A radius of 0 has no contact area to scale.
    area[static_cast<std::size_t>(a)] =
        r > 0.0f ? area[static_cast<std::size_t>(a)] * (r + probe) * (r + probe) / (r * r) : 0.0f;
  }
}

float percentage(float value, float reference) {
  // Some reference areas are 0, such as the polar side chain of alanine. These give 0 percent
  // instead of a division by 0.
  return reference <= 1e-6f ? 0.0f : value * 100.0f / reference;
}

void resarea(int type, const StructureView& s, std::span<const float> area,
             std::span<const int> restyp, std::span<ResidueAccessibility> values) {
  // Every type other than ACC_SURFACE is measured against the contact areas.
  const int col = type == ACC_SURFACE ? 1 : 0;
  for (int i = 1; i <= s.nres; ++i) {
    ResidueAccessibility& v = values[static_cast<std::size_t>(i - 1)];
    v.fill(0.0f);
    const int t = restyp[static_cast<std::size_t>(i - 1)];
    // A residue outside the 20 standard types has no reference row. All its ten values stay 0, the
    // sums included.
    if (t < 1 || t > 20) continue;
    float all = 0, nonpolar = 0, polar = 0, main = 0;
    // Atom numbers count from 1 and are cut to the range 1 to natm, as they index the area and
    // name arrays below.
    for (int a = std::max(s.iatmr1[static_cast<std::size_t>(i - 1)], 1);
         a <= std::min(s.last_atom(i), s.natm); ++a) {
      const float value = area[static_cast<std::size_t>(a - 1)];
      const std::string_view name = trim_both(s.atmnam[static_cast<std::size_t>(a - 1)].view());
      all += value;
      if (main_chain(name))
        main += value;
      else if (polar_side(name))
        polar += value;
      else
        nonpolar += value;
    }
    // kRow counts rows from 1. Type 3 gives 4 and so the element 3, the row of ASP.
    const auto& ref = kReference[kRow[t] - 1];
    // Five pairs of sum and percentage, in the column order of wrpsa: all atoms, non-polar, polar,
    // whole side chain, main chain. The reference columns are ordered differently, hence the named
    // indices.
    v[0] = all;
    v[1] = percentage(all, ref[kAll][col]);
    v[2] = nonpolar;
    v[3] = percentage(nonpolar, ref[kNonPolar][col]);
    v[4] = polar;
    v[5] = percentage(polar, ref[kPolar][col]);
    v[6] = nonpolar + polar;
    v[7] = percentage(v[6], ref[kSide][col]);
    v[8] = main;
    v[9] = percentage(main, ref[kMain][col]);
  }
}

// Returns positions counted from 1, in increasing order of their values, and leaves the values
// untouched: 3, 1, 2 gives 2, 3, 1. Equal values keep their order.
std::vector<int> sortag(std::span<const float> values) {
  std::vector<int> tags(values.size());
  std::iota(tags.begin(), tags.end(), 1);
  std::stable_sort(tags.begin(), tags.end(),
                   [&](int a, int b) { return values[static_cast<std::size_t>(a - 1)] < values[static_cast<std::size_t>(b - 1)]; });
  return tags;
}

void psa(int type, float& probe, float& step, const StructureView& s,
         std::span<const int> atom_type, std::span<const float> type_radius,
         std::span<const int> restyp, std::span<float> radius, std::span<float> area,
         std::span<ResidueAccessibility> values) {
  for (int a = 0; a < s.natm; ++a) {
    const int t = atom_type[static_cast<std::size_t>(a)];
    // An atom whose type was not found has no radius.
    radius[static_cast<std::size_t>(a)] =
        t >= 1 && t <= static_cast<int>(type_radius.size()) ? type_radius[static_cast<std::size_t>(t - 1)] : 0.0f;
  }
  // Takes step before probe, the reverse of this function's own parameters. The radii must be
  // filled in by now.
  cnctarea(step, probe, s.x, s.y, s.z, radius, s.natm, area);
  // Comes after cnctarea, which has by then replaced a probe of 0 by its default, and before the
  // sums, which need the scaled areas.
  if (type == ACC_SURFACE) cntacc(area, s.natm, radius, probe);
  resarea(type, s, area, restyp, values);
}

namespace {

std::string header_lines(const StructureView& s, float probe, float step, int type) {
  std::string out;
  out += "# probe radius       : " + fmt_f(probe, 7, 3) + "\n";
  out += "# integration step   : " + fmt_f(step, 7, 3) + "\n";
  out += "# water included     : ?\n";
  out += "# hetatom included   : ?\n";
  out += type == ACC_SURFACE ? "# accessibility type : SURFACE\n" : "# accessibility type : CONTACT\n";
  out += "# number of residues : " + fmt_i(s.nres, 7) + "\n";
  return out;
}

// True when every coordinate is a number that fits its 8 columns with 3
// decimals. Otherwise message 857 names the first atom that does not, and
// the file is not written: asterisks or NaN in its columns would read back
// as no structure, as in the model files, which are refused alike.
bool sol_coordinates_fit(const StructureView& s, std::string_view file) {
  int bad = 0, first = 0;
  for (int a = 1; a <= s.natm; ++a) {
    const auto k = static_cast<std::size_t>(a - 1);
    // The three tests are added up, so an atom with several unfit coordinates still counts as one.
    if (value_unfit(s.x[k], 8, 3) + value_unfit(s.y[k], 8, 3) + value_unfit(s.z[k], 8, 3) == 0)
      continue;
    if (bad++ == 0) first = a;
  }
  if (bad == 0) return true;
  const int r = s.iresatm[static_cast<std::size_t>(first - 1)];
  const bool has_res = r >= 1 && r <= s.nres;
  // Keeps the index at 0 or above for an atom without a residue; has_res then decides whether the
  // names are read at all.
  const auto rk = static_cast<std::size_t>(std::max(r, 1) - 1);
  wrtmsg(857, "wrsol",
         {.I = {bad},
          .S = {"SOL",
                atmreschn(s.atmnam[static_cast<std::size_t>(first - 1)].view(),
                          has_res ? s.resnum[rk].view() : std::string_view("     "),
                          has_res ? s.chain[rk] : ' '),
                file}});
  return false;
}

}  // namespace

void wrpsa(int unit, std::string_view file, const StructureView& s,
           std::span<const ResidueAccessibility> values, float probe, float step, int type) {
  write_whole_file(unit, file, [&] {
    std::string out =
        "#COLUMNS S S S N N N N N N N N N N\n# produced by TESSARIN\n#\n"
        "# File of summed (Sum) and % (per.) accessibilities\n";
    out += header_lines(s, probe, step, type);
    out += "#\n";
    out += "#       Res   Res      All atoms    Non P side    Polar Side    Total Side    Main Chain\n";
    out += "#       Num  type      Sum  Per.     Sum  Per.     Sum  Per.     Sum  Per.     Sum  Per.\n";
    for (int i = 1; i <= s.nres; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      const ResidueAccessibility& v = values[k];
      // The format takes ten values, one pair and then four more, and so depends on the order in
      // which resarea fills them.
      out += fmt_line("(a,a5,2x,a3,1x,a1,f7.2,f6.1,4(1x,f7.2,f6.1))", "ACCESS ", s.resnum[k].view(),
                      s.resnam[k].view().substr(0, 3), std::string_view(&s.chain[k], 1), v);
      out += '\n';
    }
    return out;
  });
}

void wrsol(int unit, std::string_view file, const StructureView& s, std::span<const float> radius,
           std::span<const float> area, float probe, float step, int type) {
  // Tested before anything is written, so a refused structure does not leave half a file.
  if (!sol_coordinates_fit(s, file)) return;
  write_file_in_chunks(unit, file, [&](TextChunks& c) {
    c.text += "# produced by TESSARIN\n#\n# File of atomic accessibilities\n";
    c.text += header_lines(s, probe, step, type);
    for (int a = 1; a <= s.natm; ++a) {
      const auto k = static_cast<std::size_t>(a - 1);
      const int r = s.iresatm[k];
      const auto rk = static_cast<std::size_t>(std::max(r, 1) - 1);
      // An atom outside the residue range is still written, with blanks of the same width, so the
      // columns after it do not shift.
      const bool has_res = r >= 1 && r <= s.nres;
      // (A6,I5,1X,A4,A1,A3,1X,A1,A5,3X,3F8.3,2X,2F8.3)
      std::string& out = c.text;
      out += "ATOM  ";
      put_i(out, a, 5);
      out += ' ';
      out += fmt_a(s.atmnam[k].view(), 4);
      out += ' ';
      out += fmt_a(has_res ? s.resnam[rk].view().substr(0, 3) : std::string_view("   "), 3);
      out += ' ';
      out += has_res ? s.chain[rk] : ' ';
      out += fmt_a(has_res ? s.resnum[rk].view() : std::string_view("     "), 5);
      out += "   ";
      // The fields before this fill 30 columns, so x starts in column 31 as in a PDB ATOM line.
      // The radius follows in columns 57 to 64 and the area in 65 to 72.
      put_f(out, s.x[k], 8, 3);
      put_f(out, s.y[k], 8, 3);
      put_f(out, s.z[k], 8, 3);
      out += "  ";
      put_f(out, radius[k], 8, 3);
      put_f(out, area[k], 8, 3);
      out += '\n';
      c.spill();
    }
  });
}
