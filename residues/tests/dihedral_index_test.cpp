#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "residues/atom_specs.h"
#include "residues/dihedral_index.h"
#include "residues/dihedral_library.h"
#include "state/model_common.h"
#include "state/test_run.h"

namespace {

struct Residue {
  int type;
  std::vector<std::string> atoms;
};

// A model of the given residues, numbered 1.. in chain A.
void make_model(model_common& m, const std::vector<Residue>& residues) {
  int natm = 0;
  for (const Residue& r : residues) natm += static_cast<int>(r.atoms.size());
  const int nres = static_cast<int>(residues.size());
  alloc(m.atmnam, {1}, {natm}, false);
  alloc(m.chain, {1}, {nres}, false);
  alloc(m.iatmr1, {1}, {nres}, false);
  alloc(m.irestyp, {1}, {nres}, false);
  alloc(m.resnum, {1}, {nres}, false);
  alloc(m.idihres, {1, 1, 1}, {4, 9, nres}, false);
  int a = 0;
  for (int i = 1; i <= nres; ++i) {
    const Residue& r = residues[i - 1];
    m.irestyp(i) = r.type;
    m.chain(i) = 'A';
    m.resnum(i) = std::to_string(i);
    m.iatmr1(i) = a + 1;
    for (const std::string& name : r.atoms) m.atmnam(++a) = name;
  }
  m.natm = natm;
  m.nres = nres;
}

// What every dihedral of every residue must hold: the four references
// resolved one by one through the general atom look-up.
std::vector<int> expected_indices(const model_common& m, const dihlib_common& lib) {
  const StructView s = model_view(m);
  std::vector<int> out;
  for (int i = 1; i <= m.nres; ++i) {
    const int t = m.irestyp(i);
    const int n = std::min(lib.ndihres[t], 9);
    for (int k = 1; k <= 9; ++k) {
      std::array<int, 4> atoms{-999, 0, 0, 0};
      if (k <= n) {
        std::array<std::string, 4> refs;
        for (int j = 0; j < 4; ++j) refs[j] = lib.dihatm[t][k][j + 1];
        const std::array<int, 1> self{i};
        if (!fndatms(refs, s, self, atoms)) atoms[0] = -999;
      }
      out.insert(out.end(), atoms.begin(), atoms.end());
    }
  }
  return out;
}

// The indices inddihs stored; a dihedral the residue's type does not have
// holds only its -999 mark.
std::vector<int> held_indices(const model_common& m, const dihlib_common& lib) {
  std::vector<int> out;
  for (int i = 1; i <= m.nres; ++i)
    for (int k = 1; k <= 9; ++k) {
      if (k > std::min(lib.ndihres[m.irestyp(i)], 9)) {
        EXPECT_EQ(m.idihres(1, k, i), -999);
        out.insert(out.end(), {-999, 0, 0, 0});
        continue;
      }
      for (int j = 1; j <= 4; ++j) out.push_back(m.idihres(j, k, i));
    }
  return out;
}

void set_dihedral(dihlib_common& lib, int type, int k, std::array<std::string, 4> refs) {
  lib.ndihres[type] = std::max(lib.ndihres[type], k);
  for (int j = 0; j < 4; ++j) lib.dihatm[type][k][j + 1] = refs[j];
}

}  // namespace

