// COMPARE: a single structure, structures without equivalent atoms, the
// cutoffs and the matrix file, atoms of undefined coordinates; real families
// against an SVD superposition.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "coordinates/compare.h"
#include "coordinates/tests/svd_reference.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"

namespace {

std::string work_dir(const std::string& name) {
  const std::string dir = ::testing::TempDir() + "compare_test_" + name;
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  return dir;
}

float at(const std::vector<float>& m, int n, int i, int j) { return m[(i - 1) + (j - 1) * n]; }

}  // namespace

TEST(Compare, OneStructure) {
  work_dir("one");
  StartedRun s;
  s.top().i(topvar::STOP_ON_ERROR) = 99;
  s.exec("SET ALIGN_CODES = 'only', ATOM_FILES = '" + StartedRun::data("ubq12.pdb") + "'");
  s.take_log();
  s.exec("COMPARE CONTACT_ANALYSIS = ON");
  const Comparison& c = compare(s.run());
  EXPECT_EQ(c.nseq, 1);
  EXPECT_EQ(c.naln, 12);
  EXPECT_EQ(c.rms, std::vector<float>{0.0f});
  EXPECT_EQ(c.identity, std::vector<int>{12});
  for (int p = 1; p <= c.naln; ++p) {
    EXPECT_EQ(c.presence[p - 1], 1);
    EXPECT_EQ(c.variability[p - 1], 0.0f);
    EXPECT_EQ(c.pair_distance[p - 1], 0.0f);
  }
  // One structure: dihs.plox holds its angles in the second half.
  std::ifstream dihs("dihs.plox");
  std::string line;
  ASSERT_TRUE(std::getline(dihs, line));
  EXPECT_EQ(line.substr(0, 11), "   1    0.0");
  EXPECT_EQ(std::filesystem::file_size("posdif.plox"), 0u);
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "ALN RESIDUE_NUMBERS")) << log;
  EXPECT_TRUE(has(log, "----\ncompare_344_>")) << log;  // no position line for one structure
}

TEST(Compare, NoEquivalentAtomsAndTheDistanceMatrixFile) {
  work_dir("none");
  StartedRun s;
  s.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::string ubq = StartedRun::data("ubq12.pdb");
  s.exec("SET ALIGN_CODES = 'x' 'y', ATOM_FILES = '" + ubq + "' '" + ubq + "'");
  std::filesystem::remove("pair.mat");
  s.take_log();
  // No atom is named XX: no position pair, a distance RMS of -1; the matrix
  // file of distance RMS is refused rather than written with -1.
  s.exec("COMPARE FIT_ATOMS = 'XX', OUTPUT = 'drms short', MATRIX_FILE = 'pair.mat'");
  std::string log = s.take_log();
  EXPECT_TRUE(has(log, "compare_937W>")) << log;
  EXPECT_TRUE(has(log, "drmsq1__W> n<2")) << log;
  EXPECT_FALSE(std::filesystem::exists("pair.mat"));
  // No position within the cutoff leaves no position RMS either: -1 with the
  // count 0, and its matrix file is refused in the same way, not written
  // with the 0 of identical structures.
  s.exec("COMPARE FIT_ATOMS = 'XX', OUTPUT = 'RMS SHORT', MATRIX_FILE = 'pair.mat'");
  log = s.take_log();
  EXPECT_TRUE(has(log, "compare_938W>")) << log;
  EXPECT_FALSE(std::filesystem::exists("pair.mat"));
  // ALL in mixed case fits on all atoms but compares the pairs on none.
  const Comparison c = compare(s.run());
  EXPECT_EQ(at(c.rms, 2, 2, 1), 0.0f);
  EXPECT_EQ(at(c.rms, 2, 1, 2), -1.0f);
  s.top().s(topvar::FIT_ATOMS) = "All";
  const Comparison all = compare(s.run());
  EXPECT_EQ(at(all.rms, 2, 2, 1), 0.0f);
  EXPECT_EQ(at(all.rms, 2, 1, 2), -1.0f);
  EXPECT_EQ(at(all.drms, 2, 1, 2), -1.0f);
  s.top().s(topvar::FIT_ATOMS) = "ALL";
  const Comparison upper = compare(s.run());
  EXPECT_EQ(at(upper.rms, 2, 2, 1), 94.0f);
  EXPECT_NEAR(at(upper.rms, 2, 1, 2), 0.0f, 1e-5f);
}

TEST(Compare, CutoffsThatAreMissingCountEveryPair) {
  work_dir("cutoffs");
  StartedRun s;
  s.top().i(topvar::STOP_ON_ERROR) = 99;
  const std::string ubq = StartedRun::data("ubq12.pdb");
  s.exec("SET ALIGN_CODES = 'x' 'y', ATOM_FILES = '" + ubq + "' '" + ubq + "'");
  s.exec("SET RMS_CUTOFFS = 3.5 3.5 0.0, OUTPUT = 'SHORT'");
  s.take_log();
  const Comparison c = compare(s.run());
  EXPECT_EQ(numbers(s.take_log()).at(1), 348);
  // Type 1 (ALPHA) with a cutoff of 0 counts the equal angles only; the
  // types without a cutoff count every defined angle.
  EXPECT_GT(at(c.dihedral_rms[0], 2, 2, 1), 0.0f);
  // PHI of residues 2..12 but 9, the first of chain B.
  EXPECT_EQ(at(c.dihedral_rms[1], 2, 2, 1), 10.0f);
}

