/*
 * Finds the residues of a structure that touch each other by sorting atoms into a cubic grid and
 * measuring distances between atoms of adjacent cells, then writes the result as text. neighs
 * gives each atom its residue, groups atoms by packed cell key, collects residue pairs in both
 * directions and last puts them, sorted and cut to the limit, into the caller's arrays. wrngh
 * reads those arrays, so it must run after neighs and get the same limit, which is the row length
 * of the list.
 */
#include "features/neighbours.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "residues/model_files.h"

namespace {

// Cell coordinates are kept within 21 bits each, so that three pack into one
// key; atoms farther out share the border cells, which only costs time.
constexpr std::int64_t kCellLimit = (1 << 20) - 1;

std::int64_t cell_of(float v, float size) {
  if (!std::isfinite(v)) return kCellLimit;
  const double c = std::floor(double(v) / size);
  return static_cast<std::int64_t>(std::clamp(c, double(-kCellLimit), double(kCellLimit)));
}

// The shift by 2^20 puts stored cells in 1 .. 2^21 - 1. A lookup one step past either border
// yields 0, since the mask wraps 2^21, and no stored cell has 0, so it finds nothing instead of a
// wrong cell.
std::uint64_t key_of(std::int64_t cx, std::int64_t cy, std::int64_t cz) {
  auto u = [](std::int64_t c) { return static_cast<std::uint64_t>(c + kCellLimit + 1) & 0x1FFFFF; };
  return (u(cx) << 42) | (u(cy) << 21) | u(cz);
}

}  // namespace

