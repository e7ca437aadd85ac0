// Residue neighbours of a structure of about 1,000 residues (the protein
// chains of the largest real structures, one after another): the cell grid
// of neighs against the all-pairs scan of residues and their atoms, with the
// same lists in the same order.
//
// usage: neighbours_bench [DATA_DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "features/neighbours.h"
#include "features/tests/mini_structure.h"

namespace {

// Appends the protein atoms of the first model of a PDB file, shifted so
// that files do not overlap.
void append(MiniStructure& s, const std::string& path, float shift) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.rfind("ENDMDL", 0) == 0) break;
    if (line.rfind("ATOM  ", 0) != 0 || line.size() < 54) continue;
    if (line[16] != ' ' && line[16] != 'A') continue;
    const std::string key = line.substr(21, 6);
    if (key != last) {
      last = key;
      s.iatmr1.push_back(static_cast<int>(s.x.size()) + 1);
      s.resnam.emplace_back(line.substr(17, 3));
      s.resnum.emplace_back(line.substr(22, 5));
      s.chain.push_back(line[21]);
    }
    s.x.push_back(std::stof(line.substr(30, 8)) + shift);
    s.y.push_back(std::stof(line.substr(38, 8)));
    s.z.push_back(std::stof(line.substr(46, 8)));
    s.atmnam.emplace_back(line.substr(12, 4));
    s.iresatm.push_back(static_cast<int>(s.resnam.size()));
  }
}

// The scan of every residue pair, atom pair by atom pair until one is close.
void all_pairs(const StructureView& s, float contact, int limit, std::vector<int>& count,
               std::vector<int>& list) {
  const float c2 = contact * contact;
  for (int i = 1; i <= s.nres; ++i) {
    int n = 0;
    for (int j = 1; j <= s.nres; ++j) {
      if (j == i) continue;
      bool near = false;
      for (int a = s.iatmr1[i - 1]; a <= s.last_atom(i) && !near; ++a)
        for (int b = s.iatmr1[j - 1]; b <= s.last_atom(j) && !near; ++b) {
          const float dx = s.x[a - 1] - s.x[b - 1], dy = s.y[a - 1] - s.y[b - 1],
                      dz = s.z[a - 1] - s.z[b - 1];
          near = dx * dx + dy * dy + dz * dz <= c2;
        }
      if (!near) continue;
      if (++n > limit) n = limit;
      list[static_cast<std::size_t>(i - 1) * limit + static_cast<std::size_t>(n - 1)] = j;
    }
    count[static_cast<std::size_t>(i - 1)] = n;
  }
}

template <class F>
double seconds(F&& f, int repeats) {
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : TESSARIN_DATA_DIR;
  MiniStructure s;
  float shift = 0;
  for (const char* f : {"4HHB.pdb", "1DSB.pdb", "1PPF.pdb"}) {
    if (s.resnam.size() >= 1000) break;
    append(s, data + "/structures/" + f, shift);
    shift += 150.0f;
  }
  if (s.resnam.empty()) {
    std::printf("no structures in %s\n", data.c_str());
    return 1;
  }
  const StructureView v = s.view();
  const int limit = 50;
  std::vector<int> c1(static_cast<std::size_t>(v.nres)), l1(c1.size() * limit);
  std::vector<int> c2(c1.size()), l2(l1.size());
  const double grid = seconds([&] { neighs(v, 6.0f, limit, c1, l1); }, 5);
  const double scan = seconds([&] { all_pairs(v, 6.0f, limit, c2, l2); }, 2);
  bool same = c1 == c2;
  for (int i = 0; same && i < v.nres; ++i)
    same = std::equal(l1.begin() + i * limit, l1.begin() + i * limit + c1[i], l2.begin() + i * limit);
  std::printf("residues %d, atoms %d: cell grid %.4f s, all-pairs scan %.4f s (%.0f x), lists %s\n",
              v.nres, v.natm, grid, scan, scan / grid, same ? "identical" : "DIFFER");
  return same ? 0 : 1;
}
