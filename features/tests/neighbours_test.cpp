// Residue neighbours: the contact rule, the list limit, the grid against an
// all-pairs scan, and the ".ngh" file.
#include "features/neighbours.h"

#include <random>

#include "features/tests/feature_run.h"
#include "features/tests/mini_structure.h"

namespace {

constexpr int kLimit = 50;

struct Lists {
  std::vector<int> count, list;
};

Lists neighbours_of(const MiniStructure& m, float contact = 6.0f, int limit = kLimit) {
  Lists l{std::vector<int>(static_cast<std::size_t>(m.nres())),
          std::vector<int>(static_cast<std::size_t>(m.nres()) * limit)};
  neighs(m.view(), contact, limit, l.count, l.list);
  return l;
}

std::vector<int> of(const Lists& l, int i, int limit = kLimit) {
  const auto k = static_cast<std::size_t>(i - 1);
  return std::vector<int>(l.list.begin() + static_cast<long>(k * limit),
                          l.list.begin() + static_cast<long>(k * limit + l.count[k]));
}

// Every pair of residues with an atom pair within the contact distance, by
// scanning all atom pairs.
std::vector<std::vector<int>> all_pairs(const MiniStructure& m, float contact) {
  std::vector<std::vector<int>> out(static_cast<std::size_t>(m.nres()));
  for (int i = 1; i <= m.nres(); ++i)
    for (int j = 1; j <= m.nres(); ++j) {
      if (i == j) continue;
      bool near = false;
      for (int a = 0; a < m.natm() && !near; ++a)
        for (int b = 0; b < m.natm() && !near; ++b) {
          if (m.iresatm[static_cast<std::size_t>(a)] != i || m.iresatm[static_cast<std::size_t>(b)] != j) continue;
          const float dx = m.x[a] - m.x[b], dy = m.y[a] - m.y[b], dz = m.z[a] - m.z[b];
          near = dx * dx + dy * dy + dz * dz <= contact * contact;
        }
      if (near) out[static_cast<std::size_t>(i - 1)].push_back(j);
    }
  return out;
}

using Neighbours = FeatureRun;

TEST_F(Neighbours, ContactRule) {
  MiniStructure m;
  m.residue("ALA", {{"CA", 0, 0, 0}, {"CB", 1, 0, 0}});
  m.residue("ALA", {{"CA", 7, 0, 0}});          // 6.0 from CB of residue 1: a neighbour
  m.residue("ALA", {{"CA", 0, 20, 0}});         // alone
  m.residue("ALA", {{"CA", -999, -999, -999}}); // undefined atoms lie at 0 from
  m.residue("ALA", {{"CA", -999, -999, -999}}); // each other
  const Lists l = neighbours_of(m);
  EXPECT_EQ(of(l, 1), (std::vector<int>{2}));
  EXPECT_EQ(of(l, 2), (std::vector<int>{1}));
  EXPECT_EQ(l.count[2], 0);
  EXPECT_EQ(of(l, 4), (std::vector<int>{5}));
  // A hair over the distance: no neighbour.
  m.x[2] = 7.0001f;
  EXPECT_EQ(neighbours_of(m).count[0], 0);
}

TEST_F(Neighbours, ListLimit) {
  // Residue 1 at the centre of 53 residues within 6 A.
  MiniStructure m;
  m.residue("ALA", {{"CA", 0, 0, 0}});
  for (int i = 0; i < 53; ++i) {
    const double t = i * 2.399963, h = 1.0 - 2.0 * (i + 0.5) / 53;
    const double r = std::sqrt(1 - h * h);
    m.residue("ALA", {{"CA", float(5 * r * std::cos(t)), float(5 * r * std::sin(t)), float(5 * h)}});
  }
  const Lists l = neighbours_of(m);
  EXPECT_EQ(l.count[0], 50);
  std::vector<int> want;
  for (int j = 2; j <= 50; ++j) want.push_back(j);
  want.push_back(54);  // the last slot holds the highest-numbered neighbour
  EXPECT_EQ(of(l, 1), want);
  EXPECT_EQ(count_message(t.take_log(), 292), 3);
}

TEST_F(Neighbours, GridAgreesWithAllPairs) {
  // A random chain of residues of three to five atoms in a box, some far out.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 30.0f);
  MiniStructure m;
  for (int r = 0; r < 120; ++r) {
    const float cx = u(rng), cy = u(rng), cz = r % 17 == 0 ? 500.0f + u(rng) : u(rng);
    m.residue("ALA", {{"N", cx, cy, cz}, {"CA", cx + 1.2f, cy, cz}, {"C", cx, cy + 1.3f, cz + 0.4f}});
  }
  const Lists l = neighbours_of(m, 6.0f, 200);
  const auto want = all_pairs(m, 6.0f);
  for (int i = 1; i <= m.nres(); ++i) EXPECT_EQ(of(l, i, 200), want[static_cast<std::size_t>(i - 1)]) << i;
}

TEST_F(Neighbours, NghFile) {
  MiniStructure m;
  m.residue("ALA", {{"CA", 0, 0, 0}});
  m.residue("GLY", {{"CA", 3.8f, 0, 0}});
  m.residue("LYS", {{"CA", 30, 0, 0}});
  const Lists l = neighbours_of(m);
  wrngh(14, "x.ngh", l.count, l.list, m.view(), kLimit, 0, 6.0f);
  EXPECT_EQ(slurp_file((dir / "x.ngh").string()),
            "NEAREST NEIGHBOURS\n"
            "FORMAT   : RES INDEX (I4,1X), RES NUMBER (A5,1X), \n"
            "           RES TYPE (A1,1X), NUMBER OF NEIGHBOURS (I3)\n"
            "           (FOLLOWED BY THAT MANY NEIGHBOURS INDICES)\n"
            "ONLY SDCH: NO \n"
            "CONT DIST:   6.00\n"
            "TOTAL RES:      3\n"
            "START --------------------------------------------\n"
            "   1    1  ALA   1\n"
            "    2\n"
            "   2    2  GLY   1\n"
            "    1\n"
            "   3    3  LYS   0\n");
}

}  // namespace