// The globins and lysozymes of the shared data: COMPARE's position RMS of
// each structure against the first, with a cutoff above every distance,
// equals the RMSD of an SVD superposition of the aligned CA atoms.
TEST(Compare, FamiliesAgreeWithAnSvdSuperposition) {
  const std::string data = shared_data();
  if (data.empty()) GTEST_SKIP() << "no shared structures";
  work_dir("families");
  struct Family {
    const char* file;
    const char* codes;
  } families[] = {{"globin.ali", "'4hhba' '1hhoa' '1a6m'"}, {"lysozyme.ali", "'4lzt' '135l'"}};
  for (const Family& f : families) {
    StartedRun s;
    s.top().i(topvar::STOP_ON_ERROR) = 99;
    s.exec("SET ATOM_FILES_DIRECTORY = '" + data + "/structures'");
    s.exec(std::string("READ_ALIGNMENT FILE = '" TESSARIN_SOURCE_DIR "/alignment/tests/data/") +
           f.file + "', ALIGN_CODES = " + f.codes);
    s.exec("SET FIT_ATOMS = 'CA', RMS_CUTOFFS = 99 99 60 60 60 60 60 60 60 60 60, OUTPUT = 'SHORT'");
    // The aligned CA pairs of structure 1 and each other one, read before
    // the superposition moves them.
    s.top().l(topvar::FIT) = 0;
    const Comparison before = compare(s.run());
    const ::Run& run = s.run();
    const std::string file = ::testing::TempDir() + "compare_family.txt";
    std::ofstream pts(file);
    const int nseq = before.nseq;
    ASSERT_GE(nseq, 2) << f.file;
    for (int w = 2; w <= nseq; ++w) {
      std::ostringstream lines;
      int n = 0;
      const qfx_entry& a = run.qfx_dat.entry(1);
      const qfx_entry& b = run.qfx_dat.entry(w);
      for (int p = 1; p <= run.align.naln; ++p) {
        const int r1 = run.align.ialn(p, 1), r2 = run.align.ialn(p, w);
        if (r1 < 1 || r2 < 1) continue;
        const int i = a.idsta1(r1), j = b.idsta1(r2);
        if (i < 1 || j < 1) continue;
        lines << a.xn(i) << " " << a.yn(i) << " " << a.zn(i) << " " << b.xn(j) << " " << b.yn(j)
              << " " << b.zn(j) << "\n";
        ++n;
      }
      pts << n << "\n" << lines.str();
    }
    pts.close();
    s.top().l(topvar::FIT) = 1;
    const Comparison c = compare(s.run());
    const std::optional<std::vector<float>> svd = svd_rmsd(file);
    if (!svd) GTEST_SKIP() << "numpy not available";
    ASSERT_EQ(static_cast<int>(svd->size()), nseq - 1);
    for (int w = 2; w <= nseq; ++w) {
      EXPECT_NEAR(at(c.rms, nseq, 1, w), (*svd)[w - 2], 1e-3f) << f.file << " " << w;
      std::printf("%s: structure 1 - %d, %d CA: RMSD %.4f (SVD %.4f)\n", f.file, w,
                  static_cast<int>(at(c.rms, nseq, w, 1)), at(c.rms, nseq, 1, w), (*svd)[w - 2]);
    }
  }
}

// A structure whose distance atom at a position is undefined is not present
// there: the average position, its spread and the means over pairs are
// those of the other structures, and a position where no structure has a
// defined atom is one that no structure covers.
TEST(Compare, UndefinedAtomsTakeNoPartInThePositionAverages) {
  work_dir("undefined");
  // The fragment with every atom of residue 5 undefined.
  std::ifstream in(StartedRun::data("ubq12.pdb"));
  std::ofstream out("ubq12_und.pdb");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ATOM", 0) == 0 && line.substr(21, 5) == "A   5")
      line = line.substr(0, 30) + "-999.000-999.000-999.000" + line.substr(54);
    out << line << "\n";
  }
  out.close();
  const std::string ubq = StartedRun::data("ubq12.pdb");
  const std::string bent = TESSARIN_SOURCE_DIR "/tests/scripts/compare/bent.pdb";
  auto run_compare = [](const std::string& codes, const std::string& files, std::string* log) {
    StartedRun s;
    s.top().i(topvar::STOP_ON_ERROR) = 99;
    s.exec("SET ALIGN_CODES = " + codes + ", ATOM_FILES = " + files + ", OUTPUT = 'SHORT'");
    s.take_log();
    Comparison c = compare(s.run());
    if (log) *log = s.take_log();
    return c;
  };
  const Comparison two = run_compare("'a' 'b'", "'" + ubq + "' '" + bent + "'", nullptr);
  const Comparison three =
      run_compare("'a' 'b' 'c'", "'" + ubq + "' '" + bent + "' 'ubq12_und.pdb'", nullptr);
  ASSERT_EQ(three.naln, 12);
  const int p = 5;
  EXPECT_EQ(three.presence[p - 1], 2);
  EXPECT_GT(two.pair_distance[p - 1], 0.05f);
  EXPECT_FLOAT_EQ(three.variability[p - 1], two.variability[p - 1]);
  EXPECT_FLOAT_EQ(three.pair_distance[p - 1], two.pair_distance[p - 1]);
  EXPECT_FLOAT_EQ(three.pair_local_drms[p - 1], two.pair_local_drms[p - 1]);
  EXPECT_EQ(three.presence[p], 3);

  std::string log;
  const Comparison one = run_compare("'c'", "'ubq12_und.pdb'", &log);
  EXPECT_EQ(one.presence[p - 1], 0);
  EXPECT_EQ(one.variability[p - 1], 0.0f);
  EXPECT_EQ(count_message(log, 349), 1) << log;
}
