// MALIGN3D's warnings when its superposition iterations or its cycles are
// used up before the framework settles; the structure aligners after an
// earlier error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "aligners/align3d.h"
#include "aligners/malign3d.h"
#include "features/tests/feature_run.h"
#include "state/growth.h"

namespace {

class Malign3dLimits : public FeatureRun {
 protected:
  void SetUp() override {
    FeatureRun::SetUp();
    const std::string codes[3] = {"4hhba", "4hhbb", "1a6m"};
    const std::string files[3] = {"4hhb_ca.pdb", "4hhbb_ca.pdb", "1a6m_ca.pdb"};
    for (int e = 1; e <= 3; ++e) {
      std::filesystem::copy_file(std::string(TESSARIN_SOURCE_DIR "/tests/scripts/malign3d/") + files[e - 1],
                                 dir / files[e - 1], std::filesystem::copy_options::overwrite_existing);
      top().s(topvar::ALIGN_CODES, e) = codes[e - 1];
      top().s(topvar::ATOM_FILES, e) = files[e - 1];
    }
    top().len(3, topvar::ALIGN_CODES) = top().len(3, topvar::ATOM_FILES) = 3;
    top().s(topvar::ATOM_FILES_DIRECTORY) = "./";
    update_maxseq(run(), 0, 0);  // as the interpreter does before every command
  }
  std::string run_with(int iterations, int cycles, bool write_fit = false) {
    Malign3dOptions opt;
    opt.gap_extend = 2.0f;
    opt.max_iterations = iterations;
    opt.max_cycles = cycles;
    opt.write_fit = write_fit;
    t.take_log();
    malign3d(run(), opt);
    return t.take_log();
  }
};

TEST_F(Malign3dLimits, WarnsOnlyWhenALimitStopsTheWork) {
  // Settled within the limits of the command: neither warning.
  std::string log = run_with(20, 20);
  EXPECT_EQ(log.find("_331W>"), std::string::npos) << log;
  EXPECT_EQ(log.find("_334W>"), std::string::npos);
  // One superposition iteration cannot settle the framework; one cycle
  // leaves the framework changed by the realignment.
  run().align.noaln = 1;
  log = run_with(1, 1);
  EXPECT_NE(log.find("malign3_331W> The superposition iterations were used up before the framework settled "
                     "(cycle, iterations, last change):       1       1"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("malign3_334W> The cycles were used up while the framework still changed "
                     "(cycles, framework points):       1"),
            std::string::npos)
      << log;
}

TEST_F(Malign3dLimits, AnEarlierErrorStopsNeitherStructureAligner) {
  // An error left from earlier in the run (ERROR_STATUS above 0 with
  // STOP_ON_ERROR higher) is not the command's: both align and report.
  top().i(topvar::STOP_ON_ERROR) = 2;
  top().i(topvar::ERROR_STATUS) = 1;
  run().align.noaln = 1;
  std::string log = run_with(20, 20);
  EXPECT_NE(log.find("Least-squares dynamic programming alignment:"), std::string::npos) << log;
  EXPECT_EQ(run().align.noaln, 0);
  top().len(3, topvar::ALIGN_CODES) = top().len(3, topvar::ATOM_FILES) = 2;
  run().align.noaln = 1;
  Align3dOptions opt;
  opt.gap_extend = 10.0f;
  opt.similarity = true;
  t.take_log();
  align3d(run(), opt);
  EXPECT_EQ(run().align.noaln, 0) << t.take_log();
  // One entry: nothing to align, an error of its own (not "only the first
  // two are aligned").
  top().len(3, topvar::ALIGN_CODES) = top().len(3, topvar::ATOM_FILES) = 1;
  align3d(run(), opt);
  log = t.take_log();
  EXPECT_NE(log.find("align3d_956E> ALIGN3D needs two entries; nothing is aligned (entries):       1\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("_319W>"), std::string::npos) << log;
}

// Two entries of one atom file (two chains of an entry, here the same chain
// twice): each gets a fitted file, the later one named by its code.
TEST_F(Malign3dLimits, EntriesOfOneAtomFileKeepTheirFittedFiles) {
  top().s(topvar::ATOM_FILES, 2) = "4hhb_ca.pdb";
  const std::string log = run_with(20, 20, true);
  EXPECT_TRUE(std::filesystem::exists(dir / "4hhb_ca.pdb_fit.pdb"));
  EXPECT_TRUE(std::filesystem::exists(dir / "4hhbb_fit.pdb"));
  EXPECT_TRUE(std::filesystem::exists(dir / "1a6m_ca.pdb_fit.pdb"));
  EXPECT_NE(log.find("malign3_955W> Two entries share an atom file; the later one's fitted file is named by "
                     "its code (entry):       2\n"
                     "              File taken, file written: 4hhb_ca.pdb_fit.pdb 4hhbb_fit.pdb\n"),
            std::string::npos)
      << log;
}

// A fitted file is written as every output file is: through a symbolic link
// to the file it names, and a write that fails is reported by name.
TEST_F(Malign3dLimits, FittedFilesKeepTheirLinksAndReportFailedWrites) {
  std::filesystem::create_directory(dir / "kept");
  std::filesystem::create_symlink("kept/a.pdb", dir / "4hhb_ca.pdb_fit.pdb");
  std::filesystem::create_symlink("/dev/full", dir / "4hhbb_ca.pdb_fit.pdb");
  const std::string log = run_with(20, 20, true);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "4hhb_ca.pdb_fit.pdb"));
  EXPECT_GT(std::filesystem::file_size(dir / "kept/a.pdb"), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "4hhbb_ca.pdb_fit.pdb"));
  EXPECT_NE(log.find("840E> Write failed (disk full or file not writable); the file is incomplete: "
                     "4hhbb_ca.pdb_fit.pdb\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(top().i(topvar::ERROR_STATUS), 1);
}

}  // namespace
