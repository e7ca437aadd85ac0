// SUPERPOSE: the pairing, the side-chain exchanges, the refinement and the
// report; real structure pairs checked against an SVD superposition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "coordinates/superpose.h"
#include "coordinates/tests/svd_reference.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"
#include "state/model2_common.h"
#include "state/model_common.h"

namespace {

const std::string kUbq = StartedRun::data("ubq12.pdb");

// A copy of the fixture turned by 90 degrees about z and moved by (5, -3, 2).
std::string moved_copy() {
  const std::string path = ::testing::TempDir() + "ubq12_moved.pdb";
  std::ifstream in(kUbq);
  std::ofstream out(path);
  std::string line;
  char buf[16];
  while (std::getline(in, line)) {
    if (line.rfind("ATOM", 0) == 0) {
      const double x = std::stod(line.substr(30, 8)), y = std::stod(line.substr(38, 8)),
                   z = std::stod(line.substr(46, 8));
      const double c[3] = {-y + 5.0, x - 3.0, z + 2.0};
      for (int k = 0; k < 3; ++k) {
        std::snprintf(buf, sizeof buf, "%8.3f", c[k]);
        line.replace(30 + 8 * k, 8, buf);
      }
    }
    out << line << "\n";
  }
  return path;
}

}  // namespace

TEST(Superpose, RigidCopyFitsExactly) {
  StartedRun s;
  s.exec("READ_MODEL FILE = '" + kUbq + "'");
  s.exec("READ_MODEL2 FILE = '" + moved_copy() + "'");
  s.exec("PICK_ATOMS ATOM_TYPES = 'ALL'");
  s.take_log();
  s.exec("SUPERPOSE REFERENCE_ATOM = '', RMS_CUTOFFS = 3.5, MATCH_OPTION = ''");
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "     Numb of aligned equiv positions  :        94\n")) << log;
  EXPECT_TRUE(has(log, "     Numb of aligned equiv distances  :      4371\n")) << log;
  EXPECT_TRUE(has(log, "     RMS after superposition          :    0.0000\n")) << log;
  EXPECT_TRUE(has(log, "     DRMS                             :    0.0000\n")) << log;
  EXPECT_FALSE(has(log, "359")) << log;
  const model_common& m = s.run().model;
  const model2_common& m2 = s.run().model2;
  for (int a = 1; a <= m.natm; ++a) {
    EXPECT_NEAR(m2.x2(a), m.x(a), 2e-3) << a;
    EXPECT_NEAR(m2.y2(a), m.y(a), 2e-3) << a;
    EXPECT_NEAR(m2.z2(a), m.z(a), 2e-3) << a;
  }
}

TEST(Superpose, FitOffReferenceAtomAndEmptySelection) {
  StartedRun s;
  s.exec("READ_MODEL FILE = '" + kUbq + "'");
  s.exec("READ_MODEL2 FILE = '" + moved_copy() + "'");
  s.exec("PICK_ATOMS ATOM_TYPES = 'CA'");
  const float x0 = s.run().model2.x2(1);
  s.take_log();
  // FIT off: nothing moves, the refinement does not run.
  s.exec("SUPERPOSE FIT = OFF, REFINE_EQUIVALENCES = ON, REFERENCE_ATOM = ''");
  std::string log = s.take_log();
  EXPECT_EQ(s.run().model2.x2(1), x0);
  EXPECT_TRUE(has(log, "     Superposition done               :         F\n")) << log;
  EXPECT_TRUE(has(log, "     Numb of aligned equiv positions  :        12\n")) << log;
  const auto rms_line = [](const std::string& l, const char* label) {
    const std::size_t p = l.find(label);
    return p == std::string::npos ? std::string() : l.substr(p + 39, 9);
  };
  EXPECT_EQ(rms_line(log, "RMS before"), rms_line(log, "RMS after"));
  // The CA atoms lie far apart in the two frames: with the reference atom
  // CA within 3.5 A no residue pair counts.
  s.exec("SUPERPOSE FIT = ON, REFERENCE_ATOM = 'CA', REFERENCE_DISTANCE = 3.5");
  log = s.take_log();
  EXPECT_TRUE(has(log, "     Numb of aligned equiv positions  :         0\n")) << log;
  EXPECT_TRUE(has(log, "     DRMS                             :   -1.0000\n")) << log;
  EXPECT_TRUE(has(log, "drmsq1__W> n<2")) << log;
  EXPECT_TRUE(has(log, "superpo_982W>")) << log;
}

