// Dihedral angles of every real structure against gemmi's, to 0.01 degree.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "features/dihedrals.h"
#include "features/tests/feature_run.h"
#include "foundation/undefined.h"
#include "residues/residue_types.h"
#include "state/model_common.h"

namespace {

constexpr int kReadModel = 34, kWriteModel = 37;

using RealData = FeatureRun;

TEST_F(RealData, DihedralsAgreeWithGemmi) {
  const std::filesystem::path data = TESSARIN_DATA_DIR "/structures";
  if (!std::filesystem::is_directory(data)) GTEST_SKIP() << "no shared structures";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(data))
    if (e.path().extension() == ".pdb") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  const std::string table = (dir / "dihedrals.txt").string();
  std::ofstream out(table);
  int angles = 0;
  for (const auto& path : files) {
    // gemmi reads the model as the program writes it: the first model, the
    // protein chains, PDB names.
    const std::string written = (dir / path.filename()).string();
    command(kReadModel, "READ_MODEL FILE = '" + path.string() + "'");
    command(kWriteModel, "WRITE_MODEL FILE = '" + written + "'");
    const model_common& m = run().model;
    const StructureView v = structure_of(m);
    std::vector<float> dih(static_cast<std::size_t>(std::max(m.nres, 1)) * MDIHTYP);
    diheds(v, DihedralFlags{}, run().dihlib(), run().residues, dih, std::max(m.nres, 1));
    for (int i = 1; i <= m.nres; ++i) {
      if (m.irestyp(i) < 1 || m.irestyp(i) > 20) continue;
      // The library's own dihedrals (not those a disulfide bridge adds).
      const int ntyp = std::min(run().dihlib().ndihres[m.irestyp(i)], static_cast<int>(MDIHTYP));
      for (int k = DIH_PHI; k <= ntyp; ++k) {
        const float a = dih[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(k - 1) * m.nres];
        if (undefined_r(a)) continue;
        char value[32];
        std::snprintf(value, sizeof value, "%.4f", a);
        out << written << '|' << i << '|' << m.chain(i) << '|' << m.resnum(i).str() << '|'
            << m.resnam(i).str() << '|' << k << '|' << value << '\n';
        ++angles;
      }
    }
  }
  out.close();
  EXPECT_GT(angles, 30000);
  t.take_log();
  // Each path quoted: a checkout may lie under a folder whose name has a blank.
  const std::string cmd = "/usr/bin/python3 '" TESSARIN_SOURCE_DIR "/features/tests/check_dihedrals.py' '" +
                          table + "' '" TESSARIN_SOURCE_DIR "/lib/resdih.lib' 0.01 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) report += buf;
  const int status = pclose(pipe);
  if (report.find("No module named") != std::string::npos) GTEST_SKIP() << report;
  EXPECT_EQ(status, 0) << report;
  std::printf("%s", report.c_str());
}

}  // namespace
