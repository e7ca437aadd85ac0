// The optimisation report block: the lines of ENERGY's report and the full
// block with every optional item, against golden files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "objective/report.h"
#include "state/test_run.h"

namespace {

void expect_golden(const std::string& text, const std::string& name) {
  const std::string path = TESSARIN_SOURCE_DIR "/objective/tests/golden/" + name;
  if (std::getenv("TESSARIN_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(text, ss.str()) << name;
}

ReportItems energy_items() {
  ReportItems it;
  it.id1 = 1, it.id2 = 0, it.nres = 287, it.natm = 2193, it.natsel = 2193;
  it.npseudo = 2, it.npseudo_sel = 1, it.ncsr = 41234, it.nindcsr = 40000;
  it.nonbonded_sel_atoms = 1, it.npairs = 15321, it.ipairrt = 2;
  it.update_dynamic = 0.39f;
  it.lennard_jones_switch = {6.5f, 7.5f}, it.coulomb_jones_switch = {6.5f, 7.5f};
  it.residue_span = {0, 1000000};  // too wide for its field
  it.nlogn_use = 15, it.contact_shell = 4.0f;
  it.dynamic_pairs = true, it.sphere = true;
  it.schedule_step = 1, it.n_schedule = 1, it.sphere_stdv = 0.05f, it.radii_factor = 0.82f;
  it.energy = 1234.56789f, it.symterm = 0.0f;
  return it;
}

TEST(Report, EnergyReportHasTheMandatoryLinesOnly) {
  TestRun t;
  report(energy_items());
  expect_golden(t.log(), "report_energy.txt");
}

TEST(Report, EveryOptionalItem) {
  TestRun t;
  ReportItems it = energy_items();
  const std::vector<std::string> names{"Bond length potential", "Bond angle potential",
                                       "Stereochemical cosine torsion potential"};
  const std::vector<float> factors{1.0f, 0.0f, 0.5f};
  it.method = 3, it.min_atom_shift = 0.01f, it.max_iterations = 200;
  it.groups = ReportItems::Groups{names, factors};
  it.einit = 98765.4321f, it.exit_status = 0, it.counters = std::array<int, 4>{200, 415, 12, 3};
  it.shfmax = 0.125f, it.temperature = 293.0f, it.equilibrate = 10, it.init_velocities = true;
  it.rand_seed = -8123, it.md_time_step = 4.0f, it.cap_atom_shift = 0.39f;
  it.md = ReportItems::MdStatistics{1500.5f, 3, 1200.25f, 57, 1300.0f, 45.5f, 0.021f};
  it.md_return = "FINAL   ";
  report(it);
  expect_golden(t.log(), "report_all.txt");
}

TEST(Report, RoutineOutOfRangeGivesMessage569) {
  TestRun t;
  ReportItems it = energy_items();
  it.ipairrt = 7;
  report(it);
  const std::string log = t.log();
  EXPECT_NE(log.find("report__569W>"), std::string::npos);
  EXPECT_EQ(log.find("Dynamic pairs routine                             :"), std::string::npos);
  EXPECT_NE(log.find("Symmetry term within energy"), std::string::npos);
}

TEST(Report, LargeEnergiesStayTheLastWordOfTheirLines) {
  // f15.4 holds the remark's value up to 1e9; a value that fills the field
  // is set off by a blank, one beyond it is written in E form. The log's
  // energy lines write a value beyond f16.4 in E form. The values are
  // exact floats, so that every digit shown is the value's own.
  const struct { float value; std::string_view remark; } cases[] = {
      {6265.8589f, "REMARK TESSARIN OBJECTIVE FUNCTION:      6265.8589"},
      {-12.5f, "REMARK TESSARIN OBJECTIVE FUNCTION:       -12.5000"},
      {6198367232.0f, "REMARK TESSARIN OBJECTIVE FUNCTION: 6198367232.0000"},
      {2.0e10f, "REMARK TESSARIN OBJECTIVE FUNCTION: 0.200000000E+11"},
      {-4398046511104.0f, "REMARK TESSARIN OBJECTIVE FUNCTION: -0.43980465E+13"},
  };
  for (const auto& c : cases) {
    const std::string r = objective_remark(c.value);
    EXPECT_EQ(r.size(), 80u);
    EXPECT_EQ(r.substr(0, c.remark.size()), c.remark);
    EXPECT_EQ(r.find_first_not_of(' ', c.remark.size()), std::string::npos) << r;
  }
  TestRun t;
  ReportItems it = energy_items();
  it.einit = 274877906944.0f, it.energy = 2.0e10f, it.symterm = -4503599627370496.0f;
  report(it);
  const std::string log = t.log();
  for (std::string_view want :
       {"Initial value of energy before optimization       : 0.2748779069E+12",
        "Current energy                                    : 20000000000.0000",
        "Symmetry term within energy                       : -0.450359963E+16"})
    EXPECT_NE(log.find(std::string(want) + "\n"), std::string::npos) << want << "\n" << log;
}

}  // namespace