// Neighbour prefixes, missing atoms, the first and last residue, names with a
// blank inside, longer names and a reference beyond the residue itself all
// give what the general look-up gives.
TEST(DihedralIndex, EveryDihedralAsTheGeneralLookUpFindsIt) {
  TestRun t;
  t.run().top.i(topvar::STOP_ON_ERROR) = 1000;  // the reference beyond the list is reported
  auto lib = std::make_unique<dihlib_common>();
  set_dihedral(*lib, 1, 1, {"-C", "N", "CA", "C"});
  set_dihedral(*lib, 1, 2, {"N", "CA", "C", "+N"});
  set_dihedral(*lib, 1, 3, {"N", "CA", "CB", "CG"});
  set_dihedral(*lib, 1, 4, {"CA", "CB", "CG", "CD"});
  set_dihedral(*lib, 2, 1, {"-C", "N", "CA", "C"});
  set_dihedral(*lib, 2, 2, {"N", "CA", "C A", "LONGNAME9"});
  set_dihedral(*lib, 2, 3, {"N", "CA", "C", "2N"});  // no second residue in the list
  set_dihedral(*lib, 2, 4, {"N", "CA", "C", "#N"});

  model_common m;
  make_model(m, {{1, {"N", "CA", "C", "O", "CB", "CG"}},
                 {2, {"N", " CA", "C A", "C", "LONGNAME9"}},
                 {1, {"N", "CA", "C", "CB", "CG", "CD"}},
                 {2, {"N", "CA", "C"}},
                 {3, {"N", "CA", "C"}}});
  inddihs(m, *lib);
  const std::vector<int> held = held_indices(m, *lib);
  EXPECT_EQ(held, expected_indices(m, *lib));

  // A few by hand: residue 3's phi takes the first atom of residue 2 with the
  // word C in its name ("C A"), its chi2 is whole.
  EXPECT_EQ(m.idihres(1, 1, 3), 9);
  EXPECT_EQ(m.idihres(1, 4, 3), 13);
  EXPECT_EQ(m.idihres(4, 4, 3), 17);
  // Residue 1 has no preceding C, residue 1's chi2 has no CD.
  EXPECT_EQ(m.idihres(1, 1, 1), -999);
  EXPECT_EQ(m.idihres(1, 4, 1), -999);
}

// The model's segments are its chains: a neighbour beyond the residue's
// segment is never looked up, also when both segments have one chain letter
// (a TER record between them). A segment table that does not rise within the
// model's residues is not used: the model is then one chain.
TEST(DihedralIndex, NoDihedralJoinsTwoSegments) {
  TestRun t;
  t.run().top.i(topvar::STOP_ON_ERROR) = 1000;  // the blank-led reference is reported
  auto lib = std::make_unique<dihlib_common>();
  set_dihedral(*lib, 1, 1, {"-CA", "CA", "+CA", "#CA"});
  set_dihedral(*lib, 1, 2, {"-C", "N", "CA", "C"});
  set_dihedral(*lib, 1, 3, {"N", "CA", "C", "+N"});
  set_dihedral(*lib, 1, 4, {"-CA", "-C", "N", "CA"});
  set_dihedral(*lib, 1, 5, {"-C", "N", "CA", " C"});  // through the general look-up

  model_common one;
  make_model(one, std::vector<Residue>(5, Residue{1, {"N", "CA", "C", "O"}}));
  inddihs(one, *lib);
  const std::vector<int> whole = held_indices(one, *lib);

  struct Case {
    std::vector<int> ends;
    bool two_chains;
  } cases[] = {{{2, 5}, true}, {{5}, false}, {{3, 2}, false}, {{2, 6}, false}};
  for (const Case& c : cases) {
    model_common m;
    make_model(m, std::vector<Residue>(5, Residue{1, {"N", "CA", "C", "O"}}));
    m.nsegm = static_cast<int>(c.ends.size());
    std::copy(c.ends.begin(), c.ends.end(), m.iress2.begin());
    inddihs(m, *lib);
    std::vector<int> expected = whole;
    if (c.two_chains) {
      // Residue 2 ends chain 1: no ALPHA, no PSI. Residue 3 starts chain 2:
      // no ALPHA, PHI, OMEGA (nor the general PHI).
      auto undefined = [&](int i, int k) {
        const std::size_t at = (static_cast<std::size_t>(i - 1) * 9 + static_cast<std::size_t>(k - 1)) * 4;
        ASSERT_NE(expected[at], -999) << "residue " << i << " type " << k;
        expected[at] = -999;
      };
      for (int k : {1, 3}) undefined(2, k);
      for (int k : {1, 2, 4, 5}) undefined(3, k);
    }
    // An undefined dihedral holds only its -999 mark; the others their atoms.
    const std::vector<int> held = held_indices(m, *lib);
    for (std::size_t at = 0; at < held.size(); at += 4) {
      const std::size_t n = expected[at] == -999 ? 1 : 4;
      EXPECT_TRUE(std::equal(held.begin() + at, held.begin() + at + n, expected.begin() + at))
          << "ends " << c.ends.front() << " residue " << at / 36 + 1 << " type " << at / 4 % 9 + 1;
    }
  }
}