// A second model that was never read (its READ_MODEL2 failed in a run that
// goes on): nothing to fit, and the warning says so beside the report's
// RMS of 0.
TEST(Superpose, EmptySecondModelIsSaidToFitNothing) {
  StartedRun s;
  s.exec("SET STOP_ON_ERROR = 99");
  s.exec("READ_MODEL FILE = '" + kUbq + "'");
  s.exec("READ_MODEL2 FILE = 'no_such_model.pdb'");
  s.take_log();
  s.exec("SUPERPOSE REFERENCE_ATOM = ''");
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "     Numb of atoms in MODEL2          :         0\n")) << log;
  EXPECT_TRUE(has(log, "     Numb of aligned equiv positions  :         0\n")) << log;
  EXPECT_TRUE(has(log, "superpo_982W>")) << log;
  // With equivalent atoms there is no such warning.
  s.exec("READ_MODEL2 FILE = '" + kUbq + "'");
  s.take_log();
  s.exec("SUPERPOSE REFERENCE_ATOM = ''");
  const std::string fitted = s.take_log();
  EXPECT_FALSE(has(fitted, "superpo_982")) << fitted;
}

TEST(Superpose, SideChainExchanges) {
  StartedRun s;
  s.exec("READ_MODEL FILE = '" + kUbq + "'");
  s.exec("READ_MODEL2 FILE = '" + kUbq + "'");
  model2_common& m2 = s.run().model2;
  const model_common& m = s.run().model;
  // Residue 2 (GLN): OE1 and NE2 of MODEL2 exchanged; SUPERPOSE with Q in
  // the option puts them back (the RMS falls to 0).
  int oe1 = 0, ne2 = 0;
  for (int a = m.iatmr1(2); a < m.iatmr1(3); ++a) {
    if (m.atmnam(a) == "OE1") oe1 = a;
    if (m.atmnam(a) == "NE2") ne2 = a;
  }
  ASSERT_GT(oe1, 0);
  ASSERT_GT(ne2, 0);
  std::swap(m2.x2(oe1), m2.x2(ne2));
  std::swap(m2.y2(oe1), m2.y2(ne2));
  std::swap(m2.z2(oe1), m2.z2(ne2));
  s.take_log();
  s.exec("SUPERPOSE MATCH_OPTION = 'Q', REFERENCE_ATOM = ''");
  std::string log = s.take_log();
  EXPECT_EQ(m2.x2(oe1), m.x(oe1));
  EXPECT_EQ(m2.z2(ne2), m.z(ne2));
  EXPECT_TRUE(has(log, "superpo_359_>")) << log;
  EXPECT_TRUE(has(log, "superpo_356_>")) << log;
  EXPECT_TRUE(has(log, "0.0000 Q")) << log;
  // Exchanges that make it worse are undone silently.
  s.exec("SUPERPOSE MATCH_OPTION = 'Q'");
  log = s.take_log();
  EXPECT_EQ(m2.x2(oe1), m.x(oe1));
  // Models of different sizes (MODEL2 without its last residue): the atom
  // lists differ (245) and nothing is exchanged (360).
  m2.nres2 = m.nres - 1;
  m2.natm2 = m.iatmr1(m.nres) - 1;
  s.exec("SUPERPOSE MATCH_OPTION = 'DEQ'");
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{245, 360}));
}