void neighs(const StructureView& s, float contact, int limit, std::span<int> count,
            std::span<int> list) {
  const int nres = s.nres, natm = s.natm;
  // The residue of each atom, from the residues' atom ranges.
  std::vector<int> res_of(static_cast<std::size_t>(std::max(natm, 0)), 0);
  // An atom in no range keeps 0 and stays out of the grid; where ranges overlap, the later residue
  // owns the atom.
  for (int i = 1; i <= nres; ++i)
    for (int a = std::max(s.iatmr1[static_cast<std::size_t>(i - 1)], 1);
         a <= std::min(s.last_atom(i), natm); ++a)
      res_of[static_cast<std::size_t>(a - 1)] = i;

  // Atoms sorted by cell; each occupied cell knows its run of atoms.
  const float size = std::max(contact, 0.5f);
  struct Placed {
    std::uint64_t key;
    int atom;
  };
  std::vector<Placed> placed;
  std::vector<std::array<std::int64_t, 3>> cells(static_cast<std::size_t>(std::max(natm, 0)));
  for (int a = 1; a <= natm; ++a) {
    const auto k = static_cast<std::size_t>(a - 1);
    if (res_of[k] == 0) continue;
    cells[k] = {cell_of(s.x[k], size), cell_of(s.y[k], size), cell_of(s.z[k], size)};
    placed.push_back({key_of(cells[k][0], cells[k][1], cells[k][2]), a});
  }
  // Equal keys must lie side by side for the runs below; the atom number breaks ties, so the order
  // is fixed.
  std::sort(placed.begin(), placed.end(), [](const Placed& p, const Placed& q) {
    return p.key != q.key ? p.key < q.key : p.atom < q.atom;
  });
  std::unordered_map<std::uint64_t, std::pair<int, int>> runs;
  runs.reserve(placed.size());
  // Runs are half-open index ranges: sorted keys 5, 5, 9 give (0, 2) for key 5 and (2, 3) for key
  // 9.
  for (std::size_t i = 0; i < placed.size();) {
    std::size_t j = i;
    while (j < placed.size() && placed[j].key == placed[i].key) ++j;
    runs.emplace(placed[i].key, std::pair<int, int>(static_cast<int>(i), static_cast<int>(j)));
    i = j;
  }

  // Each pair of residues is found once, from its lower residue; `stamp`
  // remembers the residue whose neighbours are being collected.
  const float c2 = contact * contact;
  std::vector<std::vector<int>> found(static_cast<std::size_t>(std::max(nres, 0)));
  std::vector<int> stamp(static_cast<std::size_t>(nres) + 1, 0);
  for (int i = 1; i <= nres; ++i) {
    for (int a = std::max(s.iatmr1[static_cast<std::size_t>(i - 1)], 1);
         a <= std::min(s.last_atom(i), natm); ++a) {
      const auto ka = static_cast<std::size_t>(a - 1);
      if (res_of[ka] != i) continue;
      const float xa = s.x[ka], ya = s.y[ka], za = s.z[ka];
      // A cell is at least as wide as the contact distance, so two atoms in contact differ by at
      // most one cell on each axis and these 27 cells suffice.
      for (std::int64_t dz = -1; dz <= 1; ++dz)
        for (std::int64_t dy = -1; dy <= 1; ++dy)
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            auto it = runs.find(key_of(cells[ka][0] + dx, cells[ka][1] + dy, cells[ka][2] + dz));
            if (it == runs.end()) continue;
            for (int p = it->second.first; p < it->second.second; ++p) {
              const auto kb = static_cast<std::size_t>(placed[static_cast<std::size_t>(p)].atom - 1);
              const int j = res_of[kb];
              // A lower residue has already recorded the pair from its side, and one close atom
              // pair is enough for each j. Stamps start at 0, which is no residue number.
              if (j <= i || stamp[static_cast<std::size_t>(j)] == i) continue;
              const float ddx = xa - s.x[kb], ddy = ya - s.y[kb], ddz = za - s.z[kb];
              if (ddx * ddx + ddy * ddy + ddz * ddz <= c2) {
                stamp[static_cast<std::size_t>(j)] = i;
                found[static_cast<std::size_t>(i - 1)].push_back(j);
                found[static_cast<std::size_t>(j - 1)].push_back(i);
              }
            }
          }
    }
  }

  for (int i = 1; i <= nres; ++i) {
    std::vector<int>& f = found[static_cast<std::size_t>(i - 1)];
    std::sort(f.begin(), f.end());
    const int n = static_cast<int>(f.size());
    const int kept = std::min(n, limit);
    // The list needs room for nres * limit values; slots after the kept ones are not written.
    int* out = list.data() + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(limit);
    for (int k = 0; k < kept; ++k) out[k] = f[static_cast<std::size_t>(k)];
    // Beyond the limit each further neighbour takes the last slot in turn,
    // so the highest-numbered one ends there.
    for (int k = limit; k < n; ++k) {
      // With limit 50 and 52 neighbours, slot 50 holds the 50th, then the 51st, then the 52nd, and
      // two messages are given.
      wrtmsg(292, "neighs", {.I = {limit + 1, limit}});
      out[limit - 1] = f[static_cast<std::size_t>(k)];
    }
    count[static_cast<std::size_t>(i - 1)] = kept;
  }
}

void wrngh(int unit, std::string_view file, std::span<const int> count, std::span<const int> list,
           const StructureView& s, int limit, int sidechain, float contact) {
  (void)sidechain;  // every atom takes part: the header says so
  write_whole_file(unit, file, [&] {
    std::string out =
        "NEAREST NEIGHBOURS\n"
        "FORMAT   : RES INDEX (I4,1X), RES NUMBER (A5,1X), \n"
        "           RES TYPE (A1,1X), NUMBER OF NEIGHBOURS (I3)\n"
        "           (FOLLOWED BY THAT MANY NEIGHBOURS INDICES)\n"
        "ONLY SDCH: NO \n";
    out += "CONT DIST: " + fmt_f(contact, 6, 2) + "\n";
    out += "TOTAL RES: " + fmt_i(s.nres, 6) + "\n";
    out += "START --------------------------------------------\n";
    for (int i = 1; i <= s.nres; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      const int n = count[k];
      out += fmt_line("(i4,1x,a5,1x,a3,1x,i3)", i, s.resnum[k].view(),
                      s.resnam[k].view().substr(0, 3), n) + "\n";
      // A residue without neighbours has no index line after its own line.
      if (n <= 0) continue;
      for (int j = 0; j < n; ++j) put_i(out, list[k * static_cast<std::size_t>(limit) + static_cast<std::size_t>(j)], 5);
      out += '\n';
    }
    return out;
  });
}