TEST(Superpose, RefinementStopsWhenTheFirstCountReturns) {
  StartedRun s;
  s.exec("READ_MODEL FILE = '" + kUbq + "'");
  s.exec("READ_MODEL2 FILE = '" + moved_copy() + "'");
  s.exec("PICK_ATOMS ATOM_TYPES = 'ALL'");
  s.take_log();
  s.exec("SUPERPOSE REFINE_EQUIVALENCES = ON, REFERENCE_ATOM = '', MATCH_OPTION = ''");
  const std::string log = s.take_log();
  // An exact copy: the refit finds every pair of the first fit again.
  EXPECT_TRUE(has(log, "     Equivalences refinement          :         T\n")) << log;
  EXPECT_TRUE(has(log, "     Numb of equiv cutoff positions   :        94\n")) << log;
}

// Real structures of the globin and lysozyme families, their CA atoms
// paired by residue index: the RMSD after the fit against numpy's SVD
// superposition of the same pairs.
TEST(Superpose, RealPairsAgreeWithAnSvdSuperposition) {
  const std::string data = shared_data();
  if (data.empty()) GTEST_SKIP() << "no shared structures";
  struct Pair {
    const char* a;
    const char* b;
  } pairs[] = {{"4HHB.pdb", "2HHB.pdb"}, {"1A6M.pdb", "1DWR.pdb"}, {"4HHB.pdb", "1HHO.pdb"},
               {"4LZT.pdb", "135L.pdb"}, {"4LZT.pdb", "1LZ1.pdb"}};
  const std::string pts = ::testing::TempDir() + "superpose_pairs.txt";
  std::ofstream out(pts);
  std::vector<float> ours;
  for (const Pair& p : pairs) {
    StartedRun s;
    s.top().i(topvar::STOP_ON_ERROR) = 99;
    s.exec("READ_MODEL FILE = '" + data + "/structures/" + p.a + "'");
    s.exec("READ_MODEL2 FILE = '" + data + "/structures/" + p.b + "'");
    s.exec("PICK_ATOMS ATOM_TYPES = 'CA'");
    const model_common& m = s.run().model;
    model2_common& m2 = s.run().model2;
    const int n = std::min(m.nres, m2.nres2);
    std::vector<int> ires(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) ires[k] = k + 1;
    // The CA pairs as the fit sees them, before it moves MODEL2.
    std::vector<std::array<float, 6>> ca;
    for (int r = 1; r <= n; ++r) {
      int a1 = 0, a2 = 0;
      for (int a = m.iatmr1(r); a <= (r < m.nres ? m.iatmr1(r + 1) - 1 : m.natm); ++a)
        if (m.atmnam(a) == "CA") a1 = a1 ? a1 : a;
      for (int a = m2.katmr1(r); a <= (r < m2.nres2 ? m2.katmr1(r + 1) - 1 : m2.natm2); ++a)
        if (m2.atm2nam(a) == "CA") a2 = a2 ? a2 : a;
      if (a1 && a2) ca.push_back({m.x(a1), m.y(a1), m.z(a1), m2.x2(a2), m2.y2(a2), m2.z2(a2)});
    }
    SuperposeOptions opt;
    opt.cutoff = 3.5f;
    const FitStats st = superpose(opt, m, m2, ires, ires, n);
    ASSERT_EQ(st.n, static_cast<int>(ca.size())) << p.a << " " << p.b;
    ASSERT_GT(st.n, 100);
    ours.push_back(st.rms_after);
    out << ca.size() << "\n";
    for (const auto& c : ca) out << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " " << c[4] << " " << c[5] << "\n";
  }
  out.close();
  const std::optional<std::vector<float>> ref = svd_rmsd(pts);
  if (!ref) GTEST_SKIP() << "numpy not available";
  const std::vector<float>& svd = *ref;
  ASSERT_EQ(svd.size(), ours.size());
  for (std::size_t k = 0; k < ours.size(); ++k) {
    EXPECT_NEAR(ours[k], svd[k], 1e-3f) << pairs[k].a << " " << pairs[k].b;
    std::printf("%s - %s  RMSD %.4f (SVD %.4f)\n", pairs[k].a, pairs[k].b, ours[k], svd[k]);
  }
}
